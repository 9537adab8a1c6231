// A provider module for the tests of the POSIX CryptoAPI layer. It serves one key and MD5-less
// "hashes" that only count the bytes given to them, answers PP_NAME with the name the layer
// handed it and PP_CONTAINER with the container, and keeps a log of the handles it was given, so
// a test can see what reached the provider and what the layer refused. Built once complete and
// once without CPSignHash (MOCK_WITHOUT_SIGNHASH).
#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#include "platform/cryptoapi/CryptoProvider.h"

using namespace pj::platform::cryptoapi;

// Plays the provider side of the CryptoAPI calls with plain bookkeeping instead of cryptography. A
// context, key or hash is a number from one rising counter, and it is live while that number sits
// in the matching set: creating calls insert it, and release and destroy calls erase it. All entry
// points share one State for the whole module, which lasts until MockProvider_Reset. Each call
// except CPAcquireContext writes its log line before it checks anything, so refused calls show up
// in the log too. Failures return 0 with the code in errno.
#define MOCK_EXPORT extern "C" PJ_LIBRARY_EXPORT

namespace {

// One counter feeds all three sets, so a key handle passed where a hash is expected is not found
// there. The name and container belong to the module, not to a context: each successful acquire
// overwrites them, and with two contexts open both report the later one's texts.
struct State {
    std::set<CryptProv> contexts;
    std::set<CryptKey> keys;
    std::set<CryptHash> hashes;
    std::string name;
    std::string container;
    std::string log;
    // Incremented before use, so the first handle is 0x7001. The log prints handles through
    // std::to_string, in decimal, where that one reads 28673.
    std::uintptr_t next = 0x7000;  // far from the layer's own handle values
};

State& Get() {
    static State state;
    return state;
}

// The error codes with the top bit set turn negative as an int; cast errno back to std::uint32_t
// before comparing. Returning the 0 from here lets callers write the failure as a single return.
ProviderBool Fail(std::uint32_t code) {
    errno = static_cast<int>(code);
    return 0;
}

void Log(const std::string& line) { Get().log += line + "\n"; }

// Follows the CryptoAPI length protocol, with the NUL counted. For "abc" the size is 4: null data
// returns 1 with the length set to 4, a capacity of 3 fails with ERROR_MORE_DATA and the length
// still set to 4, and a capacity of 4 receives the text and its NUL. The length pointer must not
// be null.
ProviderBool Deliver(const std::string& text, unsigned char* data, std::uint32_t* length) {
    const std::uint32_t size = static_cast<std::uint32_t>(text.size() + 1);
    // Saved before the length is overwritten with the needed size; otherwise the capacity check
    // would compare the size with itself and never fail.
    const std::uint32_t capacity = *length;
    *length = size;
    if (data == nullptr) return 1;
    if (capacity < size) return Fail(ERROR_MORE_DATA);
    std::memcpy(data, text.c_str(), size);
    return 1;
}

}  // namespace

// The handles the provider saw, one line per call: "GetProvParam 7001".
MOCK_EXPORT const char* MockProvider_Log() { return Get().log.c_str(); }
// Zero means that every handle given out was released or destroyed; releasing a context does not
// remove the keys and hashes made under it.
MOCK_EXPORT unsigned MockProvider_Outstanding() {
    return static_cast<unsigned>(Get().contexts.size() + Get().keys.size() + Get().hashes.size());
}
// Also restarts the counter, so handle numbers from before can be issued again. A pointer obtained
// from MockProvider_Log must not be used after this.
MOCK_EXPORT void MockProvider_Reset() { Get() = State(); }

MOCK_EXPORT ProviderBool CPAcquireContext(CryptProv* phProv, const char* szContainer, std::uint32_t,
                                          VTableProvStruc* pVTable) {
    State& s = Get();
    // This container name lets a test provoke a failed acquire. It is refused before any state
    // changes, so it leaves no handle and no log line.
    if (szContainer != nullptr && std::strcmp(szContainer, "missing") == 0) return Fail(NTE_BAD_KEYSET);
    // A std::string cannot be assigned a null pointer, so a null table or name becomes an empty
    // text. The text is copied, and the caller's table need not outlive the call.
    s.name = pVTable != nullptr && pVTable->pszProvName != nullptr ? pVTable->pszProvName : "";
    s.container = szContainer != nullptr ? szContainer : "";
    *phProv = ++s.next;
    s.contexts.insert(*phProv);
    Log("AcquireContext " + std::to_string(*phProv) + " version " +
        std::to_string(pVTable != nullptr ? pVTable->Version : 0) + " type " +
        std::to_string(pVTable != nullptr ? pVTable->dwProvType : 0));
    return 1;
}

MOCK_EXPORT ProviderBool CPReleaseContext(CryptProv hProv, std::uint32_t) {
    Log("ReleaseContext " + std::to_string(hProv));
    // erase returns how many entries it removed, so a second release of the same handle gets 0 and
    // fails.
    return Get().contexts.erase(hProv) != 0 ? 1 : Fail(NTE_BAD_UID);
}

MOCK_EXPORT ProviderBool CPGetProvParam(CryptProv hProv, std::uint32_t dwParam, unsigned char* pbData,
                                        std::uint32_t* pdwDataLen, std::uint32_t) {
    Log("GetProvParam " + std::to_string(hProv));
    if (Get().contexts.count(hProv) == 0) return Fail(NTE_BAD_UID);
    if (dwParam == PP_NAME) return Deliver(Get().name, pbData, pdwDataLen);
    if (dwParam == PP_CONTAINER) return Deliver(Get().container, pbData, pdwDataLen);
    return Fail(NTE_BAD_TYPE);
}

MOCK_EXPORT ProviderBool CPSetProvParam(CryptProv hProv, std::uint32_t, const unsigned char*, std::uint32_t) {
    Log("SetProvParam " + std::to_string(hProv));
    return Fail(NTE_BAD_TYPE);
}

// Each call issues a new handle, even for the same key, and each needs its own CPDestroyKey. The
// context handle is only logged here, not looked up.
MOCK_EXPORT ProviderBool CPGetUserKey(CryptProv hProv, std::uint32_t dwKeySpec, CryptKey* phUserKey) {
    Log("GetUserKey " + std::to_string(hProv));
    if (dwKeySpec != AT_SIGNATURE) return Fail(NTE_NO_KEY);
    *phUserKey = ++Get().next;
    Get().keys.insert(*phUserKey);
    return 1;
}

MOCK_EXPORT ProviderBool CPGetKeyParam(CryptProv hProv, CryptKey hKey, std::uint32_t, unsigned char*,
                                       std::uint32_t*, std::uint32_t) {
    Log("GetKeyParam " + std::to_string(hProv) + " " + std::to_string(hKey));
    // Success depends on the key handle alone and writes nothing to the caller's buffer or length.
    return Get().keys.count(hKey) != 0 ? 1 : Fail(NTE_BAD_KEY);
}

MOCK_EXPORT ProviderBool CPExportKey(CryptProv hProv, CryptKey hKey, CryptKey, std::uint32_t, std::uint32_t,
                                     unsigned char*, std::uint32_t*) {
    Log("ExportKey " + std::to_string(hProv) + " " + std::to_string(hKey));
    return Fail(NTE_BAD_TYPE);
}

MOCK_EXPORT ProviderBool CPImportKey(CryptProv hProv, const unsigned char*, std::uint32_t, CryptKey, std::uint32_t,
                                     CryptKey* phKey) {
    Log("ImportKey " + std::to_string(hProv));
    *phKey = ++Get().next;
    Get().keys.insert(*phKey);
    return 1;
}

MOCK_EXPORT ProviderBool CPDestroyKey(CryptProv hProv, CryptKey hKey) {
    Log("DestroyKey " + std::to_string(hProv) + " " + std::to_string(hKey));
    return Get().keys.erase(hKey) != 0 ? 1 : Fail(NTE_BAD_KEY);
}

MOCK_EXPORT ProviderBool CPCreateHash(CryptProv hProv, AlgId, CryptKey, std::uint32_t, CryptHash* phHash) {
    Log("CreateHash " + std::to_string(hProv));
    *phHash = ++Get().next;
    Get().hashes.insert(*phHash);
    return 1;
}

MOCK_EXPORT ProviderBool CPHashData(CryptProv hProv, CryptHash hHash, const unsigned char*, std::uint32_t,
                                    std::uint32_t) {
    Log("HashData " + std::to_string(hProv) + " " + std::to_string(hHash));
    return Get().hashes.count(hHash) != 0 ? 1 : Fail(NTE_BAD_HASH);
}

MOCK_EXPORT ProviderBool CPGetHashParam(CryptProv hProv, CryptHash hHash, std::uint32_t, unsigned char*,
                                        std::uint32_t*, std::uint32_t) {
    Log("GetHashParam " + std::to_string(hProv) + " " + std::to_string(hHash));
    return Fail(NTE_BAD_TYPE);
}

MOCK_EXPORT ProviderBool CPDestroyHash(CryptProv hProv, CryptHash hHash) {
    Log("DestroyHash " + std::to_string(hProv) + " " + std::to_string(hHash));
    return Get().hashes.erase(hHash) != 0 ? 1 : Fail(NTE_BAD_HASH);
}

#ifndef MOCK_WITHOUT_SIGNHASH
// Signs by writing the description it received, narrowed, so the test sees the text arrive.
MOCK_EXPORT ProviderBool CPSignHash(CryptProv hProv, CryptHash hHash, std::uint32_t,
                                    const ProviderWideChar* szDescription, std::uint32_t, unsigned char* pbSignature,
                                    std::uint32_t* pdwSigLen) {
    Log("SignHash " + std::to_string(hProv) + " " + std::to_string(hHash));
    // Keeps a null description apart from an empty one: null delivers this text, 15 bytes with its
    // NUL, while an empty description delivers just the NUL.
    std::string text = "no description";
    if (szDescription != nullptr) {
        text.clear();
        // The cast keeps the low byte of each character, so ASCII arrives unchanged but 0x4E2D
        // would arrive as 0x2D. The description must end in a zero character.
        for (const ProviderWideChar* p = szDescription; *p != 0; ++p) text.push_back(static_cast<char>(*p));
    }
    return Deliver(text, pbSignature, pdwSigLen);
}
#endif

MOCK_EXPORT ProviderBool CPVerifySignature(CryptProv hProv, CryptHash hHash, const unsigned char*, std::uint32_t,
                                           CryptKey hPubKey, const ProviderWideChar*, std::uint32_t) {
    // The public key handle is logged as well, so a test can see which key reached the provider;
    // the answer is success for any handles.
    Log("VerifySignature " + std::to_string(hProv) + " " + std::to_string(hHash) + " " + std::to_string(hPubKey));
    return 1;
}
