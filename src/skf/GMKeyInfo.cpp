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
    // Fills the whole image from offset 0 through the operator's current application handle, so it
    // works only while the scope in WithKeyInfoFile is alive.
    int ReadImage(token::KeyInfoImage& image) override {
        return operator_.ReadContent(1, 0, static_cast<std::uint32_t>(image.size()), image.data());
    }
    int ReadImageForRewrite(token::KeyInfoImage& image) override { return operator_.ReadKeyInfoForRewrite(image); }
    int WriteImage(const token::KeyInfoImage& image) override {
        // WriteContent takes the length first, then the file number and offset, while ReadContent
        // starts with the file number; swapped integers would still compile.
        return operator_.WriteContent(static_cast<std::uint32_t>(image.size()), 1, 0, image.data());
    }

private:
    CGMKeyOperator& operator_;
};

// Runs one read or read-modify-write of the file inside a connection of the operation's own.
template <typename Step>
int WithKeyInfoFile(CGMKeyOperator& keyOperator, Step step) {
    // Declared before the step runs and destroyed after its result is computed, so the file stays
    // reachable throughout. Inside WriteSealData or DelSealData it finds their connection open and
    // leaves it open for their next steps.
    SessionScope scope(keyOperator);
    // 1 means the key was not reached, 2 that its application did not open; either way the step
    // never runs.
    if (const int opened = scope.ConnectAndOpen(); opened != token::kOk) return opened;
    OpenKeyInfoFile file(keyOperator);
    return step(file);
}

}  // namespace

int CGMKeyOperator::ReadKeyInfo(token::KeyInfoRecord* record) {
    sink_("CGMKeyOperator...ReadKeyInfo...%s...1", driverPath_.c_str());
    if (record == nullptr) return token::kBadArgument;
    return WithKeyInfoFile(*this, [record](OpenKeyInfoFile& file) { return token::ReadKeyInfo(file, record); });
}

int CGMKeyOperator::WriteKeyInfo(token::KeyInfoRecord record) {
    sink_("CGMKeyOperator...WriteKeyInfo...%s...1", driverPath_.c_str());
    // Capturing the by-value parameter by reference is sound because the step finishes before
    // WithKeyInfoFile returns.
    return WithKeyInfoFile(*this, [&record](OpenKeyInfoFile& file) { return token::WriteKeyInfo(file, record); });
}

int CGMKeyOperator::ReadKeyBaseInfo(token::KeyBaseInfo* info) {
    sink_("CGMKeyOperator...ReadKeyBaseInfo...%s...1", driverPath_.c_str());
    if (info == nullptr) return token::kBadArgument;
    return WithKeyInfoFile(*this, [info](OpenKeyInfoFile& file) { return token::ReadKeyBaseInfo(file, info); });
}

int CGMKeyOperator::WriteKeyBaseInfo(token::KeyBaseInfo info) {
    sink_("CGMKeyOperator...WriteKeyBaseInfo...%s...1", driverPath_.c_str());
    return WithKeyInfoFile(*this, [&info](OpenKeyInfoFile& file) { return token::WriteKeyBaseInfo(file, info); });
}

// WriteSealData passes a filled slot to claim an entry; DelSealData passes one with only sealId
// set, so inUse is false and the entry becomes free.
int CGMKeyOperator::WriteSealInfo(int sealId, const token::SealSlot& slot) {
    sink_("CGMKeyOperator...WriteSealInfo...%s...1:%d", driverPath_.c_str(), sealId);
    if (!token::IsSealId(sealId)) return token::kBadArgument;
    return WithKeyInfoFile(*this,
                           [sealId, &slot](OpenKeyInfoFile& file) { return token::WriteSealEntry(file, sealId, slot); });
}

}  // namespace pj::skf
