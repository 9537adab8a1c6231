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
typedef bool(PJ_STDCALL* PFN_InitialSession)(void**);
typedef std::int32_t(PJ_STDCALL* PFN_PJ_InitialSession)(void**);
typedef bool(PJ_STDCALL* PFN_RawSignData)(void*, const unsigned char*, std::uint32_t, unsigned char*,
                                          std::uint32_t*);
typedef bool(PJ_STDCALL* PFN_VerifyUserPin)(void*, const char*);
}

// The product library's file name on this build: PJ_DidoRedoDave.dll or libPJ_DidoRedoDave.so.
std::string ProductFileName();

// Copies the built product library into folder, with the two companion libraries unless told
// otherwise, as an integrator ships it beside its drivers; the folder is made when missing.
// Returns the product's path there, empty on failure.
std::string InstallProduct(const std::string& folder, bool withCompanions = true);

class ProductLibrary {
public:
    // Loads PJ_DidoRedoDave from the folder PJ_TEST_PRODUCT_DIR names, else from the build's bin
    // folder.
    ProductLibrary();
    // Loads PJ_DidoRedoDave by its full path in folder.
    explicit ProductLibrary(const std::string& folder);
    ~ProductLibrary();
    ProductLibrary(const ProductLibrary&) = delete;
    ProductLibrary& operator=(const ProductLibrary&) = delete;

    bool Loaded() const { return module_ != nullptr; }

    template <typename Fn>
    Fn Get(const char* name) const {
        void* address = platform::LookupSymbol(module_, name);
        Fn fn = nullptr;
        static_assert(sizeof(fn) == sizeof(address), "pointer sizes differ");
        __builtin_memcpy(&fn, &address, sizeof(fn));
        return fn;
    }

private:
    platform::LibraryHandle module_ = nullptr;
};

}  // namespace pj::testing
