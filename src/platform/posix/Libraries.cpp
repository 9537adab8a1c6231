// Library loading on POSIX. Windows library names are mapped to the shared-object convention
// here, so every text the logic keeps and compares ("SKF_APP.dll", a driver path) stays as the
// Windows build has it: "X.dll" is loaded as "libX.so", through the normal dlopen search for a
// bare name or from the same folder for a path; backslashes become slashes.
#include <dlfcn.h>

#include <string>

#include "platform/Platform.h"

namespace pj::platform {

std::string LoadedLibraryName(const char* nameOrPath) {
    std::string name(nameOrPath != nullptr ? nameOrPath : "");
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    const std::string::size_type slash = name.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
    std::string file = slash == std::string::npos ? name : name.substr(slash + 1);
    const std::string dll = ".dll";
    if (file.size() > dll.size()) {
        std::string tail = file.substr(file.size() - dll.size());
        for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (tail == dll) file = "lib" + file.substr(0, file.size() - dll.size()) + ".so";
    }
    return folder + file;
}

LibraryHandle LoadLibraryByName(const char* nameOrPath) {
    if (nameOrPath == nullptr || *nameOrPath == '\0') return nullptr;
    const std::string name = LoadedLibraryName(nameOrPath);
    return dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
}

void* LookupSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace pj::platform
