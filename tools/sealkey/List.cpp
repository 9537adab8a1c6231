// sealkey list: every key each driver of the product's list offers, as a tester sees them before
// choosing one with --serial, each read through its family's operator on its own device. A
// driver may offer several keys; "served" marks the one its operator takes without a choice
// (the first SKF device, Huada key 0), which is the one a client session can land on.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Commands.h"
#include "ExitCodes.h"
#include "Json.h"
#include "KeyAccess.h"
#include "Product.h"
#include "Text.h"
#include "token/AcceptedPlatforms.h"
#include "platform/Platform.h"
#include "skf/DeviceInfo.h"
#include "skf/GMKeyDriverHelper.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"

namespace sealkey {

namespace {

using pj::skf::DEVHANDLE;
using pj::skf::DEVINFO;
using pj::skf::LPSTR;
using pj::skf::SAR_OK;
using pj::skf::ULONG;

// One key as the list shows it.
struct ListedKey {
    std::string familyName;  // "SKF (SKF_APP)", ...
    std::string device;      // GBK; the device name the driver gives
    std::string serial;      // GBK
    std::string label;       // GBK
    std::string manufacturer;
    bool haveFree = false;
    std::uint32_t freeSpace = 0;
    bool served = false;         // the key the operator (and the library) takes without a choice
    bool haveKeyInfo = false;    // the key information file could be read
    std::string platform;        // GBK, from the unit id
    bool accepted = false;
    int seals = 0;
};

struct ListedDriver {
    KeyFamily family;
    std::string path;    // as the product names it
    std::string loaded;  // the file this system loads
    bool loads = false;
    std::vector<ListedKey> keys;
};

std::string FixedText(const unsigned char* bytes, std::size_t width) {
    const char* text = reinterpret_cast<const char*>(bytes);
    return std::string(text, strnlen(text, width));
}

// What the operator reads of the key it works on: the seal count and the issuing platform.
void ReadKeyInfo(pj::token::CUsbKeyBase& keyOperator, ListedKey& key) {
    pj::token::KeyInfoRecord record{};
    if (keyOperator.ReadKeyInfo(&record) != pj::token::kOk) return;
    key.haveKeyInfo = true;
    for (const pj::token::SealSlot& slot : record.slots) key.seals += slot.inUse ? 1 : 0;
    key.platform = pj::token::PlatformNameFromUnitId(record.base.unitId, pj::token::kUnitIdLength);
    key.accepted = pj::token::IsAcceptedPlatform(key.platform);
}

// What the device information of an SKF key tells: label, manufacturer and free space. The
// listing's own connection, by the device's name.
void ReadDeviceInfo(const std::string& driverPath, ListedKey& key) {
    pj::skf::CGMKeyDriverHelper helper(driverPath.c_str());
    if (!helper.Loaded()) return;
    std::vector<char> writable(key.device.begin(), key.device.end());
    writable.push_back('\0');
    DEVHANDLE device = nullptr;
    if (helper.ConnectDev(writable.data(), &device) != SAR_OK || device == nullptr) return;
    pj::skf::DeviceInfoArea info;
    if (helper.GetDevInfo(device, info.Record()) == SAR_OK) {
        key.label = FixedText(info.bytes + offsetof(DEVINFO, Label), sizeof(DEVINFO::Label));
        key.manufacturer = FixedText(info.bytes + offsetof(DEVINFO, Manufacturer), sizeof(DEVINFO::Manufacturer));
        key.freeSpace = info.FreeSpace();
        key.haveFree = true;
    }
    helper.DisConnectDev(device);
}

// One present key as the list shows it, read through its operator (on its own device).
ListedKey Listed(PresentKey& present) {
    ListedKey key;
    pj::token::CUsbKeyBase& keyOperator = present.key->Operator();
    key.device = present.device;
    key.serial = present.serial;
    key.served = present.firstChoice;
    if (present.family == KeyFamily::Skf) {
        ReadDeviceInfo(present.driverPath, key);
    } else {
        std::uint32_t freeSpace = 0;
        if (present.key->Operator().GetFreeSize(&freeSpace) == pj::token::kOk) {
            key.haveFree = true;
            key.freeSpace = freeSpace;
        }
    }
    ReadKeyInfo(keyOperator, key);
    key.familyName = FamilyNameOf(keyOperator);
    return key;
}

std::string Or(const std::string& text, const char* fallback) { return text.empty() ? fallback : text; }

const char* FamilyId(KeyFamily family) { return family == KeyFamily::File ? "file" : "skf"; }

void PrintText(const Globals& globals, const std::vector<ListedDriver>& drivers, std::size_t count) {
    std::printf("%zu key%s found\n", count, count == 1 ? "" : "s");
    for (const ListedDriver& driver : drivers) {
        for (const ListedKey& key : driver.keys) {
            std::printf("\nserial:        %s\n", Or(Shown(globals, key.serial), "(none)").c_str());
            std::printf("  driver:        %s, %s\n", Or(key.familyName, FamilyId(driver.family)).c_str(),
                        driver.loaded.c_str());
            std::printf("  device:        %s\n", Or(Shown(globals, key.device), "(no name)").c_str());
            std::printf("  label:         %s\n", Or(Shown(globals, key.label), "(none)").c_str());
            std::printf("  manufacturer:  %s\n", Or(Shown(globals, key.manufacturer), "(none)").c_str());
            if (key.haveFree) {
                std::printf("  free space:    %u bytes\n", key.freeSpace);
            } else {
                std::printf("  free space:    (not told)\n");
            }
            if (!key.haveKeyInfo) {
                std::printf("  seals:         (no key information: the key is not initialised)\n");
            } else {
                std::printf("  platform:      %s (%s)\n", key.accepted ? "accepted" : "NOT accepted",
                            Shown(globals, key.platform).c_str());
                std::printf("  seals:         %d\n", key.seals);
            }
        }
    }
    std::string silent;
    for (const ListedDriver& driver : drivers) {
        if (!driver.keys.empty()) continue;
        silent += (silent.empty() ? "" : ", ") + driver.loaded + (driver.loads ? " (no key)" : " (not found)");
    }
    if (!silent.empty()) std::printf("\ndrivers without a key: %s\n", silent.c_str());
}

void PrintJson(const std::vector<ListedDriver>& drivers) {
    json::Writer keys = json::Writer::Array();
    json::Writer driverList = json::Writer::Array();
    for (const ListedDriver& driver : drivers) {
        driverList.Element(json::Writer::Object()
                               .Text("driver", driver.path)
                               .Text("driver_file", driver.loaded)
                               .Text("family", FamilyId(driver.family))
                               .Bool("loaded", driver.loads)
                               .Number("key_count", static_cast<std::int64_t>(driver.keys.size())));
        for (const ListedKey& key : driver.keys) {
            json::Writer entry = json::Writer::Object();
            entry.Gbk("serial", key.serial)
                .Text("driver", driver.path)
                .Text("driver_file", driver.loaded)
                .Text("family", FamilyId(driver.family))
                .Text("family_name", key.familyName)
                .Gbk("device", key.device)
                .Gbk("label", key.label)
                .Gbk("manufacturer", key.manufacturer);
            if (key.haveFree) {
                entry.Number("free_space", key.freeSpace);
            } else {
                entry.Null("free_space");
            }
            entry.Bool("served", key.served);
            if (key.haveKeyInfo) {
                entry.Gbk("platform", key.platform).Bool("platform_accepted", key.accepted).Number("seal_count", key.seals);
            } else {
                entry.Null("platform").Null("platform_accepted").Null("seal_count");
            }
            keys.Element(entry);
        }
    }
    json::Print(json::Writer::Object().Value("keys", keys).Value("drivers", driverList));
}

}  // namespace

int RunList(const Globals& globals, const ParsedArgs& args) {
    if (!args.positional.empty()) return Fail(kExitUsage, "list takes no arguments; see 'sealkey list --help'");
    PreloadCompanions(FolderOf(ProductLibraryPath(globals)));
    const std::vector<ManagementDriver> candidates = ManagementDrivers(globals);
    // The same enumeration a writing command refuses by, so both count the same keys.
    std::vector<PresentKey> present = FindPresentKeys(candidates);
    std::vector<ListedDriver> drivers;
    for (const ManagementDriver& candidate : candidates) {
        ListedDriver driver{candidate.family, candidate.path, pj::platform::LoadedLibraryName(candidate.path.c_str()), false, {}};
        pj::platform::LibraryHandle probe = pj::platform::LoadLibraryByName(driver.path.c_str());
        driver.loads = probe != nullptr;
        if (probe != nullptr) pj::platform::FreeLibraryHandle(probe);
        for (PresentKey& key : present) {
            if (key.key && key.family == candidate.family && key.driverPath == candidate.path) {
                driver.keys.push_back(Listed(key));
                key.key.reset();
            }
        }
        drivers.push_back(std::move(driver));
    }
    if (globals.json) {
        PrintJson(drivers);
    } else {
        PrintText(globals, drivers, present.size());
    }
    return kExitOk;
}

}  // namespace sealkey
