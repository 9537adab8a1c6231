#include "huada/HDKeyDriverHelper.h"

#include <cstring>

#include "diag/Trace.h"

namespace pj::huada {

const char* const CHDKeyDriverHelper::kLookupOrder[11] = {
    "HSConnectDev", "HSDisconnectDev", "HSErase",        "HSCreateFile",   "HSWriteFile",     "HSReadFile",
    "HSDeleteFile", "HSGetSerial",     "HSGetTotalSize", "HSGetFreeSize",  "HSVerifyUserPin",
};

CHDKeyDriverHelper::CHDKeyDriverHelper() { Load(); }

CHDKeyDriverHelper::~CHDKeyDriverHelper() {
    if (module_ != nullptr) {
        platform::FreeLibraryHandle(module_);
        module_ = nullptr;
    }
}

bool CHDKeyDriverHelper::Load() {
    if (module_ == nullptr) module_ = platform::LoadLibraryByName(kHDDriverName);
    if (module_ == nullptr) {
        diag::Trace("SKF_HardSDK.dll.dll加载失败......");
        return false;
    }
    HSFunctionTable& t = table_;
    // The same order as kLookupOrder.
    void* const fields[] = {&t.HSConnectDev, &t.HSDisconnectDev, &t.HSErase,        &t.HSCreateFile,
                            &t.HSWriteFile,  &t.HSReadFile,      &t.HSDeleteFile,   &t.HSGetSerial,
                            &t.HSGetTotalSize, &t.HSGetFreeSize, &t.HSVerifyUserPin};
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(HSFunctionTable) / sizeof(void*),
                  "every table entry is looked up");
    static_assert(sizeof(fields) / sizeof(fields[0]) == sizeof(kLookupOrder) / sizeof(kLookupOrder[0]));
    for (std::size_t i = 0; i < sizeof(fields) / sizeof(fields[0]); ++i) {
        void* address = platform::LookupSymbol(module_, kLookupOrder[i]);
        std::memcpy(fields[i], &address, sizeof(address));
    }
    return true;
}

std::int32_t CHDKeyDriverHelper::CreateFile(HSHANDLE device, std::int32_t fileNumber, std::uint32_t fileSize) const {
    if (table_.HSCreateFile == nullptr) return kMissingFunction;
    return table_.HSCreateFile(device, fileNumber, 0, 0, 0, fileSize);
}

std::int32_t CHDKeyDriverHelper::WriteFile(HSHANDLE device, std::int32_t fileNumber, unsigned char* data,
                                           std::uint32_t length) const {
    if (table_.HSWriteFile == nullptr) return kMissingFunction;
    return table_.HSWriteFile(device, fileNumber, data, length);
}

}  // namespace pj::huada
