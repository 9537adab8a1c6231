// Keys by number: connection, serial text and space. The store is read afresh at every call, so
// a key provisioned (or removed) between two calls is seen at the next one.
#include <cstring>

#include "control/Control.h"
#include "filedriver/Exports.h"
#include "filedriver/FileKey.h"
#include "filedriver/HsCall.h"

using namespace softkey;
using namespace softkey::filedriver;
using namespace softkey::hs;

HSRESULT PJ_STDCALL HSConnectDev(std::int32_t devNo, HSHANDLE* dev) {
    HsCall call("HSConnectDev");
    call.Int("devNo", devNo).Buf("dev", dev);
    return call.Run([&]() -> HSRESULT {
        if (!dev) return HS_ERR_INVALID_PARAM;
        *dev = nullptr;
        std::string root = control::Control::Get().StorePath();
        if (root.empty() || !store::FileKeyStore::ValidNumber(devNo)) return HS_ERR_NO_DEVICE;
        const unsigned number = static_cast<unsigned>(devNo);
        store::FileKeyRecord rec;
        switch (store::FileKeyStore(root).LoadKey(number, rec)) {
            case store::Status::Ok: break;
            case store::Status::NotFound: return HS_ERR_NO_DEVICE;
            default: return HS_ERR_STORE;
        }
        if (!rec.present) return HS_ERR_NO_DEVICE;
        *dev = control::HandleTable::Get().Add(std::make_unique<FileKeyObj>(root, number, rec.insertion,
                                                                              control::Control::Get().StoreEpoch()));
        return HS_OK;
    });
}

// The handle goes even when its key has left the store since.
HSRESULT PJ_STDCALL HSDisconnectDev(HSHANDLE dev) {
    HsCall call("HSDisconnectDev");
    call.Handle("dev", dev);
    return call.Run([&]() -> HSRESULT {
        auto* key = control::HandleTable::Get().Find<FileKeyObj>(dev);
        if (!key) return HS_ERR_INVALID_HANDLE;
        control::HandleTable::Get().Close(key);
        return HS_OK;
    });
}

// No capacity comes with the buffer: the text written, NUL included, is at most
// store::kMaxFileKeySerial + 1 bytes, well inside the kMaxSerialBytes promised.
HSRESULT PJ_STDCALL HSGetSerial(HSHANDLE dev, char* serial) {
    static_assert(store::kMaxFileKeySerial + 1 <= kMaxSerialBytes, "serial texts fit the promised bound");
    HsCall call("HSGetSerial");
    call.Handle("dev", dev).Buf("serial", serial);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        store::FileKeyRecord rec;
        if (HSRESULT rc = FindKey(dev, key, &rec); rc != HS_OK) return rc;
        if (!serial) return HS_ERR_INVALID_PARAM;
        const std::size_t n = rec.serial.size() < store::kMaxFileKeySerial ? rec.serial.size()
                                                                          : store::kMaxFileKeySerial;
        std::memcpy(serial, rec.serial.data(), n);
        serial[n] = '\0';
        return HS_OK;
    });
}

HSRESULT PJ_STDCALL HSGetTotalSize(HSHANDLE dev, std::uint32_t* size) {
    HsCall call("HSGetTotalSize");
    call.Handle("dev", dev).Buf("size", size);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        store::FileKeyRecord rec;
        if (HSRESULT rc = FindKey(dev, key, &rec); rc != HS_OK) return rc;
        if (!size) return HS_ERR_INVALID_PARAM;
        *size = rec.totalSpace;
        return HS_OK;
    });
}

HSRESULT PJ_STDCALL HSGetFreeSize(HSHANDLE dev, std::uint32_t* size) {
    HsCall call("HSGetFreeSize");
    call.Handle("dev", dev).Buf("size", size);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        store::FileKeyRecord rec;
        if (HSRESULT rc = FindKey(dev, key, &rec); rc != HS_OK) return rc;
        if (!size) return HS_ERR_INVALID_PARAM;
        *size = StoreOf(*key).FreeSpace(rec);
        return HS_OK;
    });
}
