// Drives the product as a client does without a key, for dbgcapture to record its debug output:
// every entry with a null handle, every InitialSession (which builds the registry), then every
// entry with a null handle once more. Exit code 0 when every result was the expected one; the
// lines themselves are judged against tests/wine/expected/ by the CTest step.
#include <cstdint>
#include <cstdio>

#include "WineTestSupport.h"

namespace {

using SealInfoFn = unsigned char(__stdcall*)(void*, std::int32_t, std::int32_t, unsigned char*, std::int32_t*);
using SerialFn = unsigned char(__stdcall*)(void*, char*, std::int32_t*);
using PinFn = unsigned char(__stdcall*)(void*, const char*);
using CertFn = unsigned char(__stdcall*)(void*, unsigned char*, std::uint32_t*);
using SignFn = unsigned char(__stdcall*)(void*, const unsigned char*, std::uint32_t, unsigned char*, std::uint32_t*);
using CountFn = std::int32_t(__stdcall*)(void*);
using CloseFn = void(__stdcall*)(void*);
using InitBoolFn = unsigned char(__stdcall*)(void**);
using InitIntFn = std::int32_t(__stdcall*)(void**);

HMODULE g_product = nullptr;
int g_failures = 0;

template <typename Fn>
Fn Get(const char* name) {
    Fn fn = pj::wine::Entry<Fn>(g_product, name);
    if (fn == nullptr) {
        std::fprintf(stderr, "missing entry %s\n", name);
        std::fflush(stderr);
        ExitProcess(3);
    }
    return fn;
}

void Expect(bool ok, const char* name, const char* what) {
    if (ok) return;
    ++g_failures;
    std::fprintf(stderr, "%s: %s\n", name, what);
}

// In ordinal order, so the expected lines read like the export table.
void NullHandleCalls() {
    unsigned char buffer[64] = {};
    char text[64] = {};
    std::int32_t length = 0;
    std::uint32_t capacity = sizeof(buffer);
    const unsigned char data[4] = {1, 2, 3, 4};
    const auto close = [](const char* name) { Get<CloseFn>(name)(nullptr); };
    const auto count = [](const char* name) { Expect(Get<CountFn>(name)(nullptr) == -1, name, "not -1"); };
    const auto sealInfo = [&](const char* name) {
        Expect(Get<SealInfoFn>(name)(nullptr, 1, 0, buffer, &length) == 0, name, "not 0");
    };
    const auto serial = [&](const char* name) {
        Expect(Get<SerialFn>(name)(nullptr, text, &length) == 0, name, "not 0");
    };
    const auto pin = [](const char* name) { Expect(Get<PinFn>(name)(nullptr, "123456") == 0, name, "not 0"); };

    close("CloseSession");
    count("GetSealCount");
    sealInfo("GetSealInfo");
    serial("GetSerial");
    Expect(Get<CertFn>("GetSignCert")(nullptr, buffer, &capacity) == 0, "GetSignCert", "not 0");
    close("PJ_CloseSession");
    count("PJ_GetSealCount");
    sealInfo("PJ_GetSealInfo");
    serial("PJ_GetSerial");
    pin("PJ_VerifyUserPin");
    Expect(Get<SignFn>("RawSignData")(nullptr, data, sizeof(data), buffer, &capacity) == 0, "RawSignData", "not 0");
    pin("VerifyUserPin");
    close("ZR_CloseSession");
    count("ZR_GetSealCount");
    sealInfo("ZR_GetSealInfo");
    serial("ZR_GetSerial");
    pin("ZR_VerifyUserPin");
}

void InitialSessionsWithoutKey() {
    void* const sentinel = reinterpret_cast<void*>(0x5EA15EA1u);
    void* handle = sentinel;
    Expect(Get<InitBoolFn>("InitialSession")(&handle) == 0, "InitialSession", "succeeded without a key");
    Expect(Get<InitIntFn>("PJ_InitialSession")(&handle) == 0, "PJ_InitialSession", "succeeded without a key");
    Expect(Get<InitBoolFn>("ZR_InitialSession")(&handle) == 0, "ZR_InitialSession", "succeeded without a key");
    Expect(handle == sentinel, "InitialSession", "wrote the handle variable");
}

}  // namespace

int main() {
    g_product = pj::wine::LoadBeside(pj::wine::kProductFile);
    if (g_product == nullptr) {
        std::fprintf(stderr, "cannot load %s (error %lu)\n", pj::wine::kProductFile, GetLastError());
        return 2;
    }
    NullHandleCalls();
    InitialSessionsWithoutKey();
    NullHandleCalls();
    return g_failures == 0 ? 0 : 1;
}
