// What the Wine tests share: the product's export list, loading a library from the folder the
// test program sits in, and a typed look-up of its entries.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace pj::wine {

struct ExpectedExport {
    std::uint32_t ordinal;
    const char* name;
};

// Alphabetical, ordinals 1 to 20, and nothing else.
constexpr ExpectedExport kProductExports[] = {
    {1, "CloseSession"},       {2, "GetSealCount"},     {3, "GetSealInfo"},       {4, "GetSerial"},
    {5, "GetSignCert"},        {6, "InitialSession"},   {7, "PJ_CloseSession"},   {8, "PJ_GetSealCount"},
    {9, "PJ_GetSealInfo"},     {10, "PJ_GetSerial"},    {11, "PJ_InitialSession"}, {12, "PJ_VerifyUserPin"},
    {13, "RawSignData"},       {14, "VerifyUserPin"},   {15, "ZR_CloseSession"},  {16, "ZR_GetSealCount"},
    {17, "ZR_GetSealInfo"},    {18, "ZR_GetSerial"},    {19, "ZR_InitialSession"}, {20, "ZR_VerifyUserPin"},
};

constexpr const char* kProductFile = "PJ_DidoRedoDave.dll";

// The folder of the running program, with a trailing backslash; the build puts every binary there.
inline std::string ProgramFolder() {
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

inline HMODULE LoadBeside(const char* file) { return LoadLibraryA((ProgramFolder() + file).c_str()); }

inline void* EntryAddress(HMODULE module, const char* name) {
    FARPROC address = GetProcAddress(module, name);
    void* result = nullptr;
    std::memcpy(&result, &address, sizeof(result));
    return result;
}

template <typename Fn>
Fn Entry(HMODULE module, const char* name) {
    void* address = EntryAddress(module, name);
    Fn fn = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function and data pointers differ");
    std::memcpy(&fn, &address, sizeof(fn));
    return fn;
}

}  // namespace pj::wine
