#!/bin/sh
# prefix.sh start|stop <prefix>
#
# start: make a fresh 32-bit Wine prefix at <prefix> (an old one is removed first) and leave a
#        persistent wineserver running for it, so every later program starts quickly.
# stop:  end the wineserver of that prefix only; the prefix itself is kept for inspection.
set -eu

usage() {
    echo "usage: $0 start|stop <prefix>" >&2
    exit 2
}

[ $# -eq 2 ] || usage
action=$1
case $2 in
    /*) prefix=$2 ;;
    *) prefix=$(pwd)/$2 ;;
esac

WINEPREFIX=$prefix
WINEARCH=win32
WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them and they would try the network.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES

# Stops this prefix's server, if one runs, and waits until it is gone.
stop_server() {
    if [ -d "$prefix" ]; then
        wineserver -k </dev/null >/dev/null 2>&1 || true
        wineserver -w </dev/null >/dev/null 2>&1 || true
    fi
}

case $action in
    start)
        # Only ever remove something that is a Wine prefix (or an empty folder).
        if [ -d "$prefix" ] && [ -n "$(ls -A "$prefix")" ] && [ ! -d "$prefix/dosdevices" ]; then
            echo "prefix.sh: $prefix exists and is not a Wine prefix; not removing it" >&2
            exit 1
        fi
        stop_server
        rm -rf "$prefix"
        mkdir -p "$prefix"
        # Keep the server alive from the start: wineboot and every test then share it. Neither
        # the server nor the services wineboot leaves running may hold our output open: a
        # caller such as CTest waits for it to close.
        wineserver -p </dev/null >/dev/null 2>&1
        # winemenubuilder only writes desktop menus; it is skipped to keep the start quick.
        if ! WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" wineboot -i </dev/null >/dev/null 2>&1; then
            echo "prefix.sh: wineboot -i failed for $prefix" >&2
            stop_server
            exit 1
        fi
        if [ ! -d "$prefix/drive_c/windows/system32" ]; then
            echo "prefix.sh: $prefix was not created" >&2
            exit 1
        fi
        ;;
    stop)
        stop_server
        ;;
    *)
        usage
        ;;
esac
