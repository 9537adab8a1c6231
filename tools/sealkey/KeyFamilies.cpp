#include "KeyFamilies.h"

#include "huada/HDKeyOperator.h"
#include "skf/GMKeyOperator.h"
#include "skf/SkfTypes.h"
#include "token/ResultCodes.h"

namespace sealkey {

const char* const kFileKeyUnblock =
    "the file-API driver has no call to unblock it, so sealkey cannot: the key's issuer unblocks it with the "
    "vendor's own tool, or issues a new key";
const char* const kFileKeyUnblockBy = "the key's issuer unblocks it with the vendor's own tool, or issues a new key";

namespace {

PinVerdict VerdictOf(const pj::skf::CGMKeyOperator::PinAnswer& answer) {
    PinVerdict verdict;
    if (!answer.answered) return verdict;
    if (answer.result == pj::skf::SAR_PIN_LOCKED) {
        verdict.kind = PinVerdict::Kind::Locked;
        verdict.triesLeft = 0;
    } else if (answer.result == pj::skf::SAR_PIN_INCORRECT) {
        verdict.kind = answer.retries == 0 ? PinVerdict::Kind::Locked : PinVerdict::Kind::Wrong;
        verdict.triesLeft = static_cast<long>(answer.retries);
    }
    return verdict;
}

// The Huada driver tells a locked PIN from a wrong one, though not the tries left.
PinVerdict VerdictOf(const pj::huada::CHDKeyOperator::PinAnswer& answer) {
    PinVerdict verdict;
    if (!answer.answered) return verdict;
    if (answer.result == pj::huada::kHSPinLocked) {
        verdict.kind = PinVerdict::Kind::Locked;
        verdict.triesLeft = 0;
    } else if (answer.result == pj::huada::kHSPinIncorrect) {
        verdict.kind = PinVerdict::Kind::Wrong;
    }
    verdict.unblock = kFileKeyUnblock;
    return verdict;
}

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
    bool ManagesPins() const override { return true; }
    bool UserPinTries(unsigned long& most, unsigned long& left) override {
        pj::skf::ULONG maxRetries = 0;
        pj::skf::ULONG retriesLeft = 0;
        bool isDefault = false;
        if (operator_.ReadUserPinInfo(&maxRetries, &retriesLeft, &isDefault) != pj::token::kOk) return false;
        most = maxRetries;
        left = retriesLeft;
        return true;
    }
    PinVerdict LastRefusal() const override { return VerdictOf(operator_.LastPinAnswer()); }
    int ChangeUserPin(const char* oldPin, const char* newPin) override { return operator_.ChangeUserPin(oldPin, newPin); }
    int UnblockUserPin(const char* adminPin, const char* newPin) override {
        return operator_.UnblockUserPin(adminPin, newPin);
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
    // HSVerifyUserPin tells a wrong PIN from a locked one, and nothing about tries.
    bool ManagesPins() const override { return false; }
    bool UserPinTries(unsigned long&, unsigned long&) override { return false; }
    PinVerdict LastRefusal() const override { return VerdictOf(operator_.LastPinAnswer()); }
    int ChangeUserPin(const char*, const char*) override { return pj::token::kBadArgument; }
    int UnblockUserPin(const char*, const char*) override { return pj::token::kBadArgument; }

private:
    pj::huada::CHDKeyOperator operator_;
};

}  // namespace

std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath) {
    if (family == KeyFamily::File) return std::make_unique<FileKey>();
    return std::make_unique<SkfKey>(driverPath);
}

}  // namespace sealkey
