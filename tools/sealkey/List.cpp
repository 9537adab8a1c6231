// sealkey list: every key each driver of the product's list offers, as a tester sees them before
// choosing one with --serial. An SKF driver may offer several devices; its operator (like the
// library's) works on the first, so only that one has a seal count and a platform here.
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
#include "api/AcceptedPlatforms.h"
#include "platform/Platform.h"
#include "skf/DeviceInfo.h"
#include "skf/GMKeyDriverHelper.h"
#include "skf/NameList.h"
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
    bool served = false;         // the key the operator (and the library) works on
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
    key.platform = pj::api::PlatformNameFromUnitId(record.base.unitId, pj::api::kUnitIdLength);
    key.accepted = pj::api::IsAcceptedPlatform(key.platform);
}

// The devices an SKF driver offers, each with its device information.
void ListSkfDevices(ListedDriver& driver) {
    pj::skf::CGMKeyDriverHelper helper(driver.path.c_str());
    if (!helper.Loaded()) return;
    pj::skf::NameList names;
    if (names.Enumerate([&helper](LPSTR list, ULONG* size) { return helper.EnumDev(list, size); }) != SAR_OK) return;
    for (const std::string& name : names.Names()) {
        ListedKey key;
        key.device = name;
        std::vector<char> writable(name.begin(), name.end());
        writable.push_back('\0');
        DEVHANDLE device = nullptr;
        if (helper.ConnectDev(writable.data(), &device) == SAR_OK && device != nullptr) {
            pj::skf::DeviceInfoArea info;
            if (helper.GetDevInfo(device, info.Record()) == SAR_OK) {
                key.serial = info.SerialNumber();
                key.label = FixedText(info.bytes + offsetof(DEVINFO, Label), sizeof(DEVINFO::Label));
                key.manufacturer = FixedText(info.bytes + offsetof(DEVINFO, Manufacturer), sizeof(DEVINFO::Manufacturer));
                key.freeSpace = info.FreeSpace();
                key.haveFree = true;
            }
            helper.DisConnectDev(device);
        }
        driver.keys.push_back(key);
    }
}

// The driver's keys: the devices it offers (SKF) and what its operator reads of the one it works on.
void ListDriver(ListedDriver& driver) {
    pj::platform::LibraryHandle probe = pj::platform::LoadLibraryByName(driver.path.c_str());
    driver.loads = probe != nullptr;
    if (probe != nullptr) pj::platform::FreeLibraryHandle(probe);
    if (!driver.loads) return;
    if (driver.family == KeyFamily::Skf) ListSkfDevices(driver);
    std::unique_ptr<FamilyKey> bound = BindKey(driver.family, driver.path);
    pj::token::CUsbKeyBase& keyOperator = bound->Operator();
    if (keyOperator.IsExist() != pj::token::kOk) return;
    const std::string serial = SerialOf(keyOperator);
    ListedKey* served = nullptr;
    for (ListedKey& key : driver.keys) {
        if (key.serial == serial) {
            served = &key;
            break;
        }
    }
    if (served == nullptr) {
        // A file-API key (one per driver), or a device whose information did not answer.
        driver.keys.insert(driver.keys.begin(), ListedKey{});
        served = &driver.keys.front();
        served->serial = serial;
        char name[64] = {};
        keyOperator.GetDeviceName(name);
        served->device = FieldText(name, sizeof(name) - 1);
        std::uint32_t freeSpace = 0;
        if (bound->FreeSpace(freeSpace)) {
            served->haveFree = true;
            served->freeSpace = freeSpace;
        }
    }
    served->served = true;
    ReadKeyInfo(keyOperator, *served);
    const std::string familyName = FamilyNameOf(keyOperator);
    for (ListedKey& key : driver.keys) key.familyName = familyName;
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
            if (!key.served) {
                std::printf("  seals:         (not read: the library and sealkey work on the first key of each driver)\n");
            } else if (!key.haveKeyInfo) {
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
            if (key.served && key.haveKeyInfo) {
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
    std::vector<ListedDriver> drivers;
    std::size_t count = 0;
    for (const ManagementDriver& candidate : ManagementDrivers(globals)) {
        ListedDriver driver{candidate.family, candidate.path, pj::platform::LoadedLibraryName(candidate.path.c_str()), false, {}};
        ListDriver(driver);
        count += driver.keys.size();
        drivers.push_back(std::move(driver));
    }
    if (globals.json) {
        PrintJson(drivers);
    } else {
        PrintText(globals, drivers, count);
    }
    return kExitOk;
}

}  // namespace sealkey
