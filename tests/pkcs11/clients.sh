#!/bin/bash
# The PKCS#11 module under real clients, on soft keys of both families made here: the demo's SM2
# SKF key and file-API key (sealkey demo), and an RSA SKF key beside them. Every value a client
# shows is held against what the exports or the key's store give for the same key.
#
#   clients.sh BIN-DIR MODULE SM2-CLIENT ARGS-CLIENT WORK-DIR MODULE-FILE
set -u
BIN=$1
MODULE=$2
SM2_CLIENT=$3
ARGS_CLIENT=$4
WORK=$5
MODULE_FILE=$6

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
# check WHAT COMMAND...: the command succeeds
check() { local what=$1; shift; if "$@" > "$WORK/last.out" 2>&1; then pass "$what"; else fail "$what"; cat "$WORK/last.out"; fi; }
# expect WHAT PATTERN FILE: the file holds a line matching the pattern
expect() { if grep -q -E -- "$2" "$3"; then pass "$1"; else fail "$1 (no line matching '$2')"; cat "$3"; fi; }
same() { if cmp -s "$2" "$3"; then pass "$1"; else fail "$1 ($2 and $3 differ)"; fi; }

rm -rf "$WORK"
mkdir -p "$WORK"
DEMO=$WORK/demo
"$BIN/sealkey" demo --dir "$DEMO" > "$WORK/demo.log" 2>&1 || { cat "$WORK/demo.log"; echo "the demo keys could not be made"; exit 1; }

# The SKF driver keeps its devices in the demo's store, the file-API driver and its provider
# theirs in the file store.
export SOFTKEY_STORE=$DEMO/filestore SOFTKEY_STORE_SKF_APP=$DEMO/store SOFTKEY_STORE_HD_HARDAPI=$DEMO/filestore
export LD_LIBRARY_PATH=$DEMO/bin PJ_PROGRAM_FILES=$DEMO/programfiles PJ_CRYPTO_PROVIDERS=$DEMO/providers
unset PJ_DRIVER_CALLS
SM2_PIN=$(cat "$DEMO/pin.txt")
FILE_PIN=$(cat "$DEMO/file-pin.txt")
RSA_PIN=654321
echo "$RSA_PIN" > "$WORK/rsa-pin.txt"
SKF_SERIAL=$(grep -m1 '^serial' "$DEMO/store/DEMOKEY/device.conf" | sed 's/^serial *= *//')
FILE_SERIAL=$(grep -m1 '^serial' "$DEMO/filestore/@filekeys/0/key.conf" | sed 's/^serial *= *//')

# The RSA SKF key, issued and given a seal by sealkey.
"$BIN/softkey" --store "$DEMO/store" create-device RSAKEY --serial SKRSA0001 --manufacturer "Test Maker" --label "RSA Seal Key" --app SEALAPP --user-pin-file "$WORK/rsa-pin.txt" > /dev/null &&
"$BIN/softkey" --store "$DEMO/store" add-container RSAKEY SEALAPP SIGNING --type rsa --bits 2048 --subject "CN=RSA Seal Holder" > /dev/null &&
SOFTKEY_STORE=$DEMO/store "$DEMO/bin/sealkey" --serial SKRSA0001 --yes init --platform 38 --user-id "RSA|0002" > /dev/null &&
SOFTKEY_STORE=$DEMO/store "$DEMO/bin/sealkey" --serial SKRSA0001 --yes add-seal --name 'RSA章' --picture "$DEMO/pictures/seal-2.gif" --time "2024-05-20 09:30:00" > /dev/null ||
    { echo "the RSA key could not be made"; exit 1; }
"$BIN/softkey" --store "$DEMO/store" export-cert RSAKEY SEALAPP SIGNING --out "$WORK/rsa-cert.der" > /dev/null
"$BIN/softkey" --store "$DEMO/store" export-cert DEMOKEY SEALAPP SIGNING --out "$WORK/sm2-store-cert.der" > /dev/null
openssl x509 -inform der -in "$WORK/rsa-cert.der" -pubkey -noout > "$WORK/rsa-pub.pem"

P11=(pkcs11-tool --module "$MODULE")
# Slot IDs in the drivers' order: the SKF devices as the driver lists them, then file-API key 0.
SM2_SLOT=1; RSA_SLOT=2; FILE_SLOT=3

# ---- pkcs11-tool ----
"${P11[@]}" -L > "$WORK/L.txt" 2>&1
expect "-L lists the SM2 key's slot" "^Slot 0 \(0x1\): SKF_APP.dll DEMOKEY" "$WORK/L.txt"
expect "-L lists the RSA key's slot" "^Slot 1 \(0x2\): SKF_APP.dll RSAKEY" "$WORK/L.txt"
expect "-L lists the file-API key's slot" "^Slot 2 \(0x3\): HD_HardAPI.dll 0" "$WORK/L.txt"
expect "-L shows the SKF key's serial" "serial num +: $SKF_SERIAL\$" "$WORK/L.txt"
expect "-L shows the file-API key's serial" "serial num +: $FILE_SERIAL\$" "$WORK/L.txt"
expect "-L labels a token with its user id in UTF-8" "token label +: RSA\|0002\$" "$WORK/L.txt"
expect "-L labels the demo key with its GBK user id in UTF-8" "token label +: 示例用户\|0001\$" "$WORK/L.txt"
expect "-L shows an SKF key's manufacturer from its device information" "token manufacturer +: Test Maker\$" "$WORK/L.txt"
expect "-L shows an SKF key's model from its device information" "token model +: RSA Seal Key\$" "$WORK/L.txt"
expect "-L names the file-API key's family for its model" "token model +: file-API key\$" "$WORK/L.txt"
expect "-L shows the token flags" "token flags +: login required, token initialized, PIN initialized, readonly" "$WORK/L.txt"
"${P11[@]}" -T > "$WORK/T.txt" 2>&1
expect "-T shows the three tokens" "SKRSA0001" "$WORK/T.txt"

"${P11[@]}" --slot $RSA_SLOT -M > "$WORK/M-rsa.txt" 2>&1
for m in RSA-PKCS SHA1-RSA-PKCS SHA256-RSA-PKCS SHA384-RSA-PKCS SHA512-RSA-PKCS; do
    expect "-M on the RSA key offers $m" "^  $m, keySize=\{1024,4096\}, hw, sign\$" "$WORK/M-rsa.txt"
done
"${P11[@]}" --slot $SM2_SLOT -M > "$WORK/M-sm2.txt" 2>&1
expect "-M on the SM2 key offers the vendor SM2 mechanism over the message" "^  mechtype-0xD04A0001, keySize=\{256,256\}, hw, sign\$" "$WORK/M-sm2.txt"
expect "-M on the SM2 key offers the vendor SM2 mechanism over a digest" "^  mechtype-0xD04A0002, keySize=\{256,256\}, hw, sign\$" "$WORK/M-sm2.txt"
if grep -q RSA "$WORK/M-sm2.txt"; then fail "-M on the SM2 key offers no RSA mechanism"; else pass "-M on the SM2 key offers no RSA mechanism"; fi
"${P11[@]}" --slot $FILE_SLOT -M > "$WORK/M-file.txt" 2>&1
expect "-M on the file-API key offers MD5 with RSA" "^  MD5-RSA-PKCS, keySize=\{1024,4096\}, hw, sign\$" "$WORK/M-file.txt"

"${P11[@]}" --slot $SM2_SLOT -O > "$WORK/O-sm2.txt" 2>&1
expect "-O shows the certificate" "^Certificate Object; type = X.509 cert" "$WORK/O-sm2.txt"
expect "-O labels the certificate and keys with the SKF container's name" "^  label: +SIGNING\$" "$WORK/O-sm2.txt"
expect "-O shows the SM2 public key on the SM2 curve" "EC_PARAMS: +06082a811ccf5501822d" "$WORK/O-sm2.txt"
expect "-O shows a seal picture with its name" "label: +'合同专用章'" "$WORK/O-sm2.txt"
expect "-O shows the seal pictures' application" "application: +'e-seal picture'" "$WORK/O-sm2.txt"
expect "-O shows the seal records' application" "application: +'e-seal record'" "$WORK/O-sm2.txt"
if grep -q "Private Key Object" "$WORK/O-sm2.txt"; then fail "-O without login hides the private key"; else pass "-O without login hides the private key"; fi
"${P11[@]}" --slot $RSA_SLOT -O --login --pin $RSA_PIN > "$WORK/O-rsa.txt" 2>&1
expect "-O after login shows the private key" "^Private Key Object; RSA" "$WORK/O-rsa.txt"
expect "-O shows the private key sensitive and never extractable" "Access: +sensitive, always sensitive, never extractable" "$WORK/O-rsa.txt"
expect "-O shows the RSA seal's name" "label: +'RSA章'" "$WORK/O-rsa.txt"
"${P11[@]}" --slot $FILE_SLOT -O --login --pin "$FILE_PIN" > "$WORK/O-file.txt" 2>&1
expect "-O shows the file-API key's certificate" "^Certificate Object; type = X.509 cert" "$WORK/O-file.txt"
expect "-O shows the file-API key's private key" "^Private Key Object; RSA" "$WORK/O-file.txt"
expect "-O labels the file-API key's certificate with its subject's common name" "^  label: +Demo Seal Holder\$" "$WORK/O-file.txt"

# The certificate byte for byte as GetSignCert gives it (sealkey cert: the first key of the
# library's order is the SM2 SKF key), and as the store holds the RSA key's.
SOFTKEY_STORE=$DEMO/store "$DEMO/bin/sealkey" cert --out "$WORK/getsigncert.der" > /dev/null
"${P11[@]}" --slot $SM2_SLOT --read-object --type cert --label SIGNING -o "$WORK/p11-sm2-cert.der" > /dev/null 2>&1
same "--read-object of the certificate is GetSignCert's" "$WORK/getsigncert.der" "$WORK/p11-sm2-cert.der"
"${P11[@]}" --slot $RSA_SLOT --read-object --type cert --label SIGNING -o "$WORK/p11-rsa-cert.der" > /dev/null 2>&1
same "--read-object of the RSA key's certificate is the key's own" "$WORK/rsa-cert.der" "$WORK/p11-rsa-cert.der"
# Seal pictures and records as GetSealInfo gives them (the demo read them through it).
"${P11[@]}" --slot $SM2_SLOT --read-object --type data --label '合同专用章' --application-label 'e-seal picture' -o "$WORK/p11-seal-1.gif" > /dev/null 2>&1
same "--read-object of a seal picture is GetSealInfo's" "$DEMO/out/seal-1.gif" "$WORK/p11-seal-1.gif"
"${P11[@]}" --slot $SM2_SLOT --read-object --type data --label 'DEMO 发票专用章' --application-label 'e-seal record' -o "$WORK/p11-seal-3.rec" > /dev/null 2>&1
same "--read-object of a seal record is GetSealInfo's" "$DEMO/out/seal-3.rec" "$WORK/p11-seal-3.rec"
"${P11[@]}" --slot $FILE_SLOT --read-object --type data --label '财务专用章' --application-label 'e-seal picture' -o "$WORK/p11-file-seal-2.gif" > /dev/null 2>&1
same "--read-object of a file-API key's seal picture is GetSealInfo's" "$DEMO/out/file-seal-2.gif" "$WORK/p11-file-seal-2.gif"

# Signatures, each verified with OpenSSL against the certificate.
printf 'a document to sign through PKCS#11\n' > "$WORK/message.txt"
for bits in 1 256 384 512; do
    m=SHA$bits-RSA-PKCS
    "${P11[@]}" --slot $RSA_SLOT --login --pin $RSA_PIN --sign -m $m -i "$WORK/message.txt" -o "$WORK/sig-$m" > /dev/null 2>&1
    check "--sign -m $m verifies with OpenSSL" openssl dgst -sha$bits -verify "$WORK/rsa-pub.pem" -signature "$WORK/sig-$m" "$WORK/message.txt"
done
openssl dgst -sha256 -binary "$WORK/message.txt" > "$WORK/message.sha256"
{ printf '\x30\x31\x30\x0d\x06\x09\x60\x86\x48\x01\x65\x03\x04\x02\x01\x05\x00\x04\x20'; cat "$WORK/message.sha256"; } > "$WORK/message.digestinfo"
"${P11[@]}" --slot $RSA_SLOT --login --pin $RSA_PIN --sign -m RSA-PKCS -i "$WORK/message.digestinfo" -o "$WORK/sig-RSA-PKCS" > /dev/null 2>&1
check "--sign -m RSA-PKCS over a DigestInfo verifies with OpenSSL" openssl dgst -sha256 -verify "$WORK/rsa-pub.pem" -signature "$WORK/sig-RSA-PKCS" "$WORK/message.txt"
head -c 300 /dev/zero > "$WORK/too-long"
if "${P11[@]}" --slot $RSA_SLOT --login --pin $RSA_PIN --sign -m RSA-PKCS -i "$WORK/too-long" -o "$WORK/sig-long" > "$WORK/long.txt" 2>&1; then
    fail "--sign -m RSA-PKCS refuses data longer than the modulus allows"
else
    expect "--sign -m RSA-PKCS refuses data longer than the modulus allows" "CKR_DATA_LEN_RANGE" "$WORK/long.txt"
fi
"${P11[@]}" --slot $FILE_SLOT --read-object --type cert --label "Demo Seal Holder" -o "$WORK/p11-file-cert.der" > /dev/null 2>&1
openssl x509 -inform der -in "$WORK/p11-file-cert.der" -pubkey -noout > "$WORK/file-pub.pem"
"${P11[@]}" --slot $FILE_SLOT --login --pin "$FILE_PIN" --sign -m MD5-RSA-PKCS -i "$WORK/message.txt" -o "$WORK/sig-file" > /dev/null 2>&1
check "--sign -m MD5-RSA-PKCS on the file-API key verifies with OpenSSL" openssl dgst -md5 -verify "$WORK/file-pub.pem" -signature "$WORK/sig-file" "$WORK/message.txt"
"${P11[@]}" --slot $RSA_SLOT --login --pin 000000 -O > "$WORK/wrong-pin.txt" 2>&1
expect "a wrong PIN gives CKR_PIN_INCORRECT" "CKR_PIN_INCORRECT" "$WORK/wrong-pin.txt"
for key in "rsa $RSA_SLOT $RSA_PIN" "sm2 $SM2_SLOT $SM2_PIN" "file $FILE_SLOT $FILE_PIN"; do
    set -- $key
    "${P11[@]}" --slot $2 --test --login --pin "$3" > "$WORK/test-$1.txt" 2>&1
    check "--test --login on the $1 key passes" test $? -eq 0
    expect "--test --login on the $1 key reports no error" "^No errors\$" "$WORK/test-$1.txt"
done
expect "--test signs with every RSA mechanism it tries" "SHA256-RSA-PKCS: OK" "$WORK/test-rsa.txt"
expect "--test signs MD5 with RSA on the file-API key" "MD5-RSA-PKCS: OK" "$WORK/test-file.txt"

# ---- SM2 through the vendor mechanism ----
sm2_verify() {  # SIGNATURE (r then s) -> verified against the demo key's certificate with the user ID
    local hex r s
    hex=$(od -An -v -tx1 "$1" | tr -d ' \n')
    r=${hex:0:64}; s=${hex:64:64}
    printf 'asn1=SEQUENCE:sig\n[sig]\nr=INTEGER:0x%s\ns=INTEGER:0x%s\n' "$r" "$s" > "$WORK/sig.cnf"
    openssl asn1parse -genconf "$WORK/sig.cnf" -out "$1.der" > /dev/null &&
        openssl pkeyutl -verify -pubin -inkey "$WORK/sm2-pub.pem" -rawin -in "$WORK/message.txt" -sigfile "$1.der" \
            -digest sm3 -pkeyopt distid:1234567812345678
}
openssl x509 -inform der -in "$WORK/p11-sm2-cert.der" -pubkey -noout > "$WORK/sm2-pub.pem"
check "the SM2 client signs with CKM_PJ_SM2_SM3" "$SM2_CLIENT" "$MODULE" "$SKF_SERIAL" "$DEMO/pin.txt" "$WORK/message.txt" "$WORK/sm2.sig"
check "the SM2 signature verifies with OpenSSL (SM3, user ID 1234567812345678)" sm2_verify "$WORK/sm2.sig"
check "the SM2 client signs in parts" "$SM2_CLIENT" "$MODULE" "$SKF_SERIAL" "$DEMO/pin.txt" "$WORK/message.txt" "$WORK/sm2-parts.sig" --parts
check "the SM2 signature made in parts verifies with OpenSSL" sm2_verify "$WORK/sm2-parts.sig"
# The digest mechanism: e computed here, apart from the module, from the message, the user ID and
# the certificate's public key; the key's signature over it verifies as SM2 with SM3 over the
# message, and over e itself as OpenSSL's plain SM2 verify takes it.
python3 "$(dirname "$0")/sm2_e.py" openssl "$WORK/sm2-pub.pem" "$WORK/message.txt" "$WORK/message.e"
check "the SM2 client signs a 32-byte e with CKM_PJ_SM2 (and a byte less is refused)" "$SM2_CLIENT" "$MODULE" "$SKF_SERIAL" "$DEMO/pin.txt" "$WORK/message.e" "$WORK/sm2-e.sig" --digest
check "the signature of e verifies with OpenSSL as SM2 with SM3 over the message" sm2_verify "$WORK/sm2-e.sig"
check "the signature of e verifies with OpenSSL over e" openssl pkeyutl -verify -pubin -inkey "$WORK/sm2-pub.pem" -in "$WORK/message.e" -sigfile "$WORK/sm2-e.sig.der"

# ---- GnuTLS p11tool ----
p11tool --provider "$MODULE" --list-tokens > "$WORK/p11tool-tokens.txt" 2>&1
expect "p11tool --list-tokens shows the RSA key's URI" "URL: pkcs11:.*serial=SKRSA0001" "$WORK/p11tool-tokens.txt"
expect "p11tool --list-tokens shows the file-API key" "Serial: $FILE_SERIAL" "$WORK/p11tool-tokens.txt"
p11tool --provider "$MODULE" --list-all "pkcs11:serial=SKRSA0001" > "$WORK/p11tool-all.txt" 2>&1
expect "p11tool --list-all shows the certificate" "Type: X.509 Certificate \(RSA-2048\)" "$WORK/p11tool-all.txt"
expect "p11tool --list-all shows the seal data" "Label: RSA章" "$WORK/p11tool-all.txt"
CERT_URI=$(grep -m1 -o 'pkcs11:[^ ]*type=cert' "$WORK/p11tool-all.txt")
p11tool --provider "$MODULE" --export "$CERT_URI" > "$WORK/p11tool-cert.pem" 2>/dev/null
openssl x509 -in "$WORK/p11tool-cert.pem" -outform der -out "$WORK/p11tool-cert.der" 2>/dev/null
same "p11tool --export of the certificate by its URI is the key's certificate" "$WORK/rsa-cert.der" "$WORK/p11tool-cert.der"

# ---- OpenSSL through libengine-pkcs11-openssl ----
KEY_URI="pkcs11:serial=SKRSA0001;object=SIGNING;type=private;pin-value=$RSA_PIN"
PKCS11_MODULE_PATH=$MODULE openssl pkeyutl -engine pkcs11 -keyform engine -inkey "$KEY_URI" -sign \
    -in "$WORK/message.sha256" -pkeyopt digest:sha256 -out "$WORK/engine.sig" > "$WORK/engine.txt" 2>&1
check "openssl pkeyutl -sign with the pkcs11: URI verifies against the certificate" \
    openssl pkeyutl -verify -pubin -inkey "$WORK/rsa-pub.pem" -in "$WORK/message.sha256" -sigfile "$WORK/engine.sig" -pkeyopt digest:sha256

# ---- p11-kit, through the module file ----
# p11-kit reads no user configuration as root; an unprivileged user reads the test's own.
P11KIT_HOME=$WORK/home
mkdir -p "$P11KIT_HOME/.config/pkcs11/modules"
cp "$MODULE_FILE" "$P11KIT_HOME/.config/pkcs11/modules/pj-didoredodave.module"
chmod -R a+rX "$WORK"
if [ "$(id -u)" = 0 ]; then
    as_user=(setpriv --reuid=nobody --regid=nogroup --clear-groups env HOME="$P11KIT_HOME")
else
    as_user=(env HOME="$P11KIT_HOME")
fi
"${as_user[@]}" p11-kit list-modules > "$WORK/p11kit.txt" 2>&1
expect "p11-kit list-modules shows the module through its file" "^pj-didoredodave: .*/libPJ_DidoRedoDave_pkcs11.so.1\$" "$WORK/p11kit.txt"
expect "p11-kit list-modules shows the module's tokens" "serial-number: SKRSA0001" "$WORK/p11kit.txt"

# ---- hostile and out-of-order calls ----
if "$ARGS_CLIENT" "$MODULE" SKRSA0001 "$WORK/rsa-pin.txt" "$BIN/softkey" "$DEMO/store" RSAKEY > "$WORK/args.txt" 2>&1; then
    pass "argument handling (args_client)"
else
    fail "argument handling (args_client)"; grep -v '^ok:' "$WORK/args.txt"
fi

# ---- seals follow the key ----
SOFTKEY_STORE=$DEMO/store "$DEMO/bin/sealkey" --serial SKRSA0001 --yes add-seal --name '新章' --picture "$DEMO/pictures/seal-1.gif" --time "2024-05-20 09:30:00" > /dev/null
"${P11[@]}" --slot $RSA_SLOT -O > "$WORK/O-after.txt" 2>&1
expect "a seal added by sealkey shows in a new listing" "label: +'新章'" "$WORK/O-after.txt"

# ---- a key unplugged and plugged back ----
"$BIN/softkey" --store "$DEMO/store" set-present RSAKEY no > /dev/null
"${P11[@]}" -L > "$WORK/L-unplugged.txt" 2>&1
if grep -q "SKRSA0001" "$WORK/L-unplugged.txt"; then fail "-L shows no token of a key unplugged"; else pass "-L shows no token of a key unplugged"; fi
"$BIN/softkey" --store "$DEMO/store" set-present RSAKEY yes > /dev/null
"${P11[@]}" -L > "$WORK/L-replugged.txt" 2>&1
expect "-L shows the key plugged back" "serial num +: SKRSA0001\$" "$WORK/L-replugged.txt"

if [ $failures -ne 0 ]; then
    echo "pkcs11 clients: $failures checks failed"
    exit 1
fi
echo "pkcs11 clients: all checks passed"
