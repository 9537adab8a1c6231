// The object behind a device handle of the file-API driver, and the check every call on a
// handle starts with.
#pragma once

#include <cstdint>
#include <string>

#include "control/HandleTable.h"
#include "filedriver/HsTypes.h"
#include "store/FileKeyStore.h"

namespace softkey::filedriver {

struct FileKeyObj : control::HandleObject {
    FileKeyObj(std::string r, unsigned n, std::uint64_t i, unsigned long long e)
        : HandleObject("dev", nullptr), root(std::move(r)), number(n), insertion(i), storeEpoch(e) {}
    const std::string root;  // the store the key was connected from
    const unsigned number;
    const std::uint64_t insertion;  // the key's insertion count then
    const unsigned long long storeEpoch;  // and the copy's store epoch (Control::StoreEpoch)
};

inline store::FileKeyStore StoreOf(const FileKeyObj& key) { return store::FileKeyStore(key.root); }

// The live key behind a handle, still in its store: HS_ERR_INVALID_HANDLE for a handle that is
// not a live one of this copy, HS_ERR_NO_DEVICE once the key is gone from the store, pulled out
// (even if plugged back in since) or its store is no longer the one the copy presents (the store
// is read again at every call, as a key pulled out is seen at once).
hs::HSRESULT FindKey(const void* handle, FileKeyObj*& key, store::FileKeyRecord* record = nullptr);

// The store's status as an HS result, for the file operations.
hs::HSRESULT FromStatus(store::Status status);

}  // namespace softkey::filedriver
