// A certificate as a driver exports it: the walk to its subject public key, and the RSA numbers
// or the SM2 point in it. Whatever is found lies inside the input.

#include "fuzz/FuzzInput.h"
#include "platform/SubjectPublicKey.h"

using namespace pj::platform;

namespace {

bool Inside(const DerSpan& span, const std::uint8_t* data, std::size_t size) {
    if (span.length == 0) return true;
    if (span.bytes < data || span.length > size) return false;
    return span.bytes - data <= static_cast<std::ptrdiff_t>(size - span.length);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SubjectPublicKey key;
    if (!FindSubjectPublicKey(data, size, &key)) return 0;
    PJ_FUZZ_CHECK(key.algorithm.length != 0);
    PJ_FUZZ_CHECK(Inside(key.algorithm, data, size));
    PJ_FUZZ_CHECK(Inside(key.parameters, data, size));
    PJ_FUZZ_CHECK(Inside(key.key, data, size));
    (void)KindOf(key);
    RsaPublicNumbers numbers;
    if (ReadRsaPublicKey(key.key, &numbers)) {
        PJ_FUZZ_CHECK(numbers.modulus.length != 0 && numbers.modulus.bytes[0] != 0);
        PJ_FUZZ_CHECK(numbers.exponent.length != 0 && numbers.exponent.bytes[0] != 0);
        PJ_FUZZ_CHECK(Inside(numbers.modulus, data, size));
        PJ_FUZZ_CHECK(Inside(numbers.exponent, data, size));
    }
    if (IsSm2Point(key.key)) PJ_FUZZ_CHECK(key.key.length == kSm2PointLength);
    return 0;
}
