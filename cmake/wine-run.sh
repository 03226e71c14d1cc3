#!/bin/sh
# Runs a Windows program under Wine for ctest:  wine-run.sh PROGRAM ARGS...
# The Wine prefix is the directory wine-prefix beside this script.
#
# Wine's background services keep the standard error of the Wine process
# that started them, and ctest would wait for them to close it.  So they are
# started first by a process whose output goes nowhere.
set -eu
WINEPREFIX=$(cd "$(dirname "$0")" && pwd)/wine-prefix
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY
# Debian keeps wine64 out of PATH.
wine=$(command -v wine64 || true)
if [ -z "$wine" ] && [ -x /usr/lib/wine/wine64 ]; then wine=/usr/lib/wine/wine64; fi
if [ -z "$wine" ]; then wine=wine; fi
mkdir -p "$WINEPREFIX"
"$wine" cmd.exe /c exit </dev/null >/dev/null 2>&1
exec "$wine" "$@"
