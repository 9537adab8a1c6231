/* The module's answers to hostile and out-of-order calls: each case is a call and the code the
 * standard gives for it, on a real token (an RSA key, by its serial, with its PIN in a file).
 * Prints one line per case and exits 1 when any answer differs.
 *
 *   args_client MODULE SERIAL PIN-FILE [SOFTKEY STORE DEVICE]
 *
 * With the soft key tool, its store and the key's device, the key is also unplugged and plugged
 * back between calls.
 */
#include <dlfcn.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

/* Loads a PKCS #11 module, takes its function list and walks it through one long sequence of
   calls, comparing each answer with the expected code. The sequence goes from the uninitialised
   module through slots, sessions, searches, attributes, login, signing and PIN change to a fork
   and a second initialisation. The cases build on one another: the state left by one call, such as
   an open search or a login, decides the answer to the next, so they cannot be reordered freely. A
   failed case only adds to the failure count and the run goes on; the count decides the exit code
   at the end. */
static int failures = 0;

/* Compares and reports without stopping, so one run shows all the differing answers. Codes are
   printed in hex, the way the PKCS #11 headers list them. */
static void expect(const char* what, CK_RV got, CK_RV wanted) {
    if (got == wanted) {
        printf("ok: %s\n", what);
    } else {
        printf("FAIL: %s: 0x%lX, not 0x%lX\n", what, (unsigned long)got, (unsigned long)wanted);
        ++failures;
    }
}

/* Turns a condition into a return code so that expect can count it. A false condition is therefore
   printed as 0x5, not 0x0, and that 0x5 does not come from the module. */
static void expect_true(const char* what, int condition) { expect(what, condition ? CKR_OK : CKR_GENERAL_ERROR, CKR_OK); }

/* Points into the loaded module once C_GetFunctionList has filled it, so it must not be used after
   dlclose. */
static CK_FUNCTION_LIST_PTR p11;

/* One attribute's value, read with a size query first; NULL when it cannot be read. */
static unsigned char* attribute(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, CK_ULONG* length) {
    CK_ATTRIBUTE a = {type, NULL, 0};
    /* A null pValue asks for the length only. On failure *length is left untouched, which is why
       callers start it at 0. */
    if (p11->C_GetAttributeValue(session, object, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return NULL;
    /* The extra byte keeps the request above zero, so an empty value still gives a buffer to
       return and NULL keeps its meaning of failure. The caller frees the result. */
    a.pValue = malloc(a.ulValueLen + 1);
    if (p11->C_GetAttributeValue(session, object, &a, 1) != CKR_OK) {
        free(a.pValue);
        return NULL;
    }
    *length = a.ulValueLen;
    return a.pValue;
}

/* Whether the attribute holds exactly the bytes given. */
static int attribute_is(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type, const unsigned char* bytes,
                        int length) {
    CK_ULONG got = 0;
    unsigned char* value = attribute(session, object, type, &got);
    /* Requiring length above 0 makes a failed OpenSSL encoding, which gives 0 or a negative
       number, count as a mismatch. It also comes before the cast, which would turn -1 into a huge
       length. */
    const int same = value != NULL && length > 0 && got == (CK_ULONG)length && memcmp(value, bytes, got) == 0;
    free(value);
    return same;
}

/* Returns the slot whose token has this serial, or 0 for none. Slot 0 can stand for "none" because
   main expects the module to reject it as an invalid slot. */
static CK_SLOT_ID slot_of(const char* serial, CK_ULONG* slotCount) {
    CK_SLOT_ID slots[16];
    /* Goes in as the room in the list and comes back as the number of slots. With more than 16
       tokens the call fails, 0 is returned and *slotCount stays as it was. */
    CK_ULONG count = 16;
    if (p11->C_GetSlotList(CK_TRUE, slots, &count) != CKR_OK) return 0;
    *slotCount = count;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_TOKEN_INFO info;
        if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
        /* The field has a fixed 16 bytes, padded with blanks and without a terminator. A serial of
           10 characters leaves 6 blanks, which are cut off so that n becomes 10 before the
           comparison. */
        size_t n = sizeof(info.serialNumber);
        while (n > 0 && info.serialNumber[n - 1] == ' ') --n;
        if (n == strlen(serial) && memcmp(info.serialNumber, serial, n) == 0) return slots[i];
    }
    return 0;
}

/* Returns the first object of the class, or 0 for none. At most one handle is asked for, so a
   second match would go unnoticed. */
static CK_OBJECT_HANDLE find_one(CK_SESSION_HANDLE session, CK_OBJECT_CLASS cls) {
    CK_ATTRIBUTE wanted = {CKA_CLASS, &cls, sizeof(cls)};
    CK_OBJECT_HANDLE found = 0;
    CK_ULONG count = 0;
    if (p11->C_FindObjectsInit(session, &wanted, 1) != CKR_OK) return 0;
    p11->C_FindObjects(session, &found, 1, &count);
    /* The search must be ended even when nothing was found, or the next C_FindObjectsInit on this
       session would answer CKR_OPERATION_ACTIVE. */
    p11->C_FindObjectsFinal(session);
    return count == 1 ? found : 0;
}

int main(int argc, char** argv) {
    /* Exit code 2 means the run could not be set up, as opposed to 1 for answers that differ. */
    if (argc < 4) return 2;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == NULL) return 2;
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    /* The other functions must be reached through the list, so finding C_Initialize by name counts
       as a failure here. */
    expect("only C_GetFunctionList is exported", dlsym(module, "C_Initialize") == NULL ? CKR_OK : CKR_GENERAL_ERROR, CKR_OK);
    expect("C_GetFunctionList without a pointer", get(NULL), CKR_ARGUMENTS_BAD);
    expect("C_GetFunctionList", get(&p11), CKR_OK);
    expect_true("the function list is version 2.40", p11->version.major == 2 && p11->version.minor == 40);

    FILE* f = fopen(argv[3], "r");
    char pin[128] = {0};
    if (f == NULL || fgets(pin, sizeof(pin), f) == NULL) return 2;
    fclose(f);
    /* fgets keeps the line end, which would otherwise be sent to the key as part of the PIN. */
    pin[strcspn(pin, "\r\n")] = '\0';
    const CK_ULONG pinLength = strlen(pin);

    CK_ULONG count = 0;
    CK_SLOT_ID slots[16];
    CK_INFO info;
    /* Getting the function list is allowed before C_Initialize, as done above; these three calls
       are not. */
    expect("C_GetSlotList before C_Initialize", p11->C_GetSlotList(CK_TRUE, NULL, &count), CKR_CRYPTOKI_NOT_INITIALIZED);
    expect("C_GetInfo before C_Initialize", p11->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    expect("C_Finalize before C_Initialize", p11->C_Finalize(NULL), CKR_CRYPTOKI_NOT_INITIALIZED);
    CK_C_INITIALIZE_ARGS args;
    memset(&args, 0, sizeof(args));
    /* Any non-null pointer would do here; the structure's own address is simply at hand. */
    args.pReserved = &args;
    expect("C_Initialize with pReserved set", p11->C_Initialize(&args), CKR_ARGUMENTS_BAD);
    memset(&args, 0, sizeof(args));
    /* The standard wants the four mutex callbacks given together or not at all. The value 1 is
       only a non-null marker and not a callable address, so this case relies on the module
       refusing it. */
    args.CreateMutex = (CK_CREATEMUTEX)1;
    expect("C_Initialize with some mutex callbacks only", p11->C_Initialize(&args), CKR_ARGUMENTS_BAD);
    memset(&args, 0, sizeof(args));
    args.flags = CKF_OS_LOCKING_OK;
    /* This also shows that the two refused attempts left the module uninitialised; otherwise the
       answer would be CKR_CRYPTOKI_ALREADY_INITIALIZED. */
    expect("C_Initialize with CKF_OS_LOCKING_OK", p11->C_Initialize(&args), CKR_OK);
    expect("C_Initialize twice", p11->C_Initialize(NULL), CKR_CRYPTOKI_ALREADY_INITIALIZED);

    expect("C_GetSlotList without a count", p11->C_GetSlotList(CK_TRUE, NULL, NULL), CKR_ARGUMENTS_BAD);
    expect("C_GetSlotList size query", p11->C_GetSlotList(CK_TRUE, NULL, &count), CKR_OK);
    /* Kept apart because count is reused by many calls below. The unplug cases and the forked
       child are measured against this number. */
    const CK_ULONG present = count;
    expect_true("three tokens are present", present == 3);
    /* Room for one slot when three are present: the call must fail and set count from 1 to 3. */
    count = 1;
    expect("C_GetSlotList into a list too small", p11->C_GetSlotList(CK_TRUE, slots, &count), CKR_BUFFER_TOO_SMALL);
    expect_true("... tells the length needed", count == present);
    CK_SLOT_INFO slotInfo;
    CK_TOKEN_INFO tokenInfo;
    expect("C_GetSlotInfo of an unknown slot", p11->C_GetSlotInfo(999, &slotInfo), CKR_SLOT_ID_INVALID);
    expect("C_GetTokenInfo of slot 0", p11->C_GetTokenInfo(0, &tokenInfo), CKR_SLOT_ID_INVALID);
    expect("C_GetTokenInfo without an area", p11->C_GetTokenInfo(1, NULL), CKR_ARGUMENTS_BAD);
    expect("C_GetMechanismList of an unknown slot", p11->C_GetMechanismList(77, NULL, &count), CKR_SLOT_ID_INVALID);
    expect("C_InitToken", p11->C_InitToken(1, (CK_UTF8CHAR_PTR) "12345678", 8, (CK_UTF8CHAR_PTR) "label"), CKR_TOKEN_WRITE_PROTECTED);
    CK_SLOT_ID event = 0;
    /* Shows that no event is pending, so the one seen after unplugging below must come from the
       unplugging. */
    expect("C_WaitForSlotEvent with nothing changed", p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event, NULL), CKR_NO_EVENT);

    CK_ULONG slotCount = 0;
    const CK_SLOT_ID slot = slot_of(argv[2], &slotCount);
    expect_true("the RSA key's token is found by its serial", slot != 0);
    /* The three optional arguments are used together, so fewer than all of them skips the whole
       block. */
    if (argc >= 7) {
        char command[4096];
        /* The quotes keep paths with spaces in one piece, and the tool's standard output is
           dropped so that only case lines are printed. */
        snprintf(command, sizeof(command), "'%s' --store '%s' set-present '%s' no > /dev/null", argv[4], argv[5], argv[6]);
        expect_true("the key is unplugged", system(command) == 0);
        /* Reset to the size of slots, because count still holds what an earlier call left in it. */
        count = 16;
        expect("C_GetSlotList with tokens, the key unplugged", p11->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
        expect_true("... lists one token fewer", count == present - 1);
        /* The slot outlives its token: its information can still be read, and only the flags and
           C_GetTokenInfo tell that the key is gone. */
        expect("C_GetSlotInfo of the unplugged key's slot", p11->C_GetSlotInfo(slot, &slotInfo), CKR_OK);
        expect_true("... a removable slot without a token", (slotInfo.flags & CKF_REMOVABLE_DEVICE) != 0 && (slotInfo.flags & CKF_TOKEN_PRESENT) == 0);
        expect("C_GetTokenInfo of the unplugged key", p11->C_GetTokenInfo(slot, &tokenInfo), CKR_TOKEN_NOT_PRESENT);
        /* Cleared before the call so that an old value cannot pass for the slot the module
           reports. */
        event = 0;
        expect("C_WaitForSlotEvent after the key went", p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event, NULL), CKR_OK);
        expect_true("... names its slot", event == slot);
        /* An event is handed out once; asking again without a new change gives none. */
        expect("C_WaitForSlotEvent once more", p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event, NULL), CKR_NO_EVENT);
        snprintf(command, sizeof(command), "'%s' --store '%s' set-present '%s' yes > /dev/null", argv[4], argv[5], argv[6]);
        expect_true("the key is plugged back", system(command) == 0);
        event = 0;
        expect("C_WaitForSlotEvent after the key came back", p11->C_WaitForSlotEvent(CKF_DONT_BLOCK, &event, NULL), CKR_OK);
        expect_true("... names the same slot", event == slot);
        CK_ULONG again = 0;
        /* The left side of && runs first, so slot_of has filled again by the time it is compared. */
        expect_true("C_GetSlotList finds the key in the same slot", slot_of(argv[2], &again) == slot && again == present);

        /* The user PIN's flags follow the key's tries: a table of tries left and the flags. */
        static const struct {
            /* The tries to set on the key, then the flags that must be on and those that must be
               off. A flag in neither column is not checked, such as CKF_USER_PIN_COUNT_LOW in the
               row for 0 tries. */
            int left;
            CK_FLAGS set;
            CK_FLAGS clear;
        } tries[] = {
            {6, 0, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED},
            {3, CKF_USER_PIN_COUNT_LOW, CKF_USER_PIN_FINAL_TRY | CKF_USER_PIN_LOCKED},
            {1, CKF_USER_PIN_COUNT_LOW | CKF_USER_PIN_FINAL_TRY, CKF_USER_PIN_LOCKED},
            {0, CKF_USER_PIN_LOCKED, CKF_USER_PIN_FINAL_TRY},
        };
        for (size_t i = 0; i < sizeof(tries) / sizeof(tries[0]); ++i) {
            char what[128];
            snprintf(command, sizeof(command), "'%s' --store '%s' set-retries '%s' SEALAPP user %d > /dev/null", argv[4], argv[5],
                     argv[6], tries[i].left);
            /* Both results are kept and joined in the check below, so a tool that fails cannot
               pass on flags left from the row before. */
            const int set = system(command) == 0;
            const int read = p11->C_GetTokenInfo(slot, &tokenInfo) == CKR_OK;
            snprintf(what, sizeof(what), "the token flags with %d tries left", tries[i].left);
            /* With 3 tries left, the flags must include CKF_USER_PIN_COUNT_LOW, so masking with
               set gives set back, while masking with FINAL_TRY and LOCKED must give 0. */
            expect_true(what, set && read && (tokenInfo.flags & tries[i].set) == tries[i].set && (tokenInfo.flags & tries[i].clear) == 0);
        }
        CK_SESSION_HANDLE locked = 0;
        /* The last row left the key with 0 tries. A session can still be opened; the lock shows
           only at login. */
        expect("C_OpenSession on the locked key", p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &locked), CKR_OK);
        /* The PIN is the right one, so the refusal can only come from the lock. */
        expect("C_Login with the right PIN on the locked key", p11->C_Login(locked, CKU_USER, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_PIN_LOCKED);
        p11->C_CloseSession(locked);
        /* Without this the later login, signing and PIN cases would find the key still locked. */
        snprintf(command, sizeof(command), "'%s' --store '%s' set-retries '%s' SEALAPP user 6 > /dev/null", argv[4], argv[5], argv[6]);
        expect_true("the key's tries are given back", system(command) == 0);
    }
    CK_MECHANISM_INFO mechanismInfo;
    expect("C_GetMechanismInfo of a mechanism not offered", p11->C_GetMechanismInfo(slot, CKM_AES_ECB, &mechanismInfo), CKR_MECHANISM_INVALID);
    expect("C_GetMechanismInfo of SHA256-RSA-PKCS", p11->C_GetMechanismInfo(slot, CKM_SHA256_RSA_PKCS, &mechanismInfo), CKR_OK);
    expect_true("... signs", (mechanismInfo.flags & CKF_SIGN) != 0);

    CK_SESSION_HANDLE session = 0;
    CK_SESSION_HANDLE rw = 0;
    /* The standard keeps CKF_SERIAL_SESSION for old callers but requires it, so flags of 0 have a
       return code of their own. */
    expect("C_OpenSession without CKF_SERIAL_SESSION", p11->C_OpenSession(slot, 0, NULL, NULL, &session), CKR_SESSION_PARALLEL_NOT_SUPPORTED);
    expect("C_OpenSession without a handle", p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, NULL), CKR_ARGUMENTS_BAD);
    expect("C_OpenSession on an unknown slot", p11->C_OpenSession(999, CKF_SERIAL_SESSION, NULL, NULL, &session), CKR_SLOT_ID_INVALID);
    /* From here two sessions are open on the same token, session read-only and rw read-write.
       Later cases use the pair to show what belongs to a session and what to the token. */
    expect("C_OpenSession", p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session), CKR_OK);
    expect("C_OpenSession read-write", p11->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, NULL, NULL, &rw), CKR_OK);
    /* The sum is larger than either open handle, so it matches neither of them. */
    expect("C_CloseSession of an unknown handle", p11->C_CloseSession(session + rw + 1000), CKR_SESSION_HANDLE_INVALID);
    CK_OBJECT_CLASS dataClass = CKO_DATA;
    CK_ATTRIBUTE dataTemplate = {CKA_CLASS, &dataClass, sizeof(dataClass)};
    CK_OBJECT_HANDLE created = 0;
    /* The same call gets two answers: the read-only session is refused for its own state, the
       read-write one because the token takes no new objects. */
    expect("C_CreateObject in a read-only session", p11->C_CreateObject(session, &dataTemplate, 1, &created), CKR_SESSION_READ_ONLY);
    expect("C_CreateObject in a read-write session", p11->C_CreateObject(rw, &dataTemplate, 1, &created), CKR_TOKEN_WRITE_PROTECTED);

    /* Searches. */
    CK_OBJECT_HANDLE objects[32];
    expect("C_FindObjects before C_FindObjectsInit", p11->C_FindObjects(session, objects, 32, &count), CKR_OPERATION_NOT_INITIALIZED);
    expect("C_FindObjectsFinal before C_FindObjectsInit", p11->C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
    /* A null template is an error only when the count promises attributes; with a count of 0, as
       below, it means no filter and matches everything visible. */
    expect("C_FindObjectsInit with a null template of one", p11->C_FindObjectsInit(session, NULL, 1), CKR_ARGUMENTS_BAD);
    CK_ATTRIBUTE nullValue = {CKA_LABEL, NULL, 4};
    expect("C_FindObjectsInit with a null value of length 4", p11->C_FindObjectsInit(session, &nullValue, 1), CKR_ATTRIBUTE_VALUE_INVALID);
    expect("C_FindObjectsInit with no template", p11->C_FindObjectsInit(session, NULL, 0), CKR_OK);
    expect("C_FindObjectsInit while a search runs", p11->C_FindObjectsInit(session, NULL, 0), CKR_OPERATION_ACTIVE);
    /* The refused second C_FindObjectsInit and this missing count both leave the running search
       intact, since the next call still gets the objects. */
    expect("C_FindObjects without a count", p11->C_FindObjects(session, objects, 32, NULL), CKR_ARGUMENTS_BAD);
    expect("C_FindObjects", p11->C_FindObjects(session, objects, 32, &count), CKR_OK);
    /* Certificate, public key and a seal's picture and record; the private key is hidden. */
    expect_true("a search before login finds four objects", count == 4);
    /* Starts at a value the module would not return, so the 0 checked below must have been written
       by the call. */
    CK_ULONG more = 99;
    expect("C_FindObjects after the last", p11->C_FindObjects(session, objects + count, 32 - count, &more), CKR_OK);
    expect_true("... finds none", more == 0);
    expect("C_FindObjectsFinal", p11->C_FindObjectsFinal(session), CKR_OK);

    /* find_one starts a search of its own, so this works only after the C_FindObjectsFinal above. */
    const CK_OBJECT_HANDLE cert = find_one(session, CKO_CERTIFICATE);
    const CK_OBJECT_HANDLE publicKey = find_one(session, CKO_PUBLIC_KEY);
    expect_true("the certificate and public key are found", cert != 0 && publicKey != 0);
    CK_ATTRIBUTE value = {CKA_VALUE, NULL, 0};
    expect("C_GetAttributeValue size query", p11->C_GetAttributeValue(session, cert, &value, 1), CKR_OK);
    const CK_ULONG certLength = value.ulValueLen;
    expect_true("... gives the certificate's length", certLength > 100 && certLength < 10000);
    unsigned char small[8];
    value.pValue = small;
    value.ulValueLen = sizeof(small);
    expect("C_GetAttributeValue into a buffer too small", p11->C_GetAttributeValue(session, cert, &value, 1), CKR_BUFFER_TOO_SMALL);
    /* Unlike C_Sign further down, a buffer that is too small does not tell the length needed; the
       caller has to make a size query. */
    expect_true("... marks the length unavailable", value.ulValueLen == CK_UNAVAILABLE_INFORMATION);
    CK_ULONG modulusBits = 0;
    /* The attribute that fails comes first on purpose: the modulus size after it must still be
       filled in, although the call as a whole returns an error. */
    CK_ATTRIBUTE two[2] = {{CKA_PRIVATE_EXPONENT, NULL, 0}, {CKA_MODULUS_BITS, &modulusBits, sizeof(modulusBits)}};
    expect("C_GetAttributeValue of an attribute the object lacks", p11->C_GetAttributeValue(session, publicKey, two, 2), CKR_ATTRIBUTE_TYPE_INVALID);
    expect_true("... marks it unavailable and still gives the others", two[0].ulValueLen == CK_UNAVAILABLE_INFORMATION && modulusBits == 2048);
    expect("C_GetAttributeValue with a null template of one", p11->C_GetAttributeValue(session, cert, NULL, 1), CKR_ARGUMENTS_BAD);
    expect("C_GetAttributeValue of an unknown handle", p11->C_GetAttributeValue(session, 0xDEAD, &value, 1), CKR_OBJECT_HANDLE_INVALID);
    expect("C_GetAttributeValue of handle 0", p11->C_GetAttributeValue(session, 0, &value, 1), CKR_OBJECT_HANDLE_INVALID);
    expect("C_GetAttributeValue on an unknown session", p11->C_GetAttributeValue(session + rw + 1000, cert, &value, 1), CKR_SESSION_HANDLE_INVALID);
    /* The certificate's attributes against the certificate itself, parsed by OpenSSL. */
    CK_ULONG derLength = 0;
    unsigned char* der = attribute(session, cert, CKA_VALUE, &derLength);
    /* d2i_X509 moves the pointer it is given, so der is kept for freeing. A cursor that ends
       exactly at der + derLength shows there are no bytes after the certificate. */
    const unsigned char* cursor = der;
    X509* x509 = der != NULL ? d2i_X509(NULL, &cursor, (long)derLength) : NULL;
    expect_true("CKA_VALUE is the DER certificate", x509 != NULL && cursor == der + derLength);
    if (x509 != NULL) {
        /* With a null pointer the i2d functions allocate the output themselves. That is why
           encoded goes back to NULL after each free; otherwise the next call would write into
           freed memory. */
        unsigned char* encoded = NULL;
        int n = i2d_X509_NAME(X509_get_subject_name(x509), &encoded);
        expect_true("CKA_SUBJECT is the certificate's subject", attribute_is(session, cert, CKA_SUBJECT, encoded, n));
        expect_true("the public key's CKA_SUBJECT too", attribute_is(session, publicKey, CKA_SUBJECT, encoded, n));
        OPENSSL_free(encoded);
        encoded = NULL;
        n = i2d_X509_NAME(X509_get_issuer_name(x509), &encoded);
        expect_true("CKA_ISSUER is the certificate's issuer", attribute_is(session, cert, CKA_ISSUER, encoded, n));
        OPENSSL_free(encoded);
        encoded = NULL;
        /* The attribute holds the whole DER INTEGER, not the bare number: a serial of 5 would be
           02 01 05. */
        n = i2d_ASN1_INTEGER(X509_get0_serialNumber(x509), &encoded);
        expect_true("CKA_SERIAL_NUMBER is the certificate's serial, DER", attribute_is(session, cert, CKA_SERIAL_NUMBER, encoded, n));
        OPENSSL_free(encoded);
        encoded = NULL;
        n = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(x509), &encoded);
        expect_true("CKA_PUBLIC_KEY_INFO is the certificate's SubjectPublicKeyInfo", attribute_is(session, publicKey, CKA_PUBLIC_KEY_INFO, encoded, n));
        OPENSSL_free(encoded);
        BIGNUM* modulus = NULL;
        /* 1024 bytes hold a modulus of up to 8192 bits; the key here has 2048 bits, which take
           256. */
        unsigned char modulusBytes[1024];
        n = 0;
        /* BN_bn2bin writes big-endian bytes without leading zeros, the form CKA_MODULUS uses. If
           the parameter cannot be read, n stays 0 and attribute_is reports a mismatch. */
        if (EVP_PKEY_get_bn_param(X509_get0_pubkey(x509), OSSL_PKEY_PARAM_RSA_N, &modulus) == 1) n = BN_bn2bin(modulus, modulusBytes);
        BN_free(modulus);
        expect_true("CKA_MODULUS is the certificate's modulus", attribute_is(session, publicKey, CKA_MODULUS, modulusBytes, n));
        CK_ULONG idLength = 0;
        unsigned char* id = attribute(session, cert, CKA_ID, &idLength);
        /* An application pairs a certificate with its keys by CKA_ID. An empty one fails here too,
           as attribute_is rejects a length of 0. */
        expect_true("the certificate and its public key share CKA_ID", id != NULL && attribute_is(session, publicKey, CKA_ID, id, (int)idLength));
        free(id);
        X509_free(x509);
    }
    free(der);

    CK_ULONG size = 0;
    expect("C_GetObjectSize", p11->C_GetObjectSize(session, cert, &size), CKR_OK);
    /* The call succeeds, yet the size is given as unavailable, so callers cannot rely on the
       return code alone. */
    expect_true("... keeps the size to itself", size == CK_UNAVAILABLE_INFORMATION);

    /* Login. */
    expect("C_Login without a PIN", p11->C_Login(session, CKU_USER, NULL, 4), CKR_ARGUMENTS_BAD);
    /* An empty PIN is a matter of length, while a null pointer with a length of 4 is a bad
       argument. */
    expect("C_Login with an empty PIN", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR) "", 0), CKR_PIN_LEN_RANGE);
    /* The 65th byte is only for the terminator; 64 is the length passed and refused. */
    char longPin[65];
    memset(longPin, '1', 64);
    longPin[64] = '\0';
    expect("C_Login with a PIN of 64 bytes", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)longPin, 64), CKR_PIN_LEN_RANGE);
    /* The PIN is right in this case and the next, so only the user type can cause the refusal. */
    expect("C_Login as the security officer", p11->C_Login(session, CKU_SO, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_USER_TYPE_INVALID);
    expect("C_Login of an unknown user type", p11->C_Login(session, 7, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_USER_TYPE_INVALID);
    expect("C_Logout before a login", p11->C_Logout(session), CKR_USER_NOT_LOGGED_IN);
    /* Seven characters are within the accepted length, so this PIN is really compared, unlike the
       empty and the long one above. */
    expect("C_Login with a wrong PIN", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR) "0000000", 7), CKR_PIN_INCORRECT);
    expect("C_Login", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_OK);
    CK_SESSION_INFO sessionInfo;
    expect("C_GetSessionInfo", p11->C_GetSessionInfo(session, &sessionInfo), CKR_OK);
    expect_true("... in user functions, read-only", sessionInfo.state == CKS_RO_USER_FUNCTIONS);
    expect("C_GetSessionInfo of the read-write session", p11->C_GetSessionInfo(rw, &sessionInfo), CKR_OK);
    expect_true("... logged in too (login is per token)", sessionInfo.state == CKS_RW_USER_FUNCTIONS);
    /* The login was made through session, but rw is told of it as well, because both are on the
       same token. */
    expect("C_Login twice", p11->C_Login(rw, CKU_USER, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_USER_ALREADY_LOGGED_IN);
    const CK_OBJECT_HANDLE privateKey = find_one(session, CKO_PRIVATE_KEY);
    expect_true("the private key is found after login", privateKey != 0);
    CK_ATTRIBUTE secret = {CKA_PRIVATE_EXPONENT, NULL, 0};
    /* The attribute exists but may not be read. The public key above, which lacks it, answers
       CKR_ATTRIBUTE_TYPE_INVALID instead. */
    expect("C_GetAttributeValue of the private exponent", p11->C_GetAttributeValue(session, privateKey, &secret, 1), CKR_ATTRIBUTE_SENSITIVE);

    /* Signing. */
    unsigned char message[] = "hostile arguments";
    unsigned char signature[512];
    CK_ULONG signatureLength = sizeof(signature);
    CK_MECHANISM sha256 = {CKM_SHA256_RSA_PKCS, NULL, 0};
    CK_MECHANISM aes = {CKM_AES_ECB, NULL, 0};
    /* The number lies above CKM_VENDOR_DEFINED (0x80000000), so it is a vendor's own mechanism and
       has no name in the standard header. */
    CK_MECHANISM sm2 = {0xD04A0001UL, NULL, 0};
    /* sizeof(message) counts the terminating zero as well, so 18 bytes are signed throughout. */
    expect("C_Sign before C_SignInit", p11->C_Sign(session, message, sizeof(message), signature, &signatureLength), CKR_OPERATION_NOT_INITIALIZED);
    expect("C_SignFinal before C_SignInit", p11->C_SignFinal(session, signature, &signatureLength), CKR_OPERATION_NOT_INITIALIZED);
    expect("C_SignInit without a mechanism", p11->C_SignInit(session, NULL, privateKey), CKR_ARGUMENTS_BAD);
    expect("C_SignInit with a mechanism not offered", p11->C_SignInit(session, &aes, privateKey), CKR_MECHANISM_INVALID);
    expect("C_SignInit with the SM2 mechanism on an RSA key", p11->C_SignInit(session, &sm2, privateKey), CKR_MECHANISM_INVALID);
    /* A public key is a key that may not sign, while the certificate and the unknown handle are no
       keys at all, hence the different codes. */
    expect("C_SignInit with the public key", p11->C_SignInit(session, &sha256, publicKey), CKR_KEY_FUNCTION_NOT_PERMITTED);
    expect("C_SignInit with the certificate", p11->C_SignInit(session, &sha256, cert), CKR_KEY_HANDLE_INVALID);
    expect("C_SignInit with an unknown key", p11->C_SignInit(session, &sha256, 0xBEEF), CKR_KEY_HANDLE_INVALID);
    /* None of the refused calls above may have started an operation, or this one would answer
       CKR_OPERATION_ACTIVE. */
    expect("C_SignInit", p11->C_SignInit(session, &sha256, privateKey), CKR_OK);
    expect("C_SignInit while signing", p11->C_SignInit(session, &sha256, privateKey), CKR_OPERATION_ACTIVE);
    CK_ULONG tooShort = 16;
    /* A short buffer and a size query both leave the operation open, so the real C_Sign below
       needs no new C_SignInit. The length expected is 2048 / 8 = 256 bytes. */
    expect("C_Sign into a buffer too small", p11->C_Sign(session, message, sizeof(message), signature, &tooShort), CKR_BUFFER_TOO_SMALL);
    expect_true("... tells the length", tooShort == 256);
    signatureLength = 0;
    expect("C_Sign size query", p11->C_Sign(session, message, sizeof(message), NULL, &signatureLength), CKR_OK);
    expect_true("... gives the modulus length", signatureLength == 256);
    signatureLength = sizeof(signature);
    expect("C_Sign after the queries", p11->C_Sign(session, message, sizeof(message), signature, &signatureLength), CKR_OK);
    expect_true("... gives a signature of the modulus length", signatureLength == 256);
    /* The successful C_Sign ended the operation, so each signature needs its own C_SignInit. */
    expect("C_Sign once more", p11->C_Sign(session, message, sizeof(message), signature, &signatureLength), CKR_OPERATION_NOT_INITIALIZED);
    expect("C_SignInit for parts", p11->C_SignInit(session, &sha256, privateKey), CKR_OK);
    /* Here a bad argument ends the operation, as the next case shows, whereas a search survives
       one. */
    expect("C_SignUpdate with a null part", p11->C_SignUpdate(session, NULL, 5), CKR_ARGUMENTS_BAD);
    expect("C_SignUpdate after the failure ended the operation", p11->C_SignUpdate(session, message, 4), CKR_OPERATION_NOT_INITIALIZED);
    expect("C_SignInit again", p11->C_SignInit(session, &sha256, privateKey), CKR_OK);
    expect("C_SignUpdate", p11->C_SignUpdate(session, message, 4), CKR_OK);
    /* Once a part has been given, the one-shot C_Sign is no longer allowed; the two ways of
       signing do not mix. */
    expect("C_Sign in the middle of parts", p11->C_Sign(session, message, sizeof(message), signature, &signatureLength), CKR_OPERATION_ACTIVE);
    expect("C_Logout", p11->C_Logout(session), CKR_OK);
    /* Logging out has different effects on the old key handle: signing reports the missing login,
       while reading an attribute no longer knows the object. */
    expect("C_SignInit after logout", p11->C_SignInit(session, &sha256, privateKey), CKR_USER_NOT_LOGGED_IN);
    expect("C_GetAttributeValue of the private key after logout", p11->C_GetAttributeValue(session, privateKey, &secret, 1), CKR_OBJECT_HANDLE_INVALID);

    expect("C_SetPIN in a read-only session", p11->C_SetPIN(session, (CK_UTF8CHAR_PTR)pin, pinLength, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_SESSION_READ_ONLY);
    /* Nobody is logged in at this point; C_SetPIN checks the old PIN itself. */
    expect("C_SetPIN with a wrong old PIN", p11->C_SetPIN(rw, (CK_UTF8CHAR_PTR) "0000000", 7, (CK_UTF8CHAR_PTR) "7654321", 7), CKR_PIN_INCORRECT);
    /* From here until the PIN is set back, the key holds 7654321. A run cut off in between leaves
       it so, and the PIN file no longer matches. */
    expect("C_SetPIN", p11->C_SetPIN(rw, (CK_UTF8CHAR_PTR)pin, pinLength, (CK_UTF8CHAR_PTR) "7654321", 7), CKR_OK);
    /* Logging in proves that the new PIN took effect, beyond the return code of C_SetPIN. */
    expect("C_Login with the new PIN", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR) "7654321", 7), CKR_OK);
    expect("C_SetPIN back", p11->C_SetPIN(rw, (CK_UTF8CHAR_PTR) "7654321", 7, (CK_UTF8CHAR_PTR)pin, pinLength), CKR_OK);
    expect("C_Logout", p11->C_Logout(session), CKR_OK);

    expect("C_CloseAllSessions of an unknown slot", p11->C_CloseAllSessions(999), CKR_SLOT_ID_INVALID);
    expect("C_CloseSession", p11->C_CloseSession(session), CKR_OK);
    expect("C_CloseSession twice", p11->C_CloseSession(session), CKR_SESSION_HANDLE_INVALID);
    /* Only rw is still open on the slot at this point, and the next case shows that its handle is
       gone. */
    expect("C_CloseAllSessions", p11->C_CloseAllSessions(slot), CKR_OK);
    expect("the read-write session is closed with them", p11->C_GetSessionInfo(rw, &sessionInfo), CKR_SESSION_HANDLE_INVALID);

    /* A forked child initialises the module afresh. */
    expect("C_OpenSession before the fork", p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session), CKR_OK);
    /* The child gets a copy of the output buffer. Emptying it here and leaving the child through
       _exit keeps lines from being printed twice. */
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        /* The child inherits the memory of an initialised module, yet must get CKR_OK and not
           CKR_CRYPTOKI_ALREADY_INITIALIZED. Results are gathered in bad because the child's
           failure count would not reach the parent. */
        int bad = p11->C_Initialize(NULL) != CKR_OK;
        CK_ULONG n = 0;
        bad |= p11->C_GetSlotList(CK_TRUE, NULL, &n) != CKR_OK || n != present;
        CK_SESSION_INFO parentSession;
        bad |= p11->C_GetSessionInfo(session, &parentSession) != CKR_SESSION_HANDLE_INVALID;
        bad |= p11->C_Finalize(NULL) != CKR_OK;
        _exit(bad);
    }
    /* If fork or waitpid fails, status keeps the value 1, which reads as an end by signal and not
       as an exit, so the case fails. */
    int status = 1;
    waitpid(child, &status, 0);
    expect_true("a forked child initialises afresh, without the parent's sessions", WIFEXITED(status) && WEXITSTATUS(status) == 0);
    /* The child called C_Finalize on its own copy, which must not close anything in the parent. */
    expect("the parent's session lives on", p11->C_GetSessionInfo(session, &sessionInfo), CKR_OK);

    /* Any non-null pointer is refused, and the module stays initialised, as the C_Finalize after
       it shows. */
    expect("C_Finalize with a reserved pointer", p11->C_Finalize(&args), CKR_ARGUMENTS_BAD);
    expect("C_Finalize", p11->C_Finalize(NULL), CKR_OK);
    expect("a session after C_Finalize", p11->C_GetSessionInfo(session, &sessionInfo), CKR_CRYPTOKI_NOT_INITIALIZED);
    expect("C_Initialize after C_Finalize", p11->C_Initialize(NULL), CKR_OK);
    /* Slot numbers must be the same after a restart of the module, so the key is looked up again
       by its serial and compared with the first result. */
    const CK_SLOT_ID again = slot_of(argv[2], &slotCount);
    expect_true("the key is in the same slot after a second C_Initialize", again == slot);
    expect("C_Finalize again", p11->C_Finalize(NULL), CKR_OK);
    /* Comes after the last call through p11, whose target is unloaded with the module. */
    dlclose(module);
    printf("%s\n", failures == 0 ? "argument handling: all cases passed" : "argument handling: cases failed");
    return failures == 0 ? 0 : 1;
}
