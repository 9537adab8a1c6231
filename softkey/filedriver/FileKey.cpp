#include "filedriver/FileKey.h"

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
    if (record) *record = rec;
    return HS_OK;
}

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
