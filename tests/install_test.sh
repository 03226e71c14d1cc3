#!/bin/sh
# Installs into a scratch directory, checks that every file is there, then
# sweeps a copy of the sample board with the installed program and another
# with the built one: same bytes.
#   install_test.sh CMAKE BUILD_DIRECTORY SAMPLE_BOARD BUILT_VXSWEEP "FILES" [EMULATOR...]
# FILES are the installed paths below the prefix, the program first; an
# emulator, when given, runs both programs.
set -eu
cmake=$1
build=$2
sample=$3
built=$4
files=$5
shift 5
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/stage" >/dev/null
program=""
for file in $files; do
  if [ ! -f "$root/stage/$file" ]; then
    echo "not installed: $file"
    exit 1
  fi
  [ -n "$program" ] || program="$root/stage/$file"
done
sh "$(dirname "$0")/compare_sweeps.sh" "$sample" "$program" "$root/installed" "$built" "$root/built" "$@"
echo "installed and swept the sample board"
