// Contexts: acquiring one on the served key (on a container, on the key's first container, or for
// verification only), the container enumeration, and the signature PIN.
//
// PP_ENUMCONTAINERS, with CRYPT_FIRST (back to the first name) or CRYPT_NEXT (0 counts as
// CRYPT_NEXT): a null buffer asks the size, which is the length of the longest name with its NUL,
// so one buffer serves the whole walk; a buffer shorter than the next name fails with
// ERROR_MORE_DATA and the length it needs, and the position stays; a name delivered moves on; past
// the last name ERROR_NO_MORE_ITEMS. A context of a key without containers answers
// ERROR_NO_MORE_ITEMS at once.
//
// PP_SIGNATURE_PIN: the key's user PIN, tried against the same retry counter as the Huada
// driver's HSVerifyUserPin. Right, the context may sign; wrong (SCARD_W_WRONG_CHV), locked
// (SCARD_W_CHV_BLOCKED) or empty or over 64 bytes (SCARD_E_INVALID_CHV, no try spent), it may not
// (any earlier right PIN on it no longer counts). The call log shows the PIN as ***.
#include <algorithm>
#include <memory>

#include "control/Control.h"
#include "csp/CspCall.h"
#include "csp/Token.h"

using namespace softkey;
using namespace softkey::csp;
using namespace pj::platform::cryptoapi;

namespace {

constexpr char kOwnName[] = "SoftKey Cryptographic Service Provider";
constexpr std::uint32_t kAcceptedFlags = CRYPT_VERIFYCONTEXT | CRYPT_SILENT;

std::uint32_t EnumContainers(ContextObj& context, unsigned char* data, std::uint32_t* length, std::uint32_t flags) {
    if (length == nullptr) return ERROR_INVALID_PARAMETER;
    if ((flags & ~(CRYPT_FIRST | CRYPT_NEXT)) != 0) return NTE_BAD_FLAGS;
    if ((flags & CRYPT_FIRST) != 0) context.nextContainer = 0;
    const std::vector<store::ContainerRecord> containers = Containers(context);
    if (data == nullptr) {
        if (context.nextContainer >= containers.size()) return ERROR_NO_MORE_ITEMS;
        std::size_t longest = 0;
        for (const store::ContainerRecord& c : containers) longest = std::max(longest, c.name.size());
        *length = static_cast<std::uint32_t>(longest + 1);
        return 0;
    }
    if (context.nextContainer >= containers.size()) return ERROR_NO_MORE_ITEMS;
    const std::string& name = containers[context.nextContainer].name;
    if (std::uint32_t rc = Deliver(name.c_str(), static_cast<std::uint32_t>(name.size() + 1), data, length)) return rc;
    ++context.nextContainer;
    return 0;
}

std::uint32_t GiveSignaturePin(ContextObj& context, const unsigned char* data) {
    context.pinVerified = false;
    if (data == nullptr) return ERROR_INVALID_PARAMETER;
    switch (store::FileKeyStore(context.root).TryUserPin(context.key, reinterpret_cast<const char*>(data))) {
        case store::PinTry::Ok:
            context.pinVerified = true;
            return 0;
        case store::PinTry::Incorrect: return SCARD_W_WRONG_CHV;
        case store::PinTry::Locked: return SCARD_W_CHV_BLOCKED;
        case store::PinTry::BadLength: return SCARD_E_INVALID_CHV;
        case store::PinTry::NoKey: return SCARD_W_REMOVED_CARD;
        case store::PinTry::StoreError: break;
    }
    return NTE_FAIL;
}

}  // namespace

ProviderBool PJ_STDCALL CPAcquireContext(CryptProv* phProv, const char* szContainer, std::uint32_t dwFlags,
                                         VTableProvStruc* pVTable) {
    return Answer([&] {
        CspCall call("CPAcquireContext");
        call.Buf("phProv", phProv).Str("container", szContainer).Hex("flags", dwFlags);
        KeepProviderLoaded();
        return call.Run([&]() -> std::uint32_t {
            if (phProv == nullptr) return ERROR_INVALID_PARAMETER;
            *phProv = 0;
            // Key sets are made by provisioning (the softkey command), never through the provider.
            if ((dwFlags & ~kAcceptedFlags) != 0) return NTE_BAD_FLAGS;
            const bool verify = (dwFlags & CRYPT_VERIFYCONTEXT) != 0;
            const std::string container = szContainer != nullptr ? szContainer : "";
            if (verify && !container.empty()) return NTE_BAD_FLAGS;
            const std::string root = control::Control::Get().StorePath();
            unsigned key = 0;
            if (std::uint32_t rc = FindServedKey(root, key)) return rc;
            if (!container.empty()) {
                store::ContainerRecord record;
                if (store::FileKeyStore(root).Containers(key).Load(container, record) != store::Status::Ok) {
                    return NTE_BAD_KEYSET;
                }
            }
            const std::string name =
                pVTable != nullptr && pVTable->pszProvName != nullptr ? pVTable->pszProvName : kOwnName;
            ContextObj* context =
                control::HandleTable::Get().Add(std::make_unique<ContextObj>(root, key, container, verify, name));
            *phProv = reinterpret_cast<CryptProv>(context);
            return 0;
        });
    });
}

// The context goes whatever the flags say (which must be 0): its handle is no longer valid.
ProviderBool PJ_STDCALL CPReleaseContext(CryptProv hProv, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPReleaseContext");
        call.Handle("prov", AsHandle(hProv)).Hex("flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            control::HandleTable::Get().Close(context);
            return dwFlags == 0 ? 0 : NTE_BAD_FLAGS;
        });
    });
}

ProviderBool PJ_STDCALL CPGetProvParam(CryptProv hProv, std::uint32_t dwParam, unsigned char* pbData,
                                       std::uint32_t* pdwDataLen, std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPGetProvParam");
        call.Handle("prov", AsHandle(hProv)).Hex("param", dwParam).Buf("data", pbData).Len("len", pdwDataLen).Hex("flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            if (std::uint32_t rc = CheckKey(*context)) return rc;
            switch (dwParam) {
                case PP_ENUMCONTAINERS: return EnumContainers(*context, pbData, pdwDataLen, dwFlags);
                case PP_NAME:
                    return Deliver(context->providerName.c_str(),
                                   static_cast<std::uint32_t>(context->providerName.size() + 1), pbData, pdwDataLen);
                case PP_CONTAINER: {
                    store::ContainerRecord record;
                    if (std::uint32_t rc = ContextContainer(*context, record)) return rc;
                    return Deliver(record.name.c_str(), static_cast<std::uint32_t>(record.name.size() + 1), pbData,
                                   pdwDataLen);
                }
                case PP_PROVTYPE: {
                    const std::uint32_t type = PROV_RSA_FULL;
                    return Deliver(&type, sizeof(type), pbData, pdwDataLen);
                }
                default: return NTE_BAD_TYPE;
            }
        });
    });
}

ProviderBool PJ_STDCALL CPSetProvParam(CryptProv hProv, std::uint32_t dwParam, const unsigned char* pbData,
                                       std::uint32_t dwFlags) {
    return Answer([&] {
        CspCall call("CPSetProvParam");
        call.Handle("prov", AsHandle(hProv)).Hex("param", dwParam);
        // Whatever the parameter, its data is never written to the log: it may be a PIN.
        call.Secret("data", reinterpret_cast<const char*>(pbData)).Hex("flags", dwFlags);
        return call.Run([&]() -> std::uint32_t {
            ContextObj* context = nullptr;
            if (std::uint32_t rc = FindContext(hProv, context)) return rc;
            if (std::uint32_t rc = CheckKey(*context)) return rc;
            if (dwParam != PP_SIGNATURE_PIN) return NTE_BAD_TYPE;
            if (dwFlags != 0) return NTE_BAD_FLAGS;
            if (context->verifyOnly) return NTE_BAD_KEYSET;
            return GiveSignaturePin(*context, pbData);
        });
    });
}
