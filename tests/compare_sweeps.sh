#!/bin/sh
# Sweeps a copy of the sample board with each of two programs, each in a
# directory of its own, and fails unless both succeed, print the same bytes
# and leave the same files, the sample's data file kept as the backup.
#   compare_sweeps.sh SAMPLE_BOARD FIRST_PROGRAM FIRST_DIRECTORY SECOND_PROGRAM SECOND_DIRECTORY [EMULATOR...]
# A directory is made if it is not there, and must be empty if it is.  A
# program named without a slash is looked for on the PATH.  An emulator,
# when given, runs both programs.
set -eu
sample=$1
first=$2
first_directory=$3
second=$4
second_directory=$5
shift 5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# sweep PROGRAM DIRECTORY CONSOLE [EMULATOR...]
sweep() {
  program=$1
  directory=$2
  console=$3
  shift 3
  case "$program" in
    */*) program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program") ;;
  esac
  mkdir -p "$directory"
  if [ -n "$(ls -A "$directory")" ]; then
    echo "not empty: $directory"
    exit 1
  fi
  cp "$sample"/* "$directory"
  status=0
  (cd "$directory" && "$@" "$program" >"$console") || status=$?
  if [ "$status" -ne 0 ]; then
    echo "$program in $directory ended with exit status $status, having printed:"
    cat "$console"
    exit 1
  fi
}

sweep "$first" "$first_directory" "$work/first.out" "$@"
sweep "$second" "$second_directory" "$work/second.out" "$@"
cmp "$work/first.out" "$work/second.out"
(cd "$first_directory" && LC_ALL=C ls -A) >"$work/first.files"
(cd "$second_directory" && LC_ALL=C ls -A) >"$work/second.files"
if ! cmp -s "$work/first.files" "$work/second.files"; then
  echo "different files left in $first_directory and $second_directory:"
  diff "$work/first.files" "$work/second.files" || true
  exit 1
fi
while read -r name; do
  cmp "$first_directory/$name" "$second_directory/$name"
done <"$work/first.files"
cmp "$first_directory/VAULTIX.BAK" "$sample/VAULTIX.DAT"
