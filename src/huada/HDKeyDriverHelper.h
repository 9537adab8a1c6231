// Binding to the Huada key library "HD_HardAPI.dll": loads it by bare name, looks up its
// eleven HS entries once and keeps their addresses. The only place that knows the library's name
// and exports; the operator calls through the addresses it keeps here.
#pragma once

#include <cstdint>

#include "platform/CallingConvention.h"
#include "platform/Platform.h"
#include "token/DriverFailure.h"

namespace pj::huada {

// A device handle as the library hands it out. Kept in a pointer-sized variable that starts at 0,
// so a library that writes 32 bits and one that writes 64 both leave a usable value.
using HSHANDLE = void*;

extern "C" {
typedef std::int32_t(PJ_STDCALL* PFN_HSConnectDev)(std::int32_t deviceNumber, HSHANDLE* device);
typedef std::int32_t(PJ_STDCALL* PFN_HSDisconnectDev)(HSHANDLE device);
typedef std::int32_t(PJ_STDCALL* PFN_HSErase)(HSHANDLE device);
// The three middle arguments are always 0.
typedef std::int32_t(PJ_STDCALL* PFN_HSCreateFile)(HSHANDLE device, std::int32_t fileNumber, std::int32_t reserved1,
                                                   std::int32_t reserved2, std::int32_t reserved3,
                                                   std::uint32_t fileSize);
// Writes the whole file from its first byte.
typedef std::int32_t(PJ_STDCALL* PFN_HSWriteFile)(HSHANDLE device, std::int32_t fileNumber, unsigned char* data,
                                                  std::uint32_t length);
// A null buffer asks for the file's size; with a buffer, *length is its size on entry and the
// bytes read on return.
typedef std::int32_t(PJ_STDCALL* PFN_HSReadFile)(HSHANDLE device, std::int32_t fileNumber, unsigned char* buffer,
                                                 std::uint32_t* length);
typedef std::int32_t(PJ_STDCALL* PFN_HSDeleteFile)(HSHANDLE device, std::int32_t fileNumber);
typedef std::int32_t(PJ_STDCALL* PFN_HSVerifyUserPin)(HSHANDLE device, char* pin);
// No capacity is passed: the serial goes into an area of our own.
typedef std::int32_t(PJ_STDCALL* PFN_HSGetSerial)(HSHANDLE device, char* serial);
// Looked up, never called.
typedef std::int32_t(PJ_STDCALL* PFN_HSGetTotalSize)(HSHANDLE device, std::uint32_t* totalSize);
typedef std::int32_t(PJ_STDCALL* PFN_HSGetFreeSize)(HSHANDLE device, std::uint32_t* freeSize);
}

// The entries in declaration order; each null when the library lacks it or is not loaded.
struct HSFunctionTable {
    PFN_HSConnectDev HSConnectDev;
    PFN_HSDisconnectDev HSDisconnectDev;
    PFN_HSErase HSErase;
    PFN_HSCreateFile HSCreateFile;
    PFN_HSWriteFile HSWriteFile;
    PFN_HSReadFile HSReadFile;
    PFN_HSDeleteFile HSDeleteFile;
    PFN_HSVerifyUserPin HSVerifyUserPin;
    PFN_HSGetSerial HSGetSerial;
    PFN_HSGetTotalSize HSGetTotalSize;
    PFN_HSGetFreeSize HSGetFreeSize;
};

// What a call through a missing entry gives; nothing is called.
constexpr std::int32_t kMissingFunction = 1;

// HSVerifyUserPin's answers for a refused PIN: a wrong one (a try spent) and one the key no
// longer takes, the right PIN included (no tries left; the wrong PIN that spends the last one
// answers this too).
constexpr std::int32_t kHSPinIncorrect = 0x0D000009;
constexpr std::int32_t kHSPinLocked = 0x0D00000A;

// The library's name, as the Windows build loads it (natively libHD_HardAPI.so).
constexpr char kHDDriverName[] = "HD_HardAPI.dll";

class CHDKeyDriverHelper {
public:
    // Zero-fills the table and loads the library.
    CHDKeyDriverHelper();
    // Unloads the library when it was loaded.
    virtual ~CHDKeyDriverHelper();
    CHDKeyDriverHelper(const CHDKeyDriverHelper&) = delete;
    CHDKeyDriverHelper& operator=(const CHDKeyDriverHelper&) = delete;

    // Loads the library (unless already loaded) and looks the entries up again; false when it
    // could not be loaded, after writing the load-failure text once.
    bool Load();

    bool Loaded() const { return module_ != nullptr; }
    const HSFunctionTable& Functions() const { return table_; }

    // Call-throughs: kMissingFunction without a call when the entry is missing.
    std::int32_t CreateFile(HSHANDLE device, std::int32_t fileNumber, std::uint32_t fileSize) const;
    std::int32_t WriteFile(HSHANDLE device, std::int32_t fileNumber, unsigned char* data, std::uint32_t length) const;

    // One call through an entry of the table, named as the library exports it: kMissingFunction
    // without a call when the entry is missing; a failure, or the missing entry, is kept.
    template <typename Fn, typename... Args>
    std::int32_t Call(const char* name, Fn entry, Args... args) const {
        if (entry == nullptr) {
            failures_.Missing(name);
            return kMissingFunction;
        }
        const std::int32_t result = entry(args...);
        failures_.Result(name, static_cast<std::uint32_t>(result));
        return result;
    }
    // The last call through Call, CreateFile or WriteFile that failed.
    token::DriverFailureRecord& Failures() const { return failures_; }

private:
    platform::LibraryHandle module_ = nullptr;
    HSFunctionTable table_{};
    mutable token::DriverFailureRecord failures_;
};

}  // namespace pj::huada
