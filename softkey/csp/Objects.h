// The objects behind the provider's handles (control/HandleTable.h: a handle is only ever used
// after it is found among the live objects of this copy). Keys and hashes are not closed with
// the context they were made under: a caller that releases a context before destroying them
// leaves them outstanding, and the handle count shows it.
#pragma once

#include <string>

#include "control/HandleTable.h"
#include "crypto/Bytes.h"
#include "crypto/Hash.h"
#include "csp/Exports.h"

namespace softkey::csp {

struct ContextObj : control::HandleObject {
    ContextObj(std::string r, unsigned k, std::string c, bool verify, std::string name)
        : HandleObject("ctx", nullptr),
          root(std::move(r)),
          key(k),
          container(std::move(c)),
          verifyOnly(verify),
          providerName(std::move(name)) {}
    const std::string root;       // the store the context was acquired from
    const unsigned key;           // the Huada key it serves
    const std::string container;  // the container it was acquired on; empty: the key's first one
    const bool verifyOnly;        // CRYPT_VERIFYCONTEXT: no container, no private key
    const std::string providerName;
    std::size_t nextContainer = 0;  // PP_ENUMCONTAINERS position
    bool pinVerified = false;       // PP_SIGNATURE_PIN accepted on this context
};

struct KeyObj : control::HandleObject {
    KeyObj(unsigned ctx, std::string c, Bytes modulus, Bytes exponent)
        : HandleObject("key", nullptr), context(ctx), container(std::move(c)), n(std::move(modulus)),
          e(std::move(exponent)) {}
    const unsigned context;       // id of the context it was made under
    const std::string container;  // a user key's container; empty for an imported key
    const Bytes n, e;             // the public half, big-endian
};

struct HashObj : control::HandleObject {
    explicit HashObj(unsigned ctx) : HandleObject("hash", nullptr), context(ctx), digest(HashAlg::Md5) {}
    const unsigned context;
    Digest digest;
    bool finished = false;  // the value was asked for or signed: no more data
    Bytes value;
};

}  // namespace softkey::csp
