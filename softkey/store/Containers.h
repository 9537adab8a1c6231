// The containers kept under one folder: those of an SKF application (<app>/containers) and
// those of a Huada key (<N>/containers). One folder per container, named by EncodeName:
//
//   <folder>/<c>/container.conf   seq, type (empty|rsa|sm2), bits
//   <folder>/<c>/sign.key         the signing key pair (hex values, mode 0600)
//   <folder>/<c>/sign.cer         signing certificate, DER
//   <folder>/<c>/enc.pub          encryption public key (hex values)
//   <folder>/<c>/enc.cer          encryption certificate, DER
//
// A container exists once its container.conf does; listings are in creation order.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "store/Store.h"

namespace softkey::store {

class ContainerFolder {
public:
    explicit ContainerFolder(fs::path folder) : folder_(std::move(folder)) {}
    const fs::path& folder() const { return folder_; }

    Status List(std::vector<ContainerRecord>& out) const;
    Status Load(const std::string& container, ContainerRecord& out) const;
    Status Create(ContainerRecord record);
    Status SaveSignKey(const std::string& container, const KeyPair& key);
    Status LoadSignKey(const std::string& container, KeyPair& out) const;
    Status SaveEncPublicKey(const std::string& container, const PublicKey& key);
    // sign: the signing key's public half (from sign.key), else the encryption key (enc.pub).
    Status LoadPublicKey(const std::string& container, bool sign, PublicKey& out) const;
    Status SaveCertificate(const std::string& container, bool sign, const Bytes& der);
    Status LoadCertificate(const std::string& container, bool sign, Bytes& out) const;

    fs::path Path(const std::string& container) const;

private:
    fs::path folder_;
};

}  // namespace softkey::store
