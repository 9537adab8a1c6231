// Making keys: the steps behind the softkey command, also used by tests that provision a store
// in-process.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/FileKeyStore.h"
#include "store/Store.h"

namespace softkey::provision {

struct AppSpec {
    std::string name;
    std::string userPin;
    std::string adminPin;  // empty: the user PIN
    std::uint32_t userRetries = store::kDefaultPinRetries;
    std::uint32_t adminRetries = store::kDefaultPinRetries;
    std::uint32_t createFileRights = store::kRightsAnyone;
    bool signNeedsLogin = true;
};

// Wipes nothing of spec; the caller owns and wipes the PINs.
bool AddApp(store::Store& store, const std::string& device, const AppSpec& spec, std::string& error);

struct ContainerSpec {
    std::string name;
    store::KeyType type = store::KeyType::Rsa;
    unsigned bits = 2048;        // RSA: 1024 or 2048 (what RSAPUBLICKEYBLOB holds)
    std::string subject;         // empty: "CN=<container name>"
    bool signKey = true;         // a signing key pair
    bool signCert = true;        // and its certificate
    bool encCert = false;        // an encryption certificate (its private key is not kept)
    unsigned days = 3650;
};

// Generates the keys and certificates first, then writes the container, so a failure leaves
// no half-made container behind.
bool AddContainer(store::Store& store, const std::string& device, const std::string& app, const ContainerSpec& spec,
                  std::string& error);

// A Huada key under its number: serial, user PIN and tries, total space. Unformatted it holds
// no file at all, as a key fresh from the vendor; formatted it holds what a product's format
// leaves: file 1, the key information file, of 1024 zero bytes.
struct FileKeySpec {
    unsigned number = 0;
    // Containers the key's CryptoAPI provider serves, in this order (RSA or empty): the first
    // with a signing key and certificate is the one a product signs with.
    std::vector<ContainerSpec> containers;
    std::string serial;
    std::string userPin;
    std::uint32_t retries = store::kDefaultPinRetries;
    std::uint32_t totalSpace = store::kDefaultTotalSpace;
    bool format = false;
};

// The file a format leaves on a Huada key.
constexpr std::uint32_t kFormatFileNumber = 1;

// A failure leaves no key behind. Wipes nothing of spec; the caller owns and wipes the PIN.
bool AddFileKey(store::FileKeyStore& store, const FileKeySpec& spec, std::string& error);

// A container on an existing Huada key, as AddContainer makes one (RSA or empty, no
// encryption certificate).
bool AddFileKeyContainer(store::FileKeyStore& store, unsigned number, const ContainerSpec& spec, std::string& error);

// A container made from a key pair made elsewhere (keyfiles::ReadPrivateKey) and, when not
// empty, its certificate (DER, checked to be the key's). Nothing is kept when a check fails.
bool ImportContainer(store::Store& store, const std::string& device, const std::string& app, const std::string& name,
                     const store::KeyPair& key, const Bytes& certificate, std::string& error);
// The same in a Huada key's container, which holds RSA keys only.
bool ImportFileKeyContainer(store::FileKeyStore& store, unsigned number, const std::string& name,
                            const store::KeyPair& key, const Bytes& certificate, std::string& error);

}  // namespace softkey::provision
