// Formatting and initialisation of Huada keys, and the MD5 digest of the default PIN (on the
// system's default provider, the key's own provider not being needed for it).
#include <cstdio>
#include <string>

#include "diag/Trace.h"
#include "huada/HDKeyOperator.h"
#include "platform/cryptoapi/CryptoApi.h"
#include "platform/cryptoapi/CryptoHandles.h"
#include "token/DefaultUserPin.h"
#include "token/KeyInfo.h"
#include "token/ResultCodes.h"
#include "token/SecretBuffer.h"

namespace pj::huada {

using namespace platform::cryptoapi;
using token::kBadArgument;
using token::kKeyUnreachable;
using token::kOk;
using token::kTokenStepFailed;

namespace {

constexpr std::uint32_t kMd5Length = 16;

}  // namespace

int CHDKeyOperator::LowFormat() {
    DeviceScope scope(*this);
    if (!scope.Open()) {
        diag::Trace("LowFormat 设备打开失败");
        return kKeyUnreachable;
    }
    const HSFunctionTable& fn = driver_->Functions();
    if (driver_->Call("HSErase", fn.HSErase, device_) != 0) {
        scope.Close();
        diag::Trace("LowFormat 设备删除所有文件失败");
        return kTokenStepFailed;
    }
    if (driver_->CreateFile(device_, kKeyInfoFileNumber, token::kKeyInfoFileSize) != 0) {
        scope.Close();
        diag::Trace("LowFormat 设备创建根文件失败");
        return kTokenStepFailed;
    }
    token::KeyInfoImage zeros{};
    const std::int32_t written =
        driver_->WriteFile(device_, kKeyInfoFileNumber, zeros.data(), static_cast<std::uint32_t>(zeros.size()));
    scope.Close();
    if (written != 0) {
        diag::Trace("LowFormat 设备写入根文件失败");
        return kTokenStepFailed;
    }
    return kOk;
}

int CHDKeyOperator::DeviceInit(int userMode, const char* unitId40, const char* userId240) {
    if (unitId40 == nullptr || userId240 == nullptr) return kBadArgument;
    std::string pin;
    if (!token::DefaultUserPin(&pin)) return kBadArgument;
    char hash[41] = {};
    // A failed digest leaves the field empty and initialisation goes on.
    CalcHash(reinterpret_cast<const unsigned char*>(pin.data()), hash);
    token::WipeBytes(&pin[0], pin.size());
    if (static_cast<unsigned int>(userMode) > 3) {
        diag::Trace("获取异常参数值");
        return kBadArgument;
    }
    const token::KeyInfoRecord record = token::DefaultKeyRecord(userMode, unitId40, userId240, hash);
    if (const int formatted = LowFormat(); formatted != kOk) {
        diag::Trace("LowFormat 发生错误！");
        return formatted;
    }
    if (const int written = WriteKeyInfo(record); written != kOk) {
        diag::Trace("WriteKeyInfo 发生错误！");
        return written;
    }
    currentDeviceIndex_ = 0;
    return kOk;
}

int CHDKeyOperator::CalcHash(const unsigned char* input6, char* digestText41) {
    // The failing step's error, read before anything else can change it; never 0.
    const auto failed = [](const char* text) {
        const std::uint32_t error = CryptLastError();
        diag::Trace(text);
        return static_cast<int>(error != 0 ? error : NTE_FAIL);
    };
    ContextHandle context;
    if (!AcquireContext(context, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        return failed("CalcHash CryptAcquireContext函数失败");
    }
    HashHandle hash;
    if (!CreateHash(context, CALG_MD5, hash)) return failed("CalcHash CryptCreateHash函数失败");
    if (!CryptHashData(hash.Get(), input6, 6, 0)) return failed("CalcHash CryptHashData函数失败");
    std::uint32_t size = 0;
    std::uint32_t sizeLength = sizeof(size);
    if (!CryptGetHashParam(hash.Get(), HP_HASHSIZE, reinterpret_cast<unsigned char*>(&size), &sizeLength, 0)) {
        return failed("CalcHash CryptGetHashParam函数失败");
    }
    // The text holds the 32 digits of an MD5 digest; no other size fits it.
    if (size != kMd5Length) {
        diag::Trace("CalcHash CryptGetHashParam函数失败");
        return static_cast<int>(NTE_BAD_HASH);
    }
    unsigned char digest[kMd5Length] = {};
    std::uint32_t digestLength = sizeof(digest);
    if (!CryptGetHashParam(hash.Get(), HP_HASHVAL, digest, &digestLength, 0)) {
        return failed("CalcHash CryptGetHashParam函数失败");
    }
    if (digestLength != kMd5Length) {
        diag::Trace("CalcHash CryptGetHashParam函数失败");
        return static_cast<int>(NTE_BAD_HASH);
    }
    digestText41[0] = '\0';
    for (std::uint32_t i = 0; i < kMd5Length; ++i) std::snprintf(digestText41 + 2 * i, 3, "%02X", digest[i]);
    return kOk;
}

}  // namespace pj::huada
