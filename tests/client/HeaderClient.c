/*
 * A C client built against the public header alone and linked the way integrators link: the
 * shared library natively, the import library on Windows. Without a key plugged in it checks
 * the answers every export gives without a session, and that opening one fails cleanly.
 */
#include "PJ_DidoRedoDave.h"

#include <stdio.h>
#include <string.h>

/* One byte, as the exports return it. */
typedef char pj_bool_is_one_byte[sizeof(PJ_BOOL) == 1 ? 1 : -1];

#if PJ_DIDOREDODAVE_VERSION_MAJOR != PJ_EXPECTED_VERSION_MAJOR || \
    PJ_DIDOREDODAVE_VERSION_MINOR != PJ_EXPECTED_VERSION_MINOR || \
    PJ_DIDOREDODAVE_VERSION_PATCH != PJ_EXPECTED_VERSION_PATCH
#error "the header's version is not the project's"
#endif

static int failures = 0;

#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

static int all_bytes(const unsigned char* bytes, size_t size, unsigned char value) {
    size_t i;
    for (i = 0; i < size; ++i) {
        if (bytes[i] != value) return 0;
    }
    return 1;
}

/* A handle the library never issued answers as none; NULL is one of them. */
static void check_without_session(PJ_SESSION handle) {
    unsigned char buffer[64];
    char serial[64];
    int32_t length = 77;
    uint32_t capacity = 77;
    static const unsigned char data[3] = {1, 2, 3};

    memset(buffer, 0xAB, sizeof buffer);
    memset(serial, 0x5A, sizeof serial);

    CloseSession(handle);
    PJ_CloseSession(handle);
    ZR_CloseSession(handle);

    CHECK(GetSealCount(handle) == -1);
    CHECK(PJ_GetSealCount(handle) == -1);
    CHECK(ZR_GetSealCount(handle) == -1);

    CHECK(GetSealInfo(handle, 1, PJ_SEAL_INFO_RECORD, buffer, &length) == 0);
    CHECK(PJ_GetSealInfo(handle, 1, PJ_SEAL_PICTURE, buffer, &length) == 0);
    CHECK(ZR_GetSealInfo(handle, 1, PJ_SEAL_INFO_RECORD, NULL, &length) == 0);
    CHECK(length == 77);

    CHECK(GetSerial(handle, serial, &length) == 0);
    CHECK(PJ_GetSerial(handle, serial, &length) == 0);
    CHECK(ZR_GetSerial(handle, NULL, &length) == 0);
    CHECK(length == 77);

    CHECK(VerifyUserPin(handle, "000000") == 0);
    CHECK(PJ_VerifyUserPin(handle, "000000") == 0);
    CHECK(ZR_VerifyUserPin(handle, "000000") == 0);

    CHECK(GetSignCert(handle, buffer, &capacity) == 0);
    CHECK(capacity == 77);
    capacity = sizeof buffer;
    CHECK(RawSignData(handle, data, sizeof data, buffer, &capacity) == 0);
    CHECK(capacity == sizeof buffer);

    CHECK(all_bytes(buffer, sizeof buffer, 0xAB));
    CHECK(all_bytes((const unsigned char*)serial, sizeof serial, 0x5A));
}

int main(void) {
    int never_issued = 0;
    PJ_SESSION handle;
    PJ_SESSION const untouched = (PJ_SESSION)&never_issued;

    check_without_session(NULL);
    check_without_session((PJ_SESSION)&never_issued);

    /* No supported key here: every entry fails and leaves the handle variable as it was. */
    handle = untouched;
    CHECK(InitialSession(&handle) == 0);
    CHECK(handle == untouched);
    CHECK(PJ_InitialSession(&handle) == 0);
    CHECK(handle == untouched);
    CHECK(ZR_InitialSession(&handle) == 0);
    CHECK(handle == untouched);
    CHECK(InitialSession(NULL) == 0);

    if (failures != 0) {
        fprintf(stderr, "%d check(s) failed\n", failures);
        return 1;
    }
    printf("header client: every export answered as its header says\n");
    return 0;
}
