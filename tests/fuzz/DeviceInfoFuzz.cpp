// The device information a driver fills in: any bytes in the whole area.

#include <cstring>

#include "fuzz/FuzzInput.h"
#include "skf/DeviceInfo.h"

using namespace pj::skf;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    DeviceInfoArea area;
    std::memcpy(area.bytes, data, size < sizeof(area.bytes) ? size : sizeof(area.bytes));
    const std::string serial = area.SerialNumber();
    PJ_FUZZ_CHECK(serial.size() <= sizeof(DEVINFO::SerialNumber));
    PJ_FUZZ_CHECK(serial.find('\0') == std::string::npos);
    (void)area.FreeSpace();
    return 0;
}
