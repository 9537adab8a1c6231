/* A client of the module's vendor SM2 mechanisms: loads the module, finds the token by its
 * serial, logs in with the PIN from a file, finds the SM2 private key by the vendor key type
 * and signs a file with CKM_PJ_SM2_SM3, single-part or in parts, writing r then s. With
 * --digest the file is a 32-byte e, signed with CKM_PJ_SM2 (after checking that one byte less
 * is refused with CKR_DATA_LEN_RANGE).
 *
 *   sm2_client MODULE SERIAL PIN-FILE IN OUT [--parts | --digest]
 */
#include <dlfcn.h>
#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "PJ_DidoRedoDave_pkcs11.h"

static int fail(const char* what, CK_RV rv) {
    fprintf(stderr, "sm2_client: %s: 0x%08lX\n", what, (unsigned long)rv);
    return 1;
}

static unsigned char* read_file(const char* path, size_t* length) {
    FILE* f = fopen(path, "rb");
    if (f == NULL) return NULL;
    unsigned char* data = malloc(1 << 20);
    *length = fread(data, 1, 1 << 20, f);
    fclose(f);
    return data;
}

int main(int argc, char** argv) {
    if (argc < 6) {
        fprintf(stderr, "usage: sm2_client MODULE SERIAL PIN-FILE IN OUT [--parts | --digest]\n");
        return 2;
    }
    const int parts = argc > 6 && strcmp(argv[6], "--parts") == 0;
    const int digest = argc > 6 && strcmp(argv[6], "--digest") == 0;
    void* module = dlopen(argv[1], RTLD_NOW);
    if (module == NULL) return fail(dlerror(), 0);
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)dlsym(module, "C_GetFunctionList");
    CK_FUNCTION_LIST_PTR p11 = NULL;
    CK_RV rv;
    if (get == NULL || (rv = get(&p11)) != CKR_OK) return fail("C_GetFunctionList", 0);
    CK_C_INITIALIZE_ARGS init = {0};
    init.flags = CKF_OS_LOCKING_OK;
    if ((rv = p11->C_Initialize(&init)) != CKR_OK) return fail("C_Initialize", rv);

    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    if ((rv = p11->C_GetSlotList(CK_TRUE, slots, &count)) != CKR_OK) return fail("C_GetSlotList", rv);
    CK_SLOT_ID slot = 0;
    int found = 0;
    for (CK_ULONG i = 0; i < count && !found; ++i) {
        CK_TOKEN_INFO info;
        if (p11->C_GetTokenInfo(slots[i], &info) != CKR_OK) continue;
        size_t n = sizeof(info.serialNumber);
        while (n > 0 && info.serialNumber[n - 1] == ' ') --n;
        if (n == strlen(argv[2]) && memcmp(info.serialNumber, argv[2], n) == 0) {
            slot = slots[i];
            found = 1;
        }
    }
    if (!found) return fail("no token with that serial", 0);

    CK_SESSION_HANDLE session;
    if ((rv = p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session)) != CKR_OK) return fail("C_OpenSession", rv);
    size_t pinLength = 0;
    unsigned char* pin = read_file(argv[3], &pinLength);
    if (pin == NULL) return fail("the PIN file", 0);
    while (pinLength > 0 && (pin[pinLength - 1] == '\n' || pin[pinLength - 1] == '\r')) --pinLength;
    rv = p11->C_Login(session, CKU_USER, pin, pinLength);
    memset(pin, 0, pinLength);
    free(pin);
    if (rv != CKR_OK) return fail("C_Login", rv);

    CK_OBJECT_CLASS keyClass = CKO_PRIVATE_KEY;
    CK_KEY_TYPE keyType = CKK_PJ_SM2;
    CK_ATTRIBUTE wanted[] = {{CKA_CLASS, &keyClass, sizeof(keyClass)}, {CKA_KEY_TYPE, &keyType, sizeof(keyType)}};
    CK_OBJECT_HANDLE key;
    CK_ULONG keys = 0;
    if ((rv = p11->C_FindObjectsInit(session, wanted, 2)) != CKR_OK) return fail("C_FindObjectsInit", rv);
    if ((rv = p11->C_FindObjects(session, &key, 1, &keys)) != CKR_OK || keys != 1) return fail("no SM2 private key", rv);
    p11->C_FindObjectsFinal(session);

    size_t dataLength = 0;
    unsigned char* data = read_file(argv[4], &dataLength);
    if (data == NULL) return fail("the input file", 0);
    CK_MECHANISM mechanism = {digest ? CKM_PJ_SM2 : CKM_PJ_SM2_SM3, NULL, 0};
    unsigned char signature[256];
    CK_ULONG signatureLength = 0;
    if (digest) {
        if (dataLength < 1) return fail("no digest", 0);
        if ((rv = p11->C_SignInit(session, &mechanism, key)) != CKR_OK) return fail("C_SignInit", rv);
        signatureLength = sizeof(signature);
        rv = p11->C_Sign(session, data, dataLength - 1, signature, &signatureLength);
        if (rv != CKR_DATA_LEN_RANGE) return fail("a digest a byte short is not refused with CKR_DATA_LEN_RANGE", rv);
        signatureLength = 0;
    }
    if ((rv = p11->C_SignInit(session, &mechanism, key)) != CKR_OK) return fail("C_SignInit", rv);
    if (parts) {
        const size_t half = dataLength / 2;
        if ((rv = p11->C_SignUpdate(session, data, half)) != CKR_OK) return fail("C_SignUpdate", rv);
        if ((rv = p11->C_SignUpdate(session, data + half, dataLength - half)) != CKR_OK) return fail("C_SignUpdate", rv);
        if ((rv = p11->C_SignFinal(session, NULL, &signatureLength)) != CKR_OK) return fail("C_SignFinal (size)", rv);
        if ((rv = p11->C_SignFinal(session, signature, &signatureLength)) != CKR_OK) return fail("C_SignFinal", rv);
    } else {
        if ((rv = p11->C_Sign(session, data, dataLength, NULL, &signatureLength)) != CKR_OK) return fail("C_Sign (size)", rv);
        if (signatureLength != 64) return fail("the signature length is not 64", signatureLength);
        if ((rv = p11->C_Sign(session, data, dataLength, signature, &signatureLength)) != CKR_OK) return fail("C_Sign", rv);
    }
    free(data);
    FILE* out = fopen(argv[5], "wb");
    if (out == NULL || fwrite(signature, 1, signatureLength, out) != signatureLength) return fail("the output file", 0);
    fclose(out);
    p11->C_Logout(session);
    p11->C_CloseSession(session);
    if ((rv = p11->C_Finalize(NULL)) != CKR_OK) return fail("C_Finalize", rv);
    dlclose(module);
    return 0;
}
