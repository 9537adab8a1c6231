#include "store/Pin.h"

#include "crypto/Hash.h"

namespace softkey::store {

namespace {
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kHashSize = 32;
}  // namespace

bool MakePin(std::string_view pin, std::uint32_t maxRetries, PinRecord& out) {
    out.salt = RandomBytes(kSaltSize);
    out.iterations = kPinIterations;
    out.maxRetries = maxRetries;
    out.retriesLeft = maxRetries;
    return Pbkdf2Sha256(pin, out.salt, out.iterations, kHashSize, out.hash);
}

bool PinMatches(const PinRecord& record, std::string_view pin) {
    if (record.hash.size() != kHashSize || record.iterations == 0) return false;
    Bytes candidate;
    if (!Pbkdf2Sha256(pin, record.salt, record.iterations, kHashSize, candidate)) return false;
    unsigned diff = 0;
    for (std::size_t i = 0; i < kHashSize; ++i) diff |= static_cast<unsigned>(candidate[i] ^ record.hash[i]);
    Wipe(candidate);
    return diff == 0;
}

void WritePin(Conf& conf, const std::string& prefix, const PinRecord& record) {
    conf.Set(prefix + ".salt", ToHex(record.salt));
    conf.Set(prefix + ".hash", ToHex(record.hash));
    conf.SetNumber(prefix + ".iterations", record.iterations);
    conf.SetNumber(prefix + ".max_retries", record.maxRetries);
    conf.SetNumber(prefix + ".retries_left", record.retriesLeft);
}

bool ReadPin(const Conf& conf, const std::string& prefix, PinRecord& record) {
    auto salt = conf.Get(prefix + ".salt");
    auto hash = conf.Get(prefix + ".hash");
    auto iterations = conf.Number(prefix + ".iterations");
    auto maxRetries = conf.Number(prefix + ".max_retries");
    auto left = conf.Number(prefix + ".retries_left");
    if (!salt || !hash || !iterations || !maxRetries || !left) return false;
    if (!FromHex(*salt, record.salt) || !FromHex(*hash, record.hash)) return false;
    if (*iterations == 0 || *iterations > kMaxPinIterations || *maxRetries > kMaxPinRetries) return false;
    record.iterations = static_cast<std::uint32_t>(*iterations);
    record.maxRetries = static_cast<std::uint32_t>(*maxRetries);
    record.retriesLeft = static_cast<std::uint32_t>(*left > *maxRetries ? *maxRetries : *left);
    return true;
}

}  // namespace softkey::store
