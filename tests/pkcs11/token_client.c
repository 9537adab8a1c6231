/* What a client of C_GetFunctionList sees of every token, printed so that two runs compare byte
 * for byte: the native module and the Windows one under Wine, on the same soft keys. For each
 * token: the slot and token information, the mechanisms, the objects with their attributes
 * (values by length and an FNV-1a checksum) before and after login, and a signature over a fixed
 * message with the token's first mechanism (RSA signatures in full; an SM2 signature, random by
 * nature, by its length). The module checks every signature before it returns it.
 *
 *   token_client MODULE PIN-FILE SERIAL...   (the PIN of each key, one a line, in SERIAL's order)
 *
 * Exits 1 when a call the listing needs fails.
 */
#include <p11-kit/pkcs11.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
static void* load_module(const char* path) { return (void*)LoadLibraryA(path); }
static void* find_entry(void* module, const char* name) { return (void*)GetProcAddress((HMODULE)module, name); }
static void free_module(void* module) { FreeLibrary((HMODULE)module); }
#else
#include <dlfcn.h>
static void* load_module(const char* path) { return dlopen(path, RTLD_NOW); }
static void* find_entry(void* module, const char* name) { return dlsym(module, name); }
static void free_module(void* module) { dlclose(module); }
#endif

static CK_FUNCTION_LIST_PTR p11;
static int failures = 0;

static void text(const char* name, const CK_UTF8CHAR* field, size_t size) {
    while (size > 0 && field[size - 1] == ' ') --size;
    printf("  %s: %.*s\n", name, (int)size, (const char*)field);
}

static unsigned long long fnv(const unsigned char* bytes, size_t length) {
    unsigned long long h = 1469598103934665603ULL;
    for (size_t i = 0; i < length; ++i) {
        h ^= bytes[i];
        h *= 1099511628211ULL;
    }
    return h;
}

static void hex(const unsigned char* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i) printf("%02x", bytes[i]);
}

static CK_RV call(const char* what, CK_RV rv) {
    if (rv != CKR_OK) {
        printf("  %s: 0x%lX\n", what, (unsigned long)rv);
        ++failures;
    }
    return rv;
}

static const CK_ATTRIBUTE_TYPE kShown[] = {CKA_CLASS,       CKA_TOKEN,      CKA_PRIVATE,       CKA_LABEL,
                                           CKA_APPLICATION, CKA_ID,         CKA_CERTIFICATE_TYPE, CKA_KEY_TYPE,
                                           CKA_SIGN,        CKA_SENSITIVE,  CKA_EXTRACTABLE,   CKA_SUBJECT,
                                           CKA_ISSUER,      CKA_SERIAL_NUMBER, CKA_MODULUS,    CKA_PUBLIC_EXPONENT,
                                           CKA_EC_PARAMS,   CKA_EC_POINT,   CKA_MODULUS_BITS,  CKA_VALUE};

static void show_object(CK_SESSION_HANDLE session, CK_OBJECT_HANDLE object, CK_ULONG index) {
    printf("  object %lu\n", (unsigned long)index);
    for (size_t i = 0; i < sizeof(kShown) / sizeof(kShown[0]); ++i) {
        CK_ATTRIBUTE a = {kShown[i], NULL, 0};
        CK_RV rv = p11->C_GetAttributeValue(session, object, &a, 1);
        if (rv != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) continue;
        unsigned char* value = (unsigned char*)malloc(a.ulValueLen + 1);
        a.pValue = value;
        if (p11->C_GetAttributeValue(session, object, &a, 1) == CKR_OK) {
            printf("    0x%lX:", (unsigned long)kShown[i]);
            if (a.ulValueLen == sizeof(CK_ULONG) && kShown[i] != CKA_LABEL && kShown[i] != CKA_APPLICATION &&
                kShown[i] != CKA_ID && kShown[i] != CKA_VALUE) {
                CK_ULONG number;
                memcpy(&number, value, sizeof(number));
                printf(" %lu\n", (unsigned long)number);
            } else if (kShown[i] == CKA_LABEL || kShown[i] == CKA_APPLICATION) {
                printf(" \"%.*s\"\n", (int)a.ulValueLen, (const char*)value);
            } else if (a.ulValueLen <= 24) {
                printf(" ");
                hex(value, a.ulValueLen);
                printf("\n");
            } else {
                printf(" %lu bytes, fnv %016llx\n", (unsigned long)a.ulValueLen, fnv(value, a.ulValueLen));
            }
        }
        free(value);
    }
}

static void show_objects(CK_SESSION_HANDLE session) {
    if (call("C_FindObjectsInit", p11->C_FindObjectsInit(session, NULL, 0)) != CKR_OK) return;
    CK_OBJECT_HANDLE objects[64];
    CK_ULONG count = 0;
    call("C_FindObjects", p11->C_FindObjects(session, objects, 64, &count));
    call("C_FindObjectsFinal", p11->C_FindObjectsFinal(session));
    printf("  %lu objects\n", (unsigned long)count);
    for (CK_ULONG i = 0; i < count; ++i) show_object(session, objects[i], i);
}

static void show_token(CK_SLOT_ID slot, const char* pin) {
    CK_SLOT_INFO slotInfo;
    CK_TOKEN_INFO info;
    printf("slot\n");
    if (call("C_GetSlotInfo", p11->C_GetSlotInfo(slot, &slotInfo)) != CKR_OK) return;
    text("description", slotInfo.slotDescription, sizeof(slotInfo.slotDescription));
    text("manufacturer", slotInfo.manufacturerID, sizeof(slotInfo.manufacturerID));
    printf("  flags: 0x%lX\n", (unsigned long)slotInfo.flags);
    if (call("C_GetTokenInfo", p11->C_GetTokenInfo(slot, &info)) != CKR_OK) return;
    text("label", info.label, sizeof(info.label));
    text("token manufacturer", info.manufacturerID, sizeof(info.manufacturerID));
    text("model", info.model, sizeof(info.model));
    text("serial", info.serialNumber, sizeof(info.serialNumber));
    printf("  token flags: 0x%lX\n", (unsigned long)info.flags);
    printf("  PIN length: %lu to %lu\n", (unsigned long)info.ulMinPinLen, (unsigned long)info.ulMaxPinLen);

    CK_MECHANISM_TYPE mechanisms[32];
    CK_ULONG count = 32;
    if (call("C_GetMechanismList", p11->C_GetMechanismList(slot, mechanisms, &count)) != CKR_OK) return;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_MECHANISM_INFO m;
        if (call("C_GetMechanismInfo", p11->C_GetMechanismInfo(slot, mechanisms[i], &m)) != CKR_OK) continue;
        printf("  mechanism 0x%lX: %lu to %lu bits, flags 0x%lX\n", (unsigned long)mechanisms[i], (unsigned long)m.ulMinKeySize,
               (unsigned long)m.ulMaxKeySize, (unsigned long)m.flags);
    }

    CK_SESSION_HANDLE session;
    if (call("C_OpenSession", p11->C_OpenSession(slot, CKF_SERIAL_SESSION, NULL, NULL, &session)) != CKR_OK) return;
    printf(" before login\n");
    show_objects(session);
    if (call("C_Login", p11->C_Login(session, CKU_USER, (CK_UTF8CHAR_PTR)pin, strlen(pin))) == CKR_OK) {
        printf(" after login\n");
        show_objects(session);
        CK_OBJECT_CLASS cls = CKO_PRIVATE_KEY;
        CK_ATTRIBUTE wanted = {CKA_CLASS, &cls, sizeof(cls)};
        CK_OBJECT_HANDLE key = 0;
        CK_ULONG found = 0;
        call("C_FindObjectsInit", p11->C_FindObjectsInit(session, &wanted, 1));
        call("C_FindObjects", p11->C_FindObjects(session, &key, 1, &found));
        call("C_FindObjectsFinal", p11->C_FindObjectsFinal(session));
        if (found == 1 && count > 0) {
            /* The token's last mechanism: SHA-512 with RSA, MD5 with RSA or SM2 with SM3. */
            CK_MECHANISM mechanism = {mechanisms[count - 1], NULL, 0};
            static const char kMessage[] = "PJ_DidoRedoDave PKCS#11: the same signature everywhere";
            unsigned char signature[1024];
            CK_ULONG length = sizeof(signature);
            if (call("C_SignInit", p11->C_SignInit(session, &mechanism, key)) == CKR_OK &&
                call("C_Sign", p11->C_Sign(session, (CK_BYTE_PTR)kMessage, strlen(kMessage), signature, &length)) == CKR_OK) {
                printf("  signature 0x%lX: %lu bytes", (unsigned long)mechanism.mechanism, (unsigned long)length);
                if (mechanism.mechanism < CKM_VENDOR_DEFINED) {
                    printf(" ");
                    hex(signature, length);
                }
                printf("\n");
            }
        }
        call("C_Logout", p11->C_Logout(session));
    }
    call("C_CloseSession", p11->C_CloseSession(session));
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: token_client MODULE PIN-FILE SERIAL...\n");
        return 2;
    }
    void* module = load_module(argv[1]);
    if (module == NULL) {
        fprintf(stderr, "token_client: %s does not load\n", argv[1]);
        return 2;
    }
    CK_C_GetFunctionList get = (CK_C_GetFunctionList)find_entry(module, "C_GetFunctionList");
    if (get == NULL || get(&p11) != CKR_OK) return 2;
    FILE* pins = fopen(argv[2], "r");
    if (pins == NULL) return 2;
    if (call("C_Initialize", p11->C_Initialize(NULL)) != CKR_OK) return 1;
    CK_INFO info;
    if (call("C_GetInfo", p11->C_GetInfo(&info)) == CKR_OK) {
        printf("cryptoki %u.%u\n", info.cryptokiVersion.major, info.cryptokiVersion.minor);
        text("module manufacturer", info.manufacturerID, sizeof(info.manufacturerID));
        text("module", info.libraryDescription, sizeof(info.libraryDescription));
    }
    CK_SLOT_ID slots[16];
    CK_ULONG count = 16;
    call("C_GetSlotList", p11->C_GetSlotList(CK_TRUE, slots, &count));
    printf("%lu tokens\n", (unsigned long)count);
    for (int k = 3; k < argc; ++k) {
        char pin[64] = "";
        if (fgets(pin, sizeof(pin), pins) == NULL) return 2;
        pin[strcspn(pin, "\r\n")] = '\0';
        CK_SLOT_ID slot = 0;
        for (CK_ULONG i = 0; i < count && slot == 0; ++i) {
            CK_TOKEN_INFO t;
            if (p11->C_GetTokenInfo(slots[i], &t) != CKR_OK) continue;
            size_t n = sizeof(t.serialNumber);
            while (n > 0 && t.serialNumber[n - 1] == ' ') --n;
            if (n == strlen(argv[k]) && memcmp(t.serialNumber, argv[k], n) == 0) slot = slots[i];
        }
        if (slot == 0) {
            printf("no token %s\n", argv[k]);
            ++failures;
            continue;
        }
        show_token(slot, pin);
        memset(pin, 0, sizeof(pin));
    }
    fclose(pins);
    call("C_Finalize", p11->C_Finalize(NULL));
    free_module(module);
    return failures == 0 ? 0 : 1;
}
