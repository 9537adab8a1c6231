#include "KeyFamilies.h"

#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "token/ResultCodes.h"

namespace sealkey {

const char* const kFileKeyUnblock =
    "the file-API driver has no call to unblock it, so sealkey cannot: the key's issuer unblocks it with the "
    "vendor's own tool, or issues a new key";
const char* const kFileKeyUnblockBy = "the key's issuer unblocks it with the vendor's own tool, or issues a new key";

namespace {

class SkfKey final : public FamilyKey {
public:
    explicit SkfKey(const std::string& driverPath) : operator_(driverPath.c_str()) {}

    KeyFamily Family() const override { return KeyFamily::Skf; }
    pj::token::CUsbKeyBase& Operator() override { return operator_; }
    bool FreeSpace(std::uint32_t& bytes) override { return operator_.GetFreeSize(&bytes) == pj::token::kOk; }
    bool PictureFileSize(int sealId, std::uint32_t& bytes) override {
        pj::skf::SessionScope scope(operator_);
        return scope.ConnectAndOpen() == pj::token::kOk && operator_.GetFileSize(sealId, &bytes) == pj::token::kOk;
    }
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
    bool PictureFileSize(int sealId, std::uint32_t& bytes) override {
        return operator_.GetFileSize(sealId, &bytes) == pj::token::kOk;
    }
    bool RewritesPicturesPlain() const override { return false; }
    int WritePlainPicture(int, const unsigned char*, std::uint32_t) override { return pj::token::kBadArgument; }

private:
    pj::huada::CHDKeyOperator operator_;
};

}  // namespace

PinVerdict VerdictOf(const pj::token::CUsbKeyBase& key) {
    using Kind = pj::token::PinRefusal::Kind;
    const pj::token::PinRefusal refusal = key.LastPinRefusal();
    PinVerdict verdict;
    if (refusal.kind == Kind::Locked) {
        verdict.kind = PinVerdict::Kind::Locked;
    } else if (refusal.kind == Kind::Wrong) {
        verdict.kind = PinVerdict::Kind::Wrong;
    } else {
        return verdict;
    }
    verdict.triesLeft = refusal.triesLeft;
    // A driver that cannot unblock the PIN leaves that to the key's issuer.
    if (!key.ManagesUserPin()) verdict.unblock = kFileKeyUnblock;
    return verdict;
}

std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath) {
    if (family == KeyFamily::File) return std::make_unique<FileKey>();
    return std::make_unique<SkfKey>(driverPath);
}

}  // namespace sealkey
