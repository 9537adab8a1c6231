// Numbered files of fixed size, like the files of a real key: made with their size, written
// from their first byte and never past their end, read whole.
#include <cstring>

#include "huada/Exports.h"
#include "huada/FileKey.h"
#include "huada/HsCall.h"

using namespace softkey;
using namespace softkey::huada;
using namespace softkey::hs;

HSRESULT PJ_STDCALL HSErase(HSHANDLE dev) {
    HsCall call("HSErase");
    call.Handle("dev", dev);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        return FromStatus(StoreOf(*key).Erase(key->number));
    });
}

// The three reserved arguments must be 0, as every caller passes them.
HSRESULT PJ_STDCALL HSCreateFile(HSHANDLE dev, std::int32_t fileNo, std::int32_t reserved1, std::int32_t reserved2,
                                 std::int32_t reserved3, std::uint32_t size) {
    HsCall call("HSCreateFile");
    call.Handle("dev", dev)
        .Int("fileNo", fileNo)
        .Int("reserved1", reserved1)
        .Int("reserved2", reserved2)
        .Int("reserved3", reserved3)
        .Num("size", size);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        if (!store::FileKeyStore::ValidFileNumber(fileNo) || reserved1 || reserved2 || reserved3 || size == 0) {
            return HS_ERR_INVALID_PARAM;
        }
        return FromStatus(StoreOf(*key).CreateFile(key->number, static_cast<std::uint32_t>(fileNo), size));
    });
}

HSRESULT PJ_STDCALL HSWriteFile(HSHANDLE dev, std::int32_t fileNo, const void* data, std::uint32_t len) {
    HsCall call("HSWriteFile");
    call.Handle("dev", dev).Int("fileNo", fileNo).Buf("data", data).Num("len", len);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        if (!store::FileKeyStore::ValidFileNumber(fileNo) || (!data && len)) return HS_ERR_INVALID_PARAM;
        return FromStatus(StoreOf(*key).WriteFile(key->number, static_cast<std::uint32_t>(fileNo),
                                                  static_cast<const std::uint8_t*>(data), len));
    });
}

// A null buffer asks the size; a buffer must hold the whole file (*len on entry is its size),
// else HS_ERR_BUFFER_TOO_SMALL with the size needed. *len is the file's size after every
// answer that found the file.
HSRESULT PJ_STDCALL HSReadFile(HSHANDLE dev, std::int32_t fileNo, void* buf, std::uint32_t* len) {
    HsCall call("HSReadFile");
    call.Handle("dev", dev).Int("fileNo", fileNo).Out("buf", buf).Len("len", len);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        if (!store::FileKeyStore::ValidFileNumber(fileNo) || !len) return HS_ERR_INVALID_PARAM;
        const auto file = static_cast<std::uint32_t>(fileNo);
        store::FileKeyStore store = StoreOf(*key);
        if (!buf) {
            std::uint32_t size = 0;
            if (store::Status s = store.FileSize(key->number, file, size); s != store::Status::Ok) {
                return FromStatus(s);
            }
            *len = size;
            return HS_OK;
        }
        Bytes content;
        if (store::Status s = store.ReadFile(key->number, file, content); s != store::Status::Ok) return FromStatus(s);
        const auto size = static_cast<std::uint32_t>(content.size());
        const std::uint32_t capacity = *len;
        *len = size;
        if (capacity < size) return HS_ERR_BUFFER_TOO_SMALL;
        if (size) std::memcpy(buf, content.data(), size);
        return HS_OK;
    });
}

HSRESULT PJ_STDCALL HSDeleteFile(HSHANDLE dev, std::int32_t fileNo) {
    HsCall call("HSDeleteFile");
    call.Handle("dev", dev).Int("fileNo", fileNo);
    return call.Run([&]() -> HSRESULT {
        FileKeyObj* key = nullptr;
        if (HSRESULT rc = FindKey(dev, key); rc != HS_OK) return rc;
        if (!store::FileKeyStore::ValidFileNumber(fileNo)) return HS_ERR_INVALID_PARAM;
        return FromStatus(StoreOf(*key).DeleteFile(key->number, static_cast<std::uint32_t>(fileNo)));
    });
}
