#include "CompanionModule.h"

#include <fstream>
#include <iterator>

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace pj::test {

#if defined(_WIN32)

std::string BinFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

CompanionModule::CompanionModule(const std::string& stem) : path_(BinFolder() + stem + ".dll") {
    handle_ = reinterpret_cast<void*>(LoadLibraryA(path_.c_str()));
}

CompanionModule::~CompanionModule() {
    if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

void* CompanionModule::Symbol(const char* name) const {
    if (handle_ == nullptr) return nullptr;
    FARPROC address = GetProcAddress(static_cast<HMODULE>(handle_), name);
    void* result = nullptr;
    std::memcpy(&result, &address, sizeof(result));
    return result;
}

std::string ScratchFolder() {
    // The prefix's temporary folder: a Windows path the companions can open as it is.
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    std::string folder = std::string(temp) + "pj_companion_tests_" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder + "\\";
}

void SetEnv(const char* name, const std::string& value) { SetEnvironmentVariableA(name, value.c_str()); }
void UnsetEnv(const char* name) { SetEnvironmentVariableA(name, nullptr); }

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
void RemoveFile(const std::string& path) { DeleteFileA(path.c_str()); }

#else

std::string BinFolder() { return std::string(PJ_BIN_DIR) + "/"; }

CompanionModule::CompanionModule(const std::string& stem) : path_(BinFolder() + "lib" + stem + ".so") {
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
}

CompanionModule::~CompanionModule() {
    if (handle_ != nullptr) dlclose(handle_);
}

void* CompanionModule::Symbol(const char* name) const {
    return handle_ == nullptr ? nullptr : dlsym(handle_, name);
}

std::string ScratchFolder() {
    // PJ_TEST_WORK_DIR may be several levels below an existing folder.
    const std::string folder = PJ_TEST_WORK_DIR;
    for (std::size_t at = 1; at != std::string::npos; at = folder.find('/', at + 1)) {
        mkdir(folder.substr(0, at).c_str(), 0755);
    }
    mkdir(folder.c_str(), 0755);
    return folder + "/";
}

void SetEnv(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }
void UnsetEnv(const char* name) { unsetenv(name); }

bool FileExists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}
void RemoveFile(const std::string& path) { unlink(path.c_str()); }

#endif

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace pj::test
