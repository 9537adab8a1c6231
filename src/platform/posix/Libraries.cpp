// Library loading on POSIX. Windows library names are mapped to the shared-object convention
// here, so every text the logic keeps and compares ("SKF_APP.dll", a driver path) stays as the
// Windows build has it: "X.dll" is loaded as "libX.so"; backslashes become slashes.
//
// Where a bare name is looked for: first in the folder of the object that holds this code (the
// product library, or the program the core is linked into), loaded there by its full path; then
// through the normal dlopen search (RPATH, LD_LIBRARY_PATH, RUNPATH, the loader's cache and the
// system folders), which never looks in the current directory unless LD_LIBRARY_PATH says so.
// A name with a slash is a path and is loaded from there only.
#include <dlfcn.h>
#include <link.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/Platform.h"

namespace pj::platform {

namespace {

// Any function of this object: its address tells the loader which object we are.
void Anchor() {}

// The file this code was loaded from, absolute; empty when the loader cannot tell.
std::string OwnObjectPath() {
    Dl_info info{};
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&Anchor), &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) {
        return std::string();
    }
    std::string path = map != nullptr && map->l_name != nullptr ? map->l_name : "";
    if (path.empty()) {
        // The main program has no name in its link map (dladdr would answer argv[0]).
        char exe[PATH_MAX + 1] = {};
        const ssize_t n = readlink("/proc/self/exe", exe, PATH_MAX);
        if (n <= 0) return std::string();
        return std::string(exe, static_cast<std::size_t>(n));
    }
    if (path[0] != '/') {
        // Loaded by a relative path: the folder as the process resolved it then.
        char resolved[PATH_MAX + 1] = {};
        if (realpath(path.c_str(), resolved) == nullptr) return std::string();
        path = resolved;
    }
    return path;
}

std::string OwnFolder() {
    const std::string self = OwnObjectPath();
    const std::string::size_type slash = self.rfind('/');
    return slash == std::string::npos ? std::string() : self.substr(0, slash + 1);
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void* Open(const std::string& file) { return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL); }

}  // namespace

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
    if (name.find('/') != std::string::npos) return Open(name);
    const std::string folder = OwnFolder();
    if (!folder.empty()) {
        const std::string beside = folder + name;
        if (IsRegularFile(beside)) {
            if (LibraryHandle library = Open(beside)) return library;
        }
    }
    return Open(name);
}

void* LookupSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr || name == nullptr) return nullptr;
    return dlsym(library, name);
}

void FreeLibraryHandle(LibraryHandle library) {
    if (library != nullptr) dlclose(library);
}

}  // namespace pj::platform
