// What a session and its operator share: the key family of the session's operator, named by its
// provider name, and the record behind a session handle.
#pragma once

#include <cstdint>
#include <string>

#include "token/ResultCodes.h"
#include "token/SecretBuffer.h"
#include "token/UsbKeyBase.h"

namespace pj::token {

// Key family of a session's operator, derived from its provider name. Every branch on the kind
// knows only SkfApp and HaiTai; any other value takes the provider-key branch.
enum ProviderKind : std::int32_t {
    kUnmatched = 0,
    kHuada = 3,
    kSkfApp = 5,
    kHaiTai = 6,
};

// Provider names, compared over each literal's own length. The operators answer GetProviderName
// with these.
constexpr char kHuadaProviderName[] = "CIDC Cryptographic Service Provider For CFCA v1.0";
constexpr char kSkfAppProviderName[] = "HSIC SKF CSP For HD Provider";
constexpr char kHaiTaiProviderName[] = "HaiTai Cryptographic Service Provider 30686";

// The kind a provider name stands for; a name that merely begins with a literal matches it.
ProviderKind ProviderKindFromName(const char* providerName);

// Kinds 5 and 6 are the SKF family; every other kind is served as a provider key.
inline bool IsSkfKind(std::int32_t kind) { return kind == kSkfApp || kind == kHaiTai; }

struct SessionContext {
    std::int32_t providerKind = kUnmatched;
    CUsbKeyBase* keyOperator = nullptr;  // belongs to the registry
    // The PIN the key last accepted on this session; wiped when the record is released.
    SecretText<kRememberedPinCapacity> pin;
    // The serial of the key that accepted it: the PIN is presented to no other key.
    std::string pinKeySerial;
    // For each seal number, the picture length the last size query of this session reported
    // (0: none made). The caller sized its buffer by it; a read never copies more.
    std::uint32_t queriedPictureLength[kSealSlotCount] = {};
};

}  // namespace pj::token
