#!/bin/sh
# prefix.sh start <prefix> [--arch win32|win64] [--provider NAME=DLL]...
# prefix.sh stop <prefix>
#
# start: make a fresh Wine prefix at <prefix> (an old one is removed first), 32-bit unless
#        --arch win64 is given, and leave a persistent wineserver running for it, so every later
#        program starts quickly. One prefix serves one architecture: a 64-bit build's tests run in
#        a win64 prefix, whose 64-bit programs read the 64-bit registry view. Each
#        --provider registers a CryptoAPI provider DLL (a native path) under NAME, as a provider's
#        installer does: HKLM\Software\Microsoft\Cryptography\Defaults\Provider\NAME with
#        "Image Path" (REG_SZ) and "Type" (REG_DWORD 1, PROV_RSA_FULL), so advapi32 loads it for
#        CryptAcquireContext with that name. In a win64 prefix the registration goes into the
#        64-bit view, where a 64-bit process looks.
# stop:  end the wineserver of that prefix only; the prefix itself is kept for inspection.
set -eu

usage() {
    echo "usage: $0 start <prefix> [--arch win32|win64] [--provider NAME=DLL]... | stop <prefix>" >&2
    exit 2
}

[ $# -ge 2 ] || usage
action=$1
case $2 in
    /*) prefix=$2 ;;
    *) prefix=$(pwd)/$2 ;;
esac
shift 2
providers=""
arch=win32
while [ $# -gt 0 ]; do
    [ "$action" = start ] && [ $# -ge 2 ] || usage
    if [ "$1" = --arch ]; then
        case $2 in
            win32|win64) arch=$2 ;;
            *) echo "prefix.sh: --arch takes win32 or win64" >&2; exit 2 ;;
        esac
        shift 2
        continue
    fi
    [ "$1" = --provider ] || usage
    case $2 in
        *=/*) ;;
        *) echo "prefix.sh: --provider takes NAME=/native/path/to/provider.dll" >&2; exit 2 ;;
    esac
    providers="$providers$2
"
    shift 2
done

WINEPREFIX=$prefix
WINEARCH=$arch
WINEDEBUG=-all
# No Mono or Gecko installers: nothing here needs them and they would try the network.
WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}
export WINEPREFIX WINEARCH WINEDEBUG WINEDLLOVERRIDES

# Writes the registration of every --provider into one .reg file and imports it. The DLL's native
# path is named through drive Z:, which a new prefix maps to /.
register_providers() {
    [ -n "$providers" ] || return 0
    reg_file=$prefix/providers.reg
    {
        printf 'REGEDIT4\n'
        printf '%s' "$providers" | while IFS= read -r entry; do
            [ -n "$entry" ] || continue
            name=${entry%%=*}
            dll=${entry#*=}
            windows_path=$(printf 'Z:%s' "$dll" | sed 's|/|\\\\|g')
            printf '\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Cryptography\\Defaults\\Provider\\%s]\n' "$name"
            printf '"Image Path"="%s"\n' "$windows_path"
            printf '"Type"=dword:00000001\n'
        done
    } >"$reg_file"
    # regedit is a 32-bit program in a win64 prefix and would write the 32-bit view; reg import
    # with /reg:64 writes the view the 64-bit programs read.
    if [ "$arch" = win64 ]; then
        import() { wine reg import "$(printf 'Z:%s' "$reg_file" | sed 's|/|\\|g')" /reg:64; }
    else
        import() { wine regedit /S "$reg_file"; }
    fi
    if ! import </dev/null >/dev/null 2>&1; then
        echo "prefix.sh: registering the providers of $reg_file failed" >&2
        return 1
    fi
}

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
        if ! register_providers; then
            stop_server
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
