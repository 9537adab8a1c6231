// A name list as a driver answers it: the size it reports, the size it reports on the fill, the
// bytes it writes (or not), the codes it returns.

#include <algorithm>
#include <cstring>

#include "fuzz/FuzzInput.h"
#include "skf/NameList.h"

using namespace pj::skf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    pj::fuzz::FuzzInput in(data, size);
    const ULONG sizeCode = in.Byte() == 0xFF ? 0x0A000001 : SAR_OK;
    const ULONG fillCode = in.Byte() == 0xFF ? 0x0A000002 : SAR_OK;
    // Small sizes mostly, now and then one up to 4 GiB.
    const std::uint8_t sizeKind = in.Byte();
    const ULONG reported = (sizeKind & 0x80) ? in.U32() : in.Byte();
    const ULONG filledReport = (sizeKind & 0x40) ? in.U32() : in.Byte();
    const std::vector<char> bytes = in.Rest();

    std::size_t capacitySeen = 0;
    NameList list;
    const ULONG result = list.Enumerate([&](char* buffer, ULONG* length) -> ULONG {
        if (buffer == nullptr) {
            *length = reported;
            return sizeCode;
        }
        capacitySeen = *length;
        // A driver writes no more than it was offered, here: what we offered is what we check.
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), std::min<std::size_t>(bytes.size(), *length));
        *length = filledReport;
        return fillCode;
    });
    if (result != SAR_OK) return 0;
    std::size_t total = 0;
    for (const std::string& name : list.Names()) {
        PJ_FUZZ_CHECK(!name.empty());
        PJ_FUZZ_CHECK(name.find('\0') == std::string::npos);
        total += name.size() + 1;
    }
    PJ_FUZZ_CHECK(total <= capacitySeen + 1);
    (void)list.First();

    // A list adopted with any used length, however it compares with the buffer.
    NameList adopted;
    adopted.Adopt(bytes, filledReport);
    return 0;
}
