#!/bin/bash
# The Windows PKCS#11 module under Wine and the native module, on the same soft keys (the demo's
# SM2 SKF key and file-API key, an RSA SKF key beside them, made by the native build's tools):
# the listing of the token client (tests/pkcs11/token_client.c: slots, tokens, mechanisms, objects,
# a signature) must be the same bytes. The native build comes from NATIVE-BIN; without it the
# comparison cannot run and the script says "skipped: no native build".
#
#   Pkcs11SameAsNative.sh NATIVE-BIN WIN-BIN WORK-DIR CLIENT-EXE
#   (WIN-BIN: the Windows build's bin folder with PJ_DidoRedoDave_pkcs11.dll and the soft drivers)
set -u
NATIVE=$1
WIN=$2
WORK=$3
CLIENT=$4

for f in sealkey softkey libPJ_DidoRedoDave_pkcs11.so.1 pkcs11_token_client; do
    if [ ! -e "$NATIVE/$f" ]; then
        echo "skipped: no native build ($NATIVE/$f is missing; build the native preset first)"
        exit 0
    fi
done

rm -rf "$WORK"
mkdir -p "$WORK"
DEMO=$WORK/demo
"$NATIVE/sealkey" demo --dir "$DEMO" > "$WORK/demo.log" 2>&1 || { cat "$WORK/demo.log"; echo "the demo keys could not be made"; exit 1; }
echo 654321 > "$WORK/rsa-pin.txt"
"$NATIVE/softkey" --store "$DEMO/store" create-device RSAKEY --serial SKRSA0001 --app SEALAPP --user-pin-file "$WORK/rsa-pin.txt" > /dev/null &&
"$NATIVE/softkey" --store "$DEMO/store" add-container RSAKEY SEALAPP SIGNING --type rsa --bits 2048 --subject "CN=RSA Seal Holder" > /dev/null &&
SOFTKEY_STORE=$DEMO/store LD_LIBRARY_PATH=$DEMO/bin PJ_PROGRAM_FILES=$DEMO/programfiles "$DEMO/bin/sealkey" --serial SKRSA0001 --yes init --platform 38 --user-id "RSA|0002" > /dev/null ||
    { echo "the RSA key could not be made"; exit 1; }
SKF_SERIAL=$(grep -m1 '^serial' "$DEMO/store/DEMOKEY/device.conf" | sed 's/^serial *= *//')
FILE_SERIAL=$(grep -m1 '^serial' "$DEMO/filestore/@filekeys/0/key.conf" | sed 's/^serial *= *//')
{ cat "$DEMO/pin.txt"; cat "$WORK/rsa-pin.txt"; cat "$DEMO/file-pin.txt"; } > "$WORK/pins.txt"

# Natively.
(
    export SOFTKEY_STORE=$DEMO/filestore SOFTKEY_STORE_SKF_APP=$DEMO/store SOFTKEY_STORE_HD_HARDAPI=$DEMO/filestore
    export LD_LIBRARY_PATH=$DEMO/bin PJ_PROGRAM_FILES=$DEMO/programfiles PJ_CRYPTO_PROVIDERS=$DEMO/providers
    unset PJ_DRIVER_CALLS
    "$NATIVE/pkcs11_token_client" "$NATIVE/libPJ_DidoRedoDave_pkcs11.so.1" "$WORK/pins.txt" "$SKF_SERIAL" SKRSA0001 "$FILE_SERIAL"
) > "$WORK/native.txt" 2>&1
native_rc=$?

# Under Wine: the module with the soft drivers under the names it loads, in one folder; the
# prefix has the soft provider registered. The stores are the same folders, by their Z: paths.
windows_path() { printf 'Z:%s' "$1" | sed 's|/|\\|g'; }
BIN=$WORK/winbin
mkdir -p "$BIN"
cp "$WIN/PJ_DidoRedoDave_pkcs11.dll" "$WIN/REVuz.dll" "$WIN/VIRovozoDozazer.dll" "$BIN/"
cp "$WIN/softskf.dll" "$BIN/SKF_APP.dll"
cp "$WIN/softhd.dll" "$BIN/HD_HardAPI.dll"
cp "$CLIENT" "$BIN/token_client.exe"
(
    export SOFTKEY_STORE=$(windows_path "$DEMO/filestore") SOFTKEY_STORE_SKF_APP=$(windows_path "$DEMO/store")
    export SOFTKEY_STORE_HD_HARDAPI=$(windows_path "$DEMO/filestore")
    unset PJ_DRIVER_CALLS
    cd "$BIN" && wine token_client.exe PJ_DidoRedoDave_pkcs11.dll "$(windows_path "$WORK/pins.txt")" "$SKF_SERIAL" SKRSA0001 "$FILE_SERIAL"
) 2>&1 | tr -d '\r' > "$WORK/wine.txt"
wine_rc=${PIPESTATUS[0]}

failures=0
[ $native_rc -eq 0 ] || { echo "FAIL: the native client ended with $native_rc"; cat "$WORK/native.txt"; failures=$((failures + 1)); }
[ $wine_rc -eq 0 ] || { echo "FAIL: the client under Wine ended with $wine_rc"; cat "$WORK/wine.txt"; failures=$((failures + 1)); }
grep -q "^3 tokens" "$WORK/native.txt" || { echo "FAIL: the native module lists the three keys"; failures=$((failures + 1)); }
for line in "signature 0xD04A0001: 64 bytes" "signature 0x42: 256 bytes" "signature 0x5: 256 bytes"; do
    grep -q "^  $line" "$WORK/native.txt" || { echo "FAIL: natively a token answers '$line'"; failures=$((failures + 1)); }
done
# The RSA key's signature (SHA-512 with RSA, the same bytes under Wine) checked by OpenSSL against
# the key's certificate.
"$NATIVE/softkey" --store "$DEMO/store" export-cert RSAKEY SEALAPP SIGNING --out "$WORK/rsa-cert.der" > /dev/null
openssl x509 -inform der -in "$WORK/rsa-cert.der" -pubkey -noout > "$WORK/rsa-pub.pem"
printf '%s' "PJ_DidoRedoDave PKCS#11: the same signature everywhere" > "$WORK/message.txt"
sed -n 's/^  signature 0x42: 256 bytes \([0-9a-f]*\)$/\1/p' "$WORK/wine.txt" | perl -ne 'chomp; print pack("H*", $_)' > "$WORK/rsa.sig"
if openssl dgst -sha512 -verify "$WORK/rsa-pub.pem" -signature "$WORK/rsa.sig" "$WORK/message.txt" > /dev/null 2>&1; then
    echo "ok: the Windows module's SHA-512 with RSA signature verifies with OpenSSL"
else
    echo "FAIL: the Windows module's SHA-512 with RSA signature verifies with OpenSSL"
    failures=$((failures + 1))
fi
if diff -u "$WORK/native.txt" "$WORK/wine.txt" > "$WORK/diff.txt"; then
    echo "ok: the Windows module under Wine lists and signs as the native one ($(wc -l < "$WORK/native.txt") lines)"
else
    echo "FAIL: the Windows module's listing differs from the native one's"
    cat "$WORK/diff.txt"
    failures=$((failures + 1))
fi
if [ $failures -eq 0 ]; then echo "pkcs11 under Wine: same as native"; else exit 1; fi
