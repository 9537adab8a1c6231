// Devices: enumeration, connection, device information, random numbers.
#include <cstring>

#include "control/Control.h"
#include "crypto/Hash.h"
#include "driver/Call.h"
#include "driver/Exports.h"
#include "driver/NameList.h"
#include "driver/Presence.h"
#include "driver/Texts.h"

using namespace softkey;
using namespace pj::skf;
using namespace softkey::driver;

namespace {

constexpr ULONG kSgdRsa = 0x00010000;
constexpr ULONG kSgdSm2Sign = 0x00020200;
// Upper limit of one SKF_GenRandom call: 1u << 20 is 1,048,576 bytes.
constexpr ULONG kMaxRandom = 1u << 20;

}  // namespace

// The store is read afresh at every enumeration and connection, so a key provisioned (or
// pulled out) between two calls is seen at the next one, as a plugged-in key would be.
ULONG PJ_STDCALL SKF_EnumDev(BOOL bPresent, LPSTR szNameList, ULONG* pulSize) {
    Call call("SKF_EnumDev");
    call.Num("bPresent", static_cast<std::uint32_t>(bPresent)).Buf("szNameList", szNameList).Len("pulSize", pulSize);
    return call.Run([&]() -> ULONG {
        if (!pulSize) return SAR_INVALIDPARAMERR;
        std::vector<std::string> names;
        std::string root = control::Control::Get().StorePath();
        // With no store configured the list stays empty and the call still succeeds, so the caller
        // sees a machine with no key plugged in, not an error.
        if (!root.empty()) {
            std::vector<store::DeviceRecord> devices;
            store::Store(root).ListDevices(devices);
            for (const auto& d : devices) {
                // A zero bPresent lists each device in the store; otherwise those marked absent
                // are left out.
                if (d.present || !bPresent) names.push_back(d.name);
            }
        }
        return PutNameList(names, szNameList, pulSize);
    });
}

ULONG PJ_STDCALL SKF_ConnectDev(LPSTR szName, DEVHANDLE* phDev) {
    Call call("SKF_ConnectDev");
    call.Str("szName", szName).Buf("phDev", phDev);
    return call.Run([&]() -> ULONG {
        if (!phDev) return SAR_INVALIDPARAMERR;
        *phDev = nullptr;
        std::string name;
        if (!TakeName(szName, store::kMaxDeviceName, name)) return szName ? SAR_DEVICE_REMOVED : SAR_INVALIDPARAMERR;
        std::string root = control::Control::Get().StorePath();
        if (root.empty()) return SAR_DEVICE_REMOVED;
        store::DeviceRecord rec;
        if (store::Store(root).LoadDevice(name, rec) != store::Status::Ok || !rec.present) return SAR_DEVICE_REMOVED;
        *phDev = Handles().Add(std::make_unique<DeviceObj>(root, name, rec.insertion, control::Control::Get().StoreEpoch()));
        return SAR_OK;
    });
}

// Closes the applications, containers and hashes opened under the device as well, which ends their
// logins and any digest in progress. It needs no presence check, so a pulled-out key can still be
// disconnected.
ULONG PJ_STDCALL SKF_DisConnectDev(DEVHANDLE hDev) {
    Call call("SKF_DisConnectDev");
    call.Handle("hDev", hDev);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        Handles().Close(dev);
        return SAR_OK;
    });
}

ULONG PJ_STDCALL SKF_GetDevInfo(DEVHANDLE hDev, DEVINFO* pDevInfo) {
    Call call("SKF_GetDevInfo");
    call.Handle("hDev", hDev).Buf("pDevInfo", pDevInfo);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        if (!pDevInfo) return SAR_INVALIDPARAMERR;
        store::DeviceRecord rec;
        // The record filled here supplies the texts and the space figures below, so it is as fresh
        // as the presence check.
        if (ULONG rc = CheckDevice(*dev, &rec); rc != SAR_OK) return rc;
        DEVINFO info;
        // Zeroed first, so fields not set below reach the caller as 0 instead of leftover stack
        // contents.
        std::memset(&info, 0, sizeof info);
        info.Version = {1, 0};
        PutText(info.Manufacturer, sizeof info.Manufacturer, rec.manufacturer);
        PutText(info.Issuer, sizeof info.Issuer, rec.issuer);
        PutText(info.Label, sizeof info.Label, rec.label);
        PutText(info.SerialNumber, sizeof info.SerialNumber, rec.serial);
        info.HWVersion = {1, 0};
        info.FirmwareVersion = {1, 0};
        info.AlgAsymCap = kSgdRsa | kSgdSm2Sign;
        // The same three algorithms that SKF_DigestInit accepts; a change to one list needs the
        // other changed too.
        info.AlgHashCap = SGD_SM3 | SGD_SHA1 | SGD_SHA256;
        info.TotalSpace = rec.totalSpace;
        info.FreeSpace = StoreOf(*dev).FreeSpace(rec);
        info.MaxECCBufferSize = 1024;
        info.MaxBufferSize = 4096;
        // Copied in one step at the end, so the caller's structure stays untouched on failure.
        std::memcpy(pDevInfo, &info, sizeof info);
        return SAR_OK;
    });
}

ULONG PJ_STDCALL SKF_GenRandom(DEVHANDLE hDev, BYTE* pbRandom, ULONG ulRandomLen) {
    Call call("SKF_GenRandom");
    call.Handle("hDev", hDev).Buf("pbRandom", pbRandom).Num("ulRandomLen", ulRandomLen);
    return call.Run([&]() -> ULONG {
        DeviceObj* dev = FindDevice(hDev);
        if (!dev) return SAR_INVALIDHANDLEERR;
        // Lengths from 1 to kMaxRandom are accepted, which bounds the temporary buffer allocated
        // below.
        if (!pbRandom || ulRandomLen == 0 || ulRandomLen > kMaxRandom) return SAR_INVALIDPARAMERR;
        // The random bytes do not come from the store, but a pulled-out key must stop answering
        // here as well.
        if (ULONG rc = CheckDevice(*dev); rc != SAR_OK) return rc;
        Bytes r = RandomBytes(ulRandomLen);
        std::memcpy(pbRandom, r.data(), r.size());
        return SAR_OK;
    });
}
