#!/bin/bash
# Two RSA SKF keys signing from eight threads at once, and one of them pulled out and plugged back
# in between calls (softkey unplug/plug), on soft keys made here beside the demo's.
#
#   threads.sh BIN-DIR MODULE THREADS-CLIENT WORK-DIR
set -u
BIN=$1
MODULE=$2
CLIENT=$3
WORK=$4

rm -rf "$WORK"
mkdir -p "$WORK"
DEMO=$WORK/demo
"$BIN/sealkey" demo --dir "$DEMO" > "$WORK/demo.log" 2>&1 || { cat "$WORK/demo.log"; echo "the demo keys could not be made"; exit 1; }
export SOFTKEY_STORE=$DEMO/filestore SOFTKEY_STORE_SKF_APP=$DEMO/store SOFTKEY_STORE_HD_HARDAPI=$DEMO/filestore
export LD_LIBRARY_PATH=$DEMO/bin PJ_PROGRAM_FILES=$DEMO/programfiles PJ_CRYPTO_PROVIDERS=$DEMO/providers
unset PJ_DRIVER_CALLS
echo 246810 > "$WORK/pin.txt"

for key in RSAONE RSATWO; do
    "$BIN/softkey" --store "$DEMO/store" create-device $key --serial SK$key --app SEALAPP --user-pin-file "$WORK/pin.txt" > /dev/null &&
    "$BIN/softkey" --store "$DEMO/store" add-container $key SEALAPP SIGNING --type rsa --bits 2048 --subject "CN=$key Holder" > /dev/null &&
    SOFTKEY_STORE=$DEMO/store "$DEMO/bin/sealkey" --serial SK$key --yes init --platform 38 --user-id "$key|0001" > /dev/null ||
        { echo "the key $key could not be made"; exit 1; }
done

failures=0
"$CLIENT" "$MODULE" threads SKRSAONE SKRSATWO "$WORK/pin.txt" || failures=$((failures + 1))
"$CLIENT" "$MODULE" events SKRSATWO "$WORK/pin.txt" \
    "'$BIN/softkey' --store '$DEMO/store' unplug RSATWO > /dev/null" \
    "'$BIN/softkey' --store '$DEMO/store' plug RSATWO > /dev/null" || failures=$((failures + 1))
if [ $failures -eq 0 ]; then echo "pkcs11 threads and slot events: all checks passed"; else echo "pkcs11 threads and slot events: $failures part(s) failed"; exit 1; fi
