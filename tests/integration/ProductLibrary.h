// The built product library, loaded by path the way a client loads it, with typed pointers to
// its twenty exports.
#pragma once

#include <cstdint>
#include <string>

#include "platform/CallingConvention.h"
#include "platform/Platform.h"

namespace pj::testing {

extern "C" {
typedef void(PJ_STDCALL* PFN_CloseSession)(void*);
typedef std::int32_t(PJ_STDCALL* PFN_GetSealCount)(void*);
typedef bool(PJ_STDCALL* PFN_GetSealInfo)(void*, std::int32_t, std::int32_t, unsigned char*, std::int32_t*);
typedef bool(PJ_STDCALL* PFN_GetSerial)(void*, char*, std::int32_t*);
typedef bool(PJ_STDCALL* PFN_GetSignCert)(void*, unsigned char*, std::uint32_t*);
// Differs from the next typedef only in its return type, so taking the wrong one still compiles
// and misreads the result.
typedef bool(PJ_STDCALL* PFN_InitialSession)(void**);
typedef std::int32_t(PJ_STDCALL* PFN_PJ_InitialSession)(void**);
typedef bool(PJ_STDCALL* PFN_RawSignData)(void*, const unsigned char*, std::uint32_t, unsigned char*,
                                          std::uint32_t*);
typedef bool(PJ_STDCALL* PFN_VerifyUserPin)(void*, const char*);
}

class ProductLibrary {
public:
    // Loads PJ_DidoRedoDave from the build's bin folder.
    ProductLibrary();
    // Loads the library at path (a copy of the built one is a library of its own to the loader,
    // with its own registry and settings).
    explicit ProductLibrary(const std::string& path);
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    // The constructor does not report a failed load; the null handle shows it here, so check this
    // before calling Get.
    bool Loaded() const { return module_ != nullptr; }

    // Nothing checks Fn against the export: the caller must pass the typedef that belongs to the
    // name.
    template <typename Fn>
    Fn Get(const char* name) const {
        void* address = platform::LookupSymbol(module_, name);
        Fn fn = nullptr;
        static_assert(sizeof(fn) == sizeof(address), "pointer sizes differ");
        // Copying the bytes avoids a cast from an object pointer to a function pointer; a null
        // address becomes a null function pointer.
        __builtin_memcpy(&fn, &address, sizeof(fn));
        return fn;
    }

private:
    platform::LibraryHandle module_ = nullptr;
};

// Copies the built product library into dir under stem (stem.dll, natively libstem.so) and
// returns the path to load it by.
std::string CopyProductLibrary(const std::string& dir, const std::string& stem);

}  // namespace pj::testing
