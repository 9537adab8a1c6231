#include "filedriver/FileKey.h"

#include <cstdlib>

#include "control/Control.h"

namespace softkey::filedriver {

using namespace softkey::hs;

HSRESULT FindKey(const void* handle, FileKeyObj*& key, store::FileKeyRecord* record) {
    key = control::HandleTable::Get().Find<FileKeyObj>(handle);
    if (!key) return HS_ERR_INVALID_HANDLE;
    store::FileKeyRecord rec;
    switch (StoreOf(*key).LoadKey(key->number, rec)) {
        case store::Status::Ok: break;
        case store::Status::NotFound: return HS_ERR_NO_DEVICE;
        default: return HS_ERR_STORE;
    }
    if (!rec.present || rec.insertion != key->insertion || control::Control::Get().StoreEpoch() != key->storeEpoch ||
        control::Control::Get().StorePath() != key->root) {
        return HS_ERR_NO_DEVICE;
    }
    if (record) *record = rec;
    return HS_OK;
}

namespace {

// softkey unplug / plug, and the control interface's scheduled removals, on this driver's keys:
// a device is a key's number.
void PlugKeys(const std::string& root, const char* device, bool in) {
    store::FileKeyStore keys(root);
    if (device) {
        char* end = nullptr;
        const unsigned long number = std::strtoul(device, &end, 10);
        if (end != device && *end == '\0' && store::FileKeyStore::ValidNumber(number)) {
            keys.SetPlugged(static_cast<unsigned>(number), in);
        }
        return;
    }
    for (unsigned n = 0; n < store::kFileKeySlots; ++n) keys.SetPlugged(n, in);
}

const bool kPlugHandler = (control::Control::Get().SetPlugHandler(PlugKeys), true);

}  // namespace

HSRESULT FromStatus(store::Status status) {
    switch (status) {
        case store::Status::Ok: return HS_OK;
        case store::Status::NotFound: return HS_ERR_FILE_NOT_FOUND;
        case store::Status::Exists: return HS_ERR_FILE_EXISTS;
        case store::Status::NoRoom: return HS_ERR_NO_ROOM;
        case store::Status::OutOfRange: return HS_ERR_OUT_OF_RANGE;
        case store::Status::BadName:
        case store::Status::BadValue: return HS_ERR_INVALID_PARAM;
        case store::Status::Io:
        case store::Status::Corrupt: return HS_ERR_STORE;
    }
    return HS_ERR_UNKNOWN;
}

}  // namespace softkey::filedriver
