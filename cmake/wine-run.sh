#!/bin/sh
# Runs a Windows program under Wine in a private prefix:
#   wine-run.sh PREFIX PROGRAM [ARGUMENTS...]
# The first run creates the prefix (once, even when tests start in parallel).
# Nothing needs a display: no debug channels, no Mono or Gecko installers.
set -e
prefix=$1
shift
export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

if [ ! -f "$prefix/system.reg" ]; then
    mkdir -p "$(dirname "$prefix")"
    (
        flock 9
        if [ ! -f "$prefix/system.reg" ]; then
            echo "wine-run: creating the Wine prefix $prefix" >&2
            wine wineboot --init >/dev/null 2>&1 </dev/null
            wineserver -w
        fi
    ) 9>"$prefix.lock"
fi

exec wine "$@"
