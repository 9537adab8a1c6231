// The record behind a session handle: the key family and the operator chosen for the session.
#pragma once

#include <cstdint>

#include "token/SecretBuffer.h"
#include "token/UsbKeyBase.h"

namespace pj::api {

// Key family of a session's operator, derived from its provider name. Every branch on the kind
// knows only SkfApp and HaiTai; any other value takes the provider-key branch.
enum ProviderKind : std::int32_t {
    kUnmatched = 0,
    kHuada = 3,
    kSkfApp = 5,
    kHaiTai = 6,
};

struct SessionContext {
    std::int32_t providerKind = kUnmatched;
    token::CUsbKeyBase* keyOperator = nullptr;  // belongs to the registry
    // The PIN the key last accepted on this session; wiped when the record is released.
    token::SecretText<64> pin;
};

// Provider names, compared over each literal's own length.
constexpr char kHuadaProviderName[] = "CIDC Cryptographic Service Provider For CFCA v1.0";
constexpr char kSkfAppProviderName[] = "HSIC SKF CSP For HD Provider";
constexpr char kHaiTaiProviderName[] = "HaiTai Cryptographic Service Provider 30686";

// The kind a provider name stands for; a name that merely begins with a literal matches it.
ProviderKind ProviderKindFromName(const char* providerName);

}  // namespace pj::api
