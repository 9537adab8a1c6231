// The platform rule over a unit id field as the key holds it, and the GBK cut over any text.

#include "token/AcceptedPlatforms.h"
#include "fuzz/FuzzInput.h"

using namespace pj::token;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pj::fuzz::FuzzInput in(data, size);
    const std::size_t limit = in.Byte();
    const std::size_t fieldSize = in.Byte();
    const std::vector<char> rest = in.Rest();
    // The field exactly as large as the input, so a read past it is a fault the sanitizer sees.
    const std::size_t field = fieldSize < rest.size() ? fieldSize : rest.size();
    const std::string name = PlatformNameFromUnitId(rest.data(), field);
    PJ_FUZZ_CHECK(name.size() <= kUnitIdLength && name.size() <= field);
    (void)IsAcceptedPlatform(name);

    const std::string text(rest.begin(), rest.end());
    const std::size_t cut = WholeGbkCharactersWithin(text, limit);
    PJ_FUZZ_CHECK(cut <= text.size());
    PJ_FUZZ_CHECK(cut <= limit);
    return 0;
}
