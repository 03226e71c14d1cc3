#!/bin/sh
# Installs into a scratch root, then sweeps a copy of the sample board with
# the installed program and another with the built one: same bytes.
#   install_test.sh BUILD_DIRECTORY SAMPLE_BOARD BUILT_VXSWEEP
set -eu
build=$1
sample=$2
built=$3
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
DESTDIR="$root/stage" cmake --install "$build" --prefix /usr >/dev/null
for file in usr/bin/vxsweep usr/share/man/man1/vxsweep.1 usr/share/doc/vxsweep/README.md; do
  if [ ! -f "$root/stage/$file" ]; then
    echo "not installed: $file"
    exit 1
  fi
done
mkdir "$root/installed" "$root/built"
cp "$sample"/* "$root/installed"
cp "$sample"/* "$root/built"
(cd "$root/installed" && "$root/stage/usr/bin/vxsweep" >"$root/installed.out")
(cd "$root/built" && "$built" >"$root/built.out")
cmp "$root/installed.out" "$root/built.out"
cmp "$root/installed/VAULTIX.DAT" "$root/built/VAULTIX.DAT"
cmp "$root/installed/VAULTIX.BAK" "$sample/VAULTIX.DAT"
echo "installed and swept the sample board"
