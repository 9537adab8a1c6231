/*
 * Puts the SKF and file-API operators behind one FamilyKey interface, so callers reach shared
 * operations through Operator() and family-specific ones through virtual calls. Each wrapper holds
 * its operator by value, so the reference from Operator() is valid only while the FamilyKey lives.
 */
#include "KeyFamilies.h"

#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "token/ResultCodes.h"

namespace sealkey {

namespace {

class SkfKey final : public FamilyKey {
public:
    explicit SkfKey(const std::string& driverPath) : operator_(driverPath.c_str()) {}

    KeyFamily Family() const override { return KeyFamily::Skf; }
    pj::token::CUsbKeyBase& Operator() override { return operator_; }
    // The byte count is meaningful only when this returns true.
    bool FreeSpace(std::uint32_t& bytes) override { return operator_.GetFreeSize(&bytes) == pj::token::kOk; }
    bool RewritesPicturesPlain() const override { return true; }
    int WritePlainPicture(int sealId, const unsigned char* gif, std::uint32_t length) override {
        return operator_.WritePlainPicture(sealId, gif, length);
    }

private:
    pj::skf::CGMKeyOperator operator_;
};

class FileKey final : public FamilyKey {
public:
    KeyFamily Family() const override { return KeyFamily::File; }
    pj::token::CUsbKeyBase& Operator() override { return operator_; }
    bool FreeSpace(std::uint32_t& bytes) override { return operator_.GetFreeSize(&bytes) == pj::token::kOk; }
    bool RewritesPicturesPlain() const override { return false; }
    // Refuses without calling the operator; RewritesPicturesPlain lets a caller find out
    // beforehand.
    int WritePlainPicture(int, const unsigned char*, std::uint32_t) override { return pj::token::kBadArgument; }

private:
    pj::huada::CHDKeyOperator operator_;
};

}  // namespace

// driverPath matters only for SKF; the file-API operator is built without it.
std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath) {
    if (family == KeyFamily::File) return std::make_unique<FileKey>();
    return std::make_unique<SkfKey>(driverPath);
}

}  // namespace sealkey
