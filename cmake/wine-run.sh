#!/bin/sh
# Runs a Windows program under Wine for ctest:  wine-run.sh PROGRAM ARGS...
# The Wine prefix is the directory wine-prefix beside this script, and
# start-retried.sh stands beside it too.
#
# Wine's background services keep the standard error of the Wine process
# that started them, and ctest would wait for them to close it.  So they are
# started first by a process whose output goes nowhere, before each start.
#
# Wine sometimes fails to start a program at all: it ends at once with a
# failing status and no output.  Such a start is tried again, up to three
# starts in all; a program that printed anything and failed fails at once.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
WINEPREFIX=$here/wine-prefix
WINEARCH=@VXSWEEP_WINE_ARCH@
export WINEPREFIX WINEARCH
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Debian keeps the loaders out of PATH.
wine=/usr/lib/wine/@VXSWEEP_WINE@
[ -x "$wine" ] || wine=$(command -v @VXSWEEP_WINE@ || command -v wine)
mkdir -p "$WINEPREFIX"

run_under_wine() {
  # Tests run side by side: one of them makes the prefix, the others wait.
  # The lock is not handed down to the background services, which outlive it.
  flock -o "$WINEPREFIX/.made" "$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
  "$wine" "$@"
}

. "$here/start-retried.sh"
start_retried "${1##*/}" run_under_wine "$@"
