// Library loading on Windows.
//
// A bare name is never handed to the loader's own search, which looks in the current directory
// and along PATH, where anyone may plant a DLL of that name. A module of that name already loaded
// is taken as the system would; otherwise the name is looked for, by full paths built here, in
// the folder of the module that holds this code (the product DLL, or the program the
// core is linked into), then in the application's folder, then in the system folder and the
// Windows folder. A name with a path in it is loaded from there only.
//
// Whatever is loaded by full path finds its own dependencies in its folder and the safe default
// folders (application, system) only; where the system refuses those flags (Windows 7 without
// its loader update), beside itself and through the classic order, as LOAD_WITH_ALTERED_SEARCH_PATH
// does.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace pj::platform {

namespace {

// Any function of this module: its address tells the loader which module we are.
void Anchor() {}

bool IsPath(const char* name) {
    return std::strchr(name, '\\') != nullptr || std::strchr(name, '/') != nullptr || std::strchr(name, ':') != nullptr;
}

std::wstring Wide(const char* text) {
    const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (n <= 1) return std::wstring();
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), n);
    wide.resize(static_cast<std::size_t>(n - 1));
    return wide;
}

std::wstring ModuleFile(HMODULE module) {
    std::vector<wchar_t> buffer(MAX_PATH + 1);
    for (;;) {
        const DWORD n = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return std::wstring();
        if (n < buffer.size() - 1) return std::wstring(buffer.data(), n);
        // Cut short: try again with room for the longest path the system allows.
        if (buffer.size() > 32768) return std::wstring();
        buffer.resize(buffer.size() * 4);
    }
}

// The folder part of a file path, with its trailing separator; empty when there is none.
std::wstring FolderOf(const std::wstring& file) {
    const std::wstring::size_type slash = file.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash + 1);
}

std::wstring OwnFolder() {
    HMODULE self = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&Anchor), &self)) {
        return std::wstring();
    }
    return FolderOf(ModuleFile(self));
}

std::wstring WithSeparator(std::wstring folder) {
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder.push_back(L'\\');
    return folder;
}

std::wstring SystemFolder(UINT(WINAPI* query)(LPWSTR, UINT)) {
    wchar_t folder[MAX_PATH + 1] = {};
    const UINT n = query(folder, MAX_PATH);
    if (n == 0 || n > MAX_PATH) return std::wstring();
    return WithSeparator(std::wstring(folder, n));
}

// The folders a bare name is looked for in, in order, each once.
std::vector<std::wstring> SearchFolders() {
    std::vector<std::wstring> folders;
    for (const std::wstring& folder : {OwnFolder(), FolderOf(ModuleFile(nullptr)), SystemFolder(&GetSystemDirectoryW),
                                       SystemFolder(&GetWindowsDirectoryW)}) {
        if (folder.empty()) continue;
        bool seen = false;
        for (const std::wstring& earlier : folders) seen = seen || lstrcmpiW(earlier.c_str(), folder.c_str()) == 0;
        if (!seen) folders.push_back(folder);
    }
    return folders;
}

// The file the loader would open for a bare module name: ".dll" is added to a name without an
// extension, and a final '.' stands for "no extension".
std::wstring ModuleFileName(std::wstring name) {
    if (!name.empty() && name.back() == L'.') {
        name.pop_back();
    } else if (name.find(L'.') == std::wstring::npos) {
        name += L".dll";
    }
    return name;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HMODULE LoadFromPath(const std::wstring& path) {
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                    LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
        // The flags are unknown to this system, or the path is not absolute.
        module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    return module;
}

}  // namespace

LibraryHandle LoadLibraryByName(const char* nameOrPath) {
    if (nameOrPath == nullptr || *nameOrPath == '\0') return nullptr;
    const std::wstring name = Wide(nameOrPath);
    if (name.empty()) return nullptr;
    // A vendor driver given by its path loads from there, finding the DLLs installed beside it.
    if (IsPath(nameOrPath)) return LoadFromPath(name);
    const std::wstring file = ModuleFileName(name);
    // A library of that name already in the process is the one the system itself hands back to
    // a bare name before any search; taking it brings no new file into the process.
    HMODULE loaded = nullptr;
    if (GetModuleHandleExW(0, file.c_str(), &loaded)) return loaded;
    for (const std::wstring& folder : SearchFolders()) {
        const std::wstring candidate = folder + file;
        if (!IsFile(candidate)) continue;
        if (HMODULE module = LoadFromPath(candidate)) return module;
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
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
