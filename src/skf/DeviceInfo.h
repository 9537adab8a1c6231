// The device information record as read from a driver: into an area well beyond the 296 bytes
// a conforming driver fills (some pack it, some pad it), with the fields read at their standard
// offsets and the serial number terminated here, never by the driver.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "skf/SkfTypes.h"

namespace pj::skf {

struct DeviceInfoArea {
    alignas(8) unsigned char bytes[512] = {};

    DEVINFO* Record() { return reinterpret_cast<DEVINFO*>(bytes); }

    // At most 32 characters.
    std::string SerialNumber() const {
        const char* text = reinterpret_cast<const char*>(bytes + offsetof(DEVINFO, SerialNumber));
        return std::string(text, strnlen(text, sizeof(DEVINFO::SerialNumber)));
    }

    // Texts of at most their field's size, as the driver wrote them.
    std::string Manufacturer() const { return Field(offsetof(DEVINFO, Manufacturer), sizeof(DEVINFO::Manufacturer)); }
    std::string Label() const { return Field(offsetof(DEVINFO, Label), sizeof(DEVINFO::Label)); }
    VERSION HardwareVersion() const { return VersionAt(offsetof(DEVINFO, HWVersion)); }
    VERSION FirmwareVersion() const { return VersionAt(offsetof(DEVINFO, FirmwareVersion)); }

    std::uint32_t FreeSpace() const {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes + offsetof(DEVINFO, FreeSpace), sizeof(value));
        return value;
    }

private:
    std::string Field(std::size_t offset, std::size_t size) const {
        const char* text = reinterpret_cast<const char*>(bytes + offset);
        return std::string(text, strnlen(text, size));
    }
    VERSION VersionAt(std::size_t offset) const {
        VERSION version{};
        std::memcpy(&version, bytes + offset, sizeof(version));
        return version;
    }
};

}  // namespace pj::skf
