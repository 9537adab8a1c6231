// The key information file on SKF keys: file number 1 of the first application, read and
// rewritten whole by the shared parse and write code.
#include "skf/GMKeyOperator.h"
#include "token/KeyInfoFile.h"
#include "token/ResultCodes.h"

namespace pj::skf {

namespace {

// File 1 inside an application the caller holds open.
class OpenKeyInfoFile : public token::IKeyInfoStorage {
public:
    explicit OpenKeyInfoFile(CGMKeyOperator& keyOperator) : operator_(keyOperator) {}
    int ReadImage(token::KeyInfoImage& image) override {
        return operator_.ReadContent(1, 0, static_cast<std::uint32_t>(image.size()), image.data());
    }
    int WriteImage(const token::KeyInfoImage& image) override {
        return operator_.WriteContent(static_cast<std::uint32_t>(image.size()), 1, 0, image.data());
    }

private:
    CGMKeyOperator& operator_;
};

}  // namespace

int CGMKeyOperator::ReadKeyInfo(token::KeyInfoRecord* record) {
    sink_("CGMKeyOperator...ReadKeyInfo...%s...1", driverPath_.c_str());
    if (record == nullptr) return token::kBadArgument;
    SessionScope scope(*this);
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(*this);
    return token::ReadKeyInfo(file, record);
}

int CGMKeyOperator::WriteKeyInfo(token::KeyInfoRecord record) {
    sink_("CGMKeyOperator...WriteKeyInfo...%s...1", driverPath_.c_str());
    SessionScope scope(*this);
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(*this);
    return token::WriteKeyInfo(file, record);
}

int CGMKeyOperator::ReadKeyBaseInfo(token::KeyBaseInfo* info) {
    sink_("CGMKeyOperator...ReadKeyBaseInfo...%s...1", driverPath_.c_str());
    if (info == nullptr) return token::kBadArgument;
    SessionScope scope(*this);
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(*this);
    return token::ReadKeyBaseInfo(file, info);
}

int CGMKeyOperator::WriteKeyBaseInfo(token::KeyBaseInfo info) {
    sink_("CGMKeyOperator...WriteKeyBaseInfo...%s...1", driverPath_.c_str());
    SessionScope scope(*this);
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(*this);
    return token::WriteKeyBaseInfo(file, info);
}

int CGMKeyOperator::WriteSealInfo(int sealId, const token::SealSlot& slot) {
    sink_("CGMKeyOperator...WriteSealInfo...%s...1:%d", driverPath_.c_str(), sealId);
    if (!token::IsSealId(sealId)) return token::kBadArgument;
    SessionScope scope(*this);
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(*this);
    return token::WriteSealEntry(file, sealId, slot);
}

}  // namespace pj::skf
