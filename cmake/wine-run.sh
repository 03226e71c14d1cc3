#!/bin/sh
# Runs a Windows program under Wine for ctest:  wine-run.sh PREFIX PROGRAM ARGS...
#
# Wine's background services keep the standard error of the Wine process
# that started them, and ctest would wait for them to close it.  So they are
# started first by a process whose output goes nowhere.
set -eu
WINEPREFIX=$1
shift
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
mkdir -p "$WINEPREFIX"
wine64 cmd.exe /c exit </dev/null >/dev/null 2>&1
exec wine64 "$@"
