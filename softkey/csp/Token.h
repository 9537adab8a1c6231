// The Huada key the provider serves and its containers, read from the store at every call
// (as a key pulled out, or one provisioned since, is seen at once).
//
// The store is the one the soft drivers' control interface names (SoftKey_SetStore, then
// SOFTKEY_STORE_<STEM>, SOFTKEY_STORE). The key served is the first Huada key, in number
// order, that holds a container; without one, the first key. Its containers are listed in
// creation order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "csp/Objects.h"
#include "store/Containers.h"
#include "store/FileKeyStore.h"

namespace softkey::csp {

// The key served from the store at root: 0, or SCARD_E_NO_SMARTCARD without any key.
std::uint32_t FindServedKey(const std::string& root, unsigned& number);

// The context's key, still in its store: 0, or SCARD_W_REMOVED_CARD.
std::uint32_t CheckKey(const ContextObj& context);

// The containers of the context's key, in order.
std::vector<store::ContainerRecord> Containers(const ContextObj& context);

// The container the context works on (its own, or the key's first): 0, NTE_BAD_KEYSET when it
// has none (a verification context, a key without containers, a container gone since).
std::uint32_t ContextContainer(const ContextObj& context, store::ContainerRecord& out);

// The context behind a handle: 0, NTE_BAD_UID for a handle that is not a live context.
std::uint32_t FindContext(CryptProv handle, ContextObj*& out);

// A key or hash of the context: 0, or NTE_BAD_KEY / NTE_BAD_HASH for one that is not a live
// object of that context.
std::uint32_t FindKey(const ContextObj& context, CryptKey handle, KeyObj*& out);
std::uint32_t FindHash(const ContextObj& context, CryptHash handle, HashObj*& out);

}  // namespace softkey::csp
