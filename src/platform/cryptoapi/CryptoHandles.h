// Owners of CryptoAPI handles: a context is released, a key or a hash destroyed when its owner
// goes, on every path out of an operation. Declare a context's owner before the owners of the
// keys and hashes made under it, so those go first.
//
// The Acquire/GetUserKey/ImportKey/CreateHash helpers make the call and take the handle only
// when it succeeded: a failed call's out-value is never released. CryptLastError() still tells
// why a helper failed, as long as nothing else was called since.
#pragma once

#include <cstdint>

#include "platform/cryptoapi/CryptoApi.h"

namespace pj::platform::cryptoapi {

namespace handle_release {
inline bool Context(CryptProv prov) { return CryptReleaseContext(prov, 0); }
inline bool Key(CryptKey key) { return CryptDestroyKey(key); }
inline bool Hash(CryptHash hash) { return CryptDestroyHash(hash); }
}  // namespace handle_release

template <typename Handle, bool (*Free)(Handle)>
class UniqueCryptoHandle {
public:
    UniqueCryptoHandle() = default;
    ~UniqueCryptoHandle() { Reset(); }
    UniqueCryptoHandle(const UniqueCryptoHandle&) = delete;
    UniqueCryptoHandle& operator=(const UniqueCryptoHandle&) = delete;
    UniqueCryptoHandle(UniqueCryptoHandle&& other) noexcept : handle_(other.handle_) { other.handle_ = 0; }
    UniqueCryptoHandle& operator=(UniqueCryptoHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            handle_ = other.handle_;
            other.handle_ = 0;
        }
        return *this;
    }

    Handle Get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0; }

    // Takes ownership of a handle (an owned one is handed back first).
    void Adopt(Handle handle) {
        Reset();
        handle_ = handle;
    }
    // Hands the handle back now: the hand-back's own answer (true when nothing was held).
    bool Reset() {
        if (handle_ == 0) return true;
        const Handle handle = handle_;
        handle_ = 0;
        return Free(handle);
    }

private:
    Handle handle_ = 0;
};

using ContextHandle = UniqueCryptoHandle<CryptProv, &handle_release::Context>;
using KeyHandle = UniqueCryptoHandle<CryptKey, &handle_release::Key>;
using HashHandle = UniqueCryptoHandle<CryptHash, &handle_release::Hash>;

inline bool AcquireContext(ContextHandle& out, const char* container, const char* provider, std::uint32_t provType,
                           std::uint32_t flags) {
    CryptProv prov = 0;
    if (!CryptAcquireContextA(&prov, container, provider, provType, flags)) return false;
    out.Adopt(prov);
    return true;
}

inline bool GetUserKey(const ContextHandle& prov, std::uint32_t keySpec, KeyHandle& out) {
    CryptKey key = 0;
    if (!CryptGetUserKey(prov.Get(), keySpec, &key)) return false;
    out.Adopt(key);
    return true;
}

inline bool ImportKey(const ContextHandle& prov, const unsigned char* data, std::uint32_t length, KeyHandle& out) {
    CryptKey key = 0;
    if (!CryptImportKey(prov.Get(), data, length, 0, 0, &key)) return false;
    out.Adopt(key);
    return true;
}

inline bool CreateHash(const ContextHandle& prov, AlgId algorithm, HashHandle& out) {
    CryptHash hash = 0;
    if (!CryptCreateHash(prov.Get(), algorithm, 0, 0, &hash)) return false;
    out.Adopt(hash);
    return true;
}

}  // namespace pj::platform::cryptoapi
