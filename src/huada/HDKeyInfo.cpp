// The key information file on Huada keys: file number 1, read and rewritten whole by the
// shared parse and write code through the file primitives.
#include "diag/LogSink.h"
#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "token/KeyInfo.h"
#include "token/KeyInfoFile.h"
#include "token/ResultCodes.h"

namespace pj::huada {

using token::kBadArgument;
using token::kOk;

namespace {

// File 1 read and written whole through the primitives, each failure with the caller's text.
class KeyInfoFile : public token::IKeyInfoStorage {
public:
    KeyInfoFile(CHDKeyOperator& keyOperator, const char* readFailure, const char* writeFailure)
        : operator_(keyOperator), readFailure_(readFailure), writeFailure_(writeFailure) {}

    int ReadImage(token::KeyInfoImage& image) override {
        const int result =
            operator_.ReadContent(kKeyInfoFileNumber, 0, static_cast<std::uint32_t>(image.size()), image.data());
        if (result != kOk && readFailure_ != nullptr) diag::Trace(readFailure_);
        return result;
    }
    int ReadImageForRewrite(token::KeyInfoImage& image) override {
        const int result = operator_.ReadKeyInfoForRewrite(image);
        if (result != kOk && readFailure_ != nullptr) diag::Trace(readFailure_);
        return result;
    }
    int WriteImage(const token::KeyInfoImage& image) override {
        const int result = operator_.WriteContent(0, static_cast<std::uint32_t>(image.size()), image.data());
        if (result != kOk && writeFailure_ != nullptr) diag::Trace(writeFailure_);
        return result;
    }

private:
    CHDKeyOperator& operator_;
    const char* readFailure_;
    const char* writeFailure_;
};

}  // namespace

int CHDKeyOperator::ReadKeyInfo(token::KeyInfoRecord* record) {
    const diag::LogSink sink = diag::ResolveLogSink();
    const char* self = "CHDKeyOperator::ReadKeyInfo";
    sink("%s--------------1", self);
    if (record == nullptr) return kBadArgument;
    KeyInfoFile file(*this, "ReadKeyInfo 设备读取失败", nullptr);
    token::KeyInfoImage image{};
    if (const int read = file.ReadImage(image); read != kOk) return read;
    sink("%s--------------2", self);
    token::ParseKeyInfo(image, record);
    for (const token::SealSlot& slot : record->slots) {
        sink("%s--------------3", self);
        sink("%s--------------4：：%d", self, slot.inUse ? 1 : 0);
    }
    return kOk;
}

int CHDKeyOperator::ReadKeyBaseInfo(token::KeyBaseInfo* info) {
    if (info == nullptr) return kBadArgument;
    KeyInfoFile file(*this, "ReadVNKeyInfo 设备读取失败", nullptr);
    return token::ReadKeyBaseInfo(file, info);
}

int CHDKeyOperator::WriteKeyInfo(token::KeyInfoRecord record) {
    KeyInfoFile file(*this, "WriteKeyInfo 设备读取失败", "WriteKeyInfo 设备写入失败");
    return token::WriteKeyInfo(file, record);
}

int CHDKeyOperator::WriteKeyBaseInfo(token::KeyBaseInfo info) {
    KeyInfoFile file(*this, nullptr, nullptr);
    return token::WriteKeyBaseInfo(file, info);
}

int CHDKeyOperator::WriteSealInfo(int sealId, const token::SealSlot& slot) {
    if (!token::IsSealId(sealId)) {
        diag::Trace("WriteSealInfo 参数错误");
        return kBadArgument;
    }
    KeyInfoFile file(*this, "WriteSealInfo 设备读取失败", "WriteSealInfo 设备写入失败");
    return token::WriteSealEntry(file, sealId, slot);
}

}  // namespace pj::huada
