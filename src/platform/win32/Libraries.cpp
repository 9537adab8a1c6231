// Library loading on Windows.
#include <windows.h>

#include <cstring>
#include <string>

#include "platform/Platform.h"

namespace pj::platform {

namespace {
bool IsPath(const char* name) {
    return std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr;
}
}  // namespace

LibraryHandle LoadLibraryByName(const char* nameOrPath) {
    if (nameOrPath == nullptr || *nameOrPath == '\0') return nullptr;
    // A vendor driver given by its full path finds the DLLs installed beside it; a bare name
    // goes through the normal search order.
    if (IsPath(nameOrPath)) {
        return LoadLibraryExA(nameOrPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return LoadLibraryA(nameOrPath);
}

std::string LoadedLibraryName(const char* nameOrPath) { return nameOrPath != nullptr ? nameOrPath : ""; }

void* LookupSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    FARPROC address = GetProcAddress(static_cast<HMODULE>(library), name);
    void* result = nullptr;
    static_assert(sizeof(result) == sizeof(address), "function and data pointers differ");
    std::memcpy(&result, &address, sizeof(result));
    return result;
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace pj::platform
