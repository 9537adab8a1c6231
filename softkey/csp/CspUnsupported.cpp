// The entries of the provider interface the soft provider does not serve. They are exported all
// the same (advapi32 loads no provider without all 25) and answer ERROR_CALL_NOT_IMPLEMENTED.
#include "csp/CspCall.h"

using namespace softkey;
using namespace softkey::csp;
using namespace pj::platform::cryptoapi;

namespace {

ProviderBool NotServed(const char* fn, CryptProv hProv) {
    return Answer([&] {
        CspCall call(fn);
        call.Handle("prov", AsHandle(hProv));
        return call.Run([]() -> std::uint32_t { return ERROR_CALL_NOT_IMPLEMENTED; });
    });
}

}  // namespace

ProviderBool PJ_STDCALL CPGenKey(CryptProv hProv, AlgId, std::uint32_t, CryptKey*) {
    return NotServed("CPGenKey", hProv);
}
ProviderBool PJ_STDCALL CPDeriveKey(CryptProv hProv, AlgId, CryptHash, std::uint32_t, CryptKey*) {
    return NotServed("CPDeriveKey", hProv);
}
ProviderBool PJ_STDCALL CPSetKeyParam(CryptProv hProv, CryptKey, std::uint32_t, const unsigned char*, std::uint32_t) {
    return NotServed("CPSetKeyParam", hProv);
}
ProviderBool PJ_STDCALL CPEncrypt(CryptProv hProv, CryptKey, CryptHash, ProviderBool, std::uint32_t, unsigned char*,
                                  std::uint32_t*, std::uint32_t) {
    return NotServed("CPEncrypt", hProv);
}
ProviderBool PJ_STDCALL CPDecrypt(CryptProv hProv, CryptKey, CryptHash, ProviderBool, std::uint32_t, unsigned char*,
                                  std::uint32_t*) {
    return NotServed("CPDecrypt", hProv);
}
ProviderBool PJ_STDCALL CPHashSessionKey(CryptProv hProv, CryptHash, CryptKey, std::uint32_t) {
    return NotServed("CPHashSessionKey", hProv);
}
ProviderBool PJ_STDCALL CPGenRandom(CryptProv hProv, std::uint32_t, unsigned char*) {
    return NotServed("CPGenRandom", hProv);
}
ProviderBool PJ_STDCALL CPSetHashParam(CryptProv hProv, CryptHash, std::uint32_t, const unsigned char*,
                                       std::uint32_t) {
    return NotServed("CPSetHashParam", hProv);
}
ProviderBool PJ_STDCALL CPDuplicateKey(CryptProv hUID, CryptKey, std::uint32_t*, std::uint32_t, CryptKey*) {
    return NotServed("CPDuplicateKey", hUID);
}
ProviderBool PJ_STDCALL CPDuplicateHash(CryptProv hUID, CryptHash, std::uint32_t*, std::uint32_t, CryptHash*) {
    return NotServed("CPDuplicateHash", hUID);
}
