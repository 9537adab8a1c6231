#include "huada/HDKeyDriverHelper.h"

#include <cstring>

#include "diag/Trace.h"

namespace pj::huada {

CHDKeyDriverHelper::CHDKeyDriverHelper() { Load(); }

CHDKeyDriverHelper::~CHDKeyDriverHelper() {
    if (module_ != nullptr) {
        platform::FreeLibraryHandle(module_);
        module_ = nullptr;
    }
}

bool CHDKeyDriverHelper::Load() {
    // A library already held is kept, so calling Load again adds no second reference that the
    // destructor would not release.
    if (module_ == nullptr) module_ = platform::LoadLibraryByName(kHDDriverName);
    if (module_ == nullptr) {
        diag::Trace("SKF_HardSDK.dll.dll加载失败......");
        return false;
    }
    // The vendor's order of look-up, which is not the order of the table.
    struct Entry {
        const char* name;
        void* field;
    };
    HSFunctionTable& t = table_;
    const Entry entries[] = {
        {"HSConnectDev", &t.HSConnectDev},     {"HSDisconnectDev", &t.HSDisconnectDev},
        {"HSErase", &t.HSErase},               {"HSCreateFile", &t.HSCreateFile},
        {"HSWriteFile", &t.HSWriteFile},       {"HSReadFile", &t.HSReadFile},
        {"HSDeleteFile", &t.HSDeleteFile},     {"HSGetSerial", &t.HSGetSerial},
        {"HSGetTotalSize", &t.HSGetTotalSize}, {"HSGetFreeSize", &t.HSGetFreeSize},
        {"HSVerifyUserPin", &t.HSVerifyUserPin},
    };
    // A field added to the table without a matching row here stops the build instead of staying
    // null unnoticed.
    static_assert(sizeof(entries) / sizeof(entries[0]) == sizeof(HSFunctionTable) / sizeof(void*),
                  "every table entry is looked up");
    for (const Entry& entry : entries) {
        void* address = platform::LookupSymbol(module_, entry.name);
        // A missing export stores null, overwriting any earlier address.
        std::memcpy(entry.field, &address, sizeof(address));
    }
    return true;
}

std::int32_t CHDKeyDriverHelper::CreateFile(HSHANDLE device, std::int32_t fileNumber, std::uint32_t fileSize) const {
    return Call("HSCreateFile", table_.HSCreateFile, device, fileNumber, 0, 0, 0, fileSize);
}

std::int32_t CHDKeyDriverHelper::WriteFile(HSHANDLE device, std::int32_t fileNumber, unsigned char* data,
                                           std::uint32_t length) const {
    return Call("HSWriteFile", table_.HSWriteFile, device, fileNumber, data, length);
}

}  // namespace pj::huada
