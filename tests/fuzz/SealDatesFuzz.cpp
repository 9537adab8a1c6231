// The Huada date normalisation over any field a key holds, and the comparisons made with it.

#include <cstring>

#include "fuzz/FuzzInput.h"
#include "huada/SealDates.h"

using namespace pj;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::FuzzInput in(data, size);
    platform::LocalTime time{};
    time.year = static_cast<int>(in.U32());
    time.month = static_cast<int>(in.U32());
    time.day = static_cast<int>(in.U32());
    time.hour = static_cast<int>(in.U32());
    time.minute = static_cast<int>(in.U32());
    time.second = static_cast<int>(in.U32());
    const std::size_t width = in.Byte();
    const std::vector<char> rest = in.Rest();
    // The field exactly as large as what is left, so a read past it is a fault the sanitizer sees.
    const std::size_t field = width < rest.size() ? width : rest.size();

    const std::string date = huada::NormaliseSealDate(rest.data(), field);
    PJ_FUZZ_CHECK(date.size() <= field);
    PJ_FUZZ_CHECK(date.find('\0') == std::string::npos);
    const std::string now = huada::LocalTimeText(time);
    PJ_FUZZ_CHECK(now.size() < 64);
    const int order = huada::CompareDates(date, now);
    PJ_FUZZ_CHECK((order < 0) == (huada::CompareDates(now, date) > 0));
    return 0;
}
