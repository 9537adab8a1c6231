#include "skf/GMKeySign.h"

#include <cstring>
#include <string>
#include <vector>

#include "diag/Trace.h"
#include "skf/DeviceInfo.h"
#include "skf/GMKeyOperator.h"
#include "skf/KeyWalks.h"
#include "skf/SignDriverCall.h"
#include "token/OutputShape.h"
#include "token/SecretBuffer.h"

namespace pj::skf {

namespace {

// Lengths a driver reports are checked before anything is allocated for them.
constexpr ULONG kLargestSignatureQuery = 1u << 16;
constexpr ULONG kLargestDigest = 1024;
constexpr ULONG kPublicKeyBuffer = 512;
// The data shown when RSA signing is refused is cut to a line of this size.
constexpr std::size_t kDataLineSize = 102400;

constexpr ULONG kSm2KeyBits = 256;
// SM2's e, an SM3 value.
constexpr std::uint32_t kSm2DigestLength = 32;

using Bytes = std::vector<BYTE>;

// Drivers take non-const pointers for data they only read.
unsigned char* Writable(const unsigned char* data) { return const_cast<unsigned char*>(data); }

}  // namespace

bool SignSequence::OpenDevice() {
    const SkfFunctionTable& fn = device_.functions;
    diag::Trace("REVUZ...CHDGMKeyOperator::OpenDevice...1");
    bool sized = false;
    auto enumerate = [&fn, this](LPSTR list, ULONG* size) {
        return TimedDriverCall(device_.failures, "SKF_EnumDev", nullptr, fn.EnumDev, 1, list, size);
    };
    const ULONG listed = device_.keptDevices.Enumerate(
        [&](LPSTR list, ULONG* size) {
            return device_.path.EnumDev(list, size, enumerate);
        },
        [&sized] {
            sized = true;
            diag::Trace("REVUZ...CHDGMKeyOperator::OpenDevice..2");
            diag::Trace("REVUZ...CHDGMKeyOperator::OpenDevice...12");
        });
    if (!sized) {
        diag::Trace("REVUZ...CHDGMKeyOperator::OpenDevice...11");
        return false;
    }
    if (listed != SAR_OK) return false;

    std::string first = device_.keptDevices.First();
    if (!device_.chosenDevice.empty()) {
        first.clear();
        for (const std::string& name : device_.keptDevices.Names()) {
            if (name == device_.chosenDevice) first = name;
        }
    }
    diag::Trace(first.c_str());
    // An empty list names no device; the driver is not asked to connect to nothing.
    auto connect = [&fn, this](LPSTR name, DEVHANDLE* device) {
        return TimedDriverCall(device_.failures, "SKF_ConnectDev", "==================SKF_ConnectDev", fn.ConnectDev, name, device);
    };
    const ULONG connected =
        first.empty() ? kMissingFunction : device_.path.ConnectDev(&first[0], &device_.device, connect, enumerate);
    if (connected != SAR_OK) {
        diag::Trace("CHDGMKeyOperator::OpenDevice()-------------------0");
        return false;
    }
    diag::Trace("CHDGMKeyOperator::OpenDevice()-------------------1");
    diag::Trace("========================**************o");
    return true;
}

void SignSequence::CloseDevice() {
    const SkfFunctionTable& fn = device_.functions;
    diag::Trace("CHDGMKeyOperator::CloseDevice-------------1");
    if (device_.application != nullptr) {
        diag::Trace("CHDGMKeyOperator::CloseDevice-------------2");
        auto close = [&fn, this](HAPPLICATION application) {
            return TimedDriverCall(device_.failures, "SKF_CloseApplication", "==================SKF_CloseApplication",
                                   fn.CloseApplication, application);
        };
        device_.path.CloseApplication(device_.application, close);
        device_.application = nullptr;
    }
    if (device_.device != nullptr) {
        diag::Trace("CHDGMKeyOperator::CloseDevice-------------3");
        auto disconnect = [&fn, this](DEVHANDLE device) {
            return TimedDriverCall(device_.failures, "SKF_DisConnectDev", "==================SKF_DisConnectDev", fn.DisConnectDev,
                                   device);
        };
        device_.path.DisConnectDev(device_.device, disconnect);
        device_.device = nullptr;
    }
    if (device_.markDisconnected) device_.markDisconnected();
    diag::Trace("=========================**************c");
}

bool SignSequence::OpenFirstApplication() {
    const SkfFunctionTable& fn = device_.functions;
    auto enumerate = [&](LPSTR list, ULONG* size) {
        return TimedDriverCall(device_.failures, "SKF_EnumApplication", "CHDGMKeyDriverHelper::SKF_EnumApplication-----------1",
                               fn.EnumApplication, device_.device, list, size);
    };
    auto open = [&](LPSTR name, HAPPLICATION* application) {
        return TimedDriverCall(device_.failures, "SKF_OpenApplication", nullptr, fn.OpenApplication, device_.device, name, application);
    };
    DriverCallPath& path = device_.path;
    return skf::OpenFirstApplication(
               [&](LPSTR list, ULONG* size) { return path.EnumApplication(list, size, enumerate); },
               [&](LPSTR name) { return path.OpenApplication(name, &device_.application, open, enumerate); }) ==
           SAR_OK;
}

bool SignSequence::VerifyPin(const char* pin) {
    return PresentPin(pin, [this](LPSTR presented) {
        ULONG retries = 0;
        return TimedDriverCall(device_.failures, "SKF_VerifyPIN", nullptr, device_.functions.VerifyPIN, device_.application, USER_TYPE,
                               presented, &retries);
    });
}

bool SignSequence::VerifiedByCertificate(platform::SignatureAlgorithm algorithm, const unsigned char* data,
                                         std::uint32_t dataLength, const unsigned char* signature,
                                         std::uint32_t signatureLength, const char* refusedTrace) const {
    const bool sm2 = algorithm == platform::SignatureAlgorithm::Sm2WithSm3;
    const unsigned char* userId = sm2 ? reinterpret_cast<const unsigned char*>(kSm2DefaultUserId) : nullptr;
    const std::size_t userIdLength = sm2 ? kSm2DefaultUserIdLength : 0;
    if (!certificate_.empty() && verifier_.Verify(algorithm, certificate_.data(), certificate_.size(), data, dataLength,
                                                  signature, signatureLength, userId, userIdLength)) {
        return true;
    }
    diag::Trace(refusedTrace);
    return false;
}

void SignSequence::CloseContainer(HCONTAINER container) {
    auto close = [this](HCONTAINER c) {
        return TimedDriverCall(device_.failures, "SKF_CloseContainer", nullptr, device_.functions.CloseContainer, c);
    };
    device_.path.CloseContainer(container, close);
}

ULONG SignSequence::EnumContainers(LPSTR list, ULONG* size) {
    auto enumerate = [this](LPSTR l, ULONG* s) {
        return TimedDriverCall(device_.failures, "SKF_EnumContainer", nullptr, device_.functions.EnumContainer, device_.application, l,
                               s);
    };
    return device_.path.EnumContainer(list, size, enumerate);
}

bool SignSequence::ChooseContainer(const NameList& containers, HCONTAINER* chosen, ULONG* type) {
    const SkfFunctionTable& fn = device_.functions;
    ContainerWalkTraces traces;
    traces.sizeFailed = "REVUZ...CHDGMKeyOperator::SignMessage....110";
    traces.exportFailed = "REVUZ...CHDGMKeyOperator::SignMessage....111";
    const auto calls = MakeContainerCalls(
        [&](LPSTR name, HCONTAINER* container) {
            auto open = [&](LPSTR n, HCONTAINER* c) {
                return TimedDriverCall(device_.failures, "SKF_OpenContainer", nullptr, fn.OpenContainer, device_.application, n, c);
            };
            return device_.path.OpenContainer(name, container, open);
        },
        [&](HCONTAINER container, BYTE* out, ULONG* size) {
            auto exportCert = [&](BYTE* o, ULONG* s) {
                return TimedDriverCall(device_.failures, "SKF_ExportCertificate", nullptr, fn.ExportCertificate, container, 1, o, s);
            };
            return device_.path.ExportCertificate(container, out, size, exportCert);
        },
        [this](HCONTAINER container) { CloseContainer(container); });
    // Exporting the certificate proves the container holds one; it is kept to verify the signature.
    return WalkCertificateContainers(containers, calls, traces, [&](HCONTAINER container, const Bytes& certificate) {
        ULONG containerType = 0;
        if (TimedDriverCall(device_.failures, "SKF_GetContainerType", nullptr, fn.GetContainerType, container, &containerType) !=
            SAR_OK) {
            CloseContainer(container);
            diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....112");
            return false;
        }
        *chosen = container;
        *type = containerType;
        certificate_ = certificate;
        return true;
    });
}

bool SignSequence::SignRsa(HCONTAINER container, const unsigned char* data, std::uint32_t dataLength,
                           unsigned char* signature, std::uint32_t* signatureLength) {
    const SkfFunctionTable& fn = device_.functions;
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....2");
    auto sign = [&](BYTE* out, ULONG* size) {
        return TimedDriverCall(device_.failures, "SKF_RSASignData", nullptr, fn.RSASignData, container, Writable(data), dataLength, out,
                               size);
    };
    auto rsaSign = [&](BYTE* out, ULONG* size) {
        return device_.path.RSASignData(container, data, dataLength, out, size, sign);
    };
    ULONG length = 0;
    const ULONG sized = rsaSign(nullptr, &length);
    if (sized != SAR_OK) {
        diag::TraceFormat(512, "REVUZ...SKF_RSASignData返回值：%d", static_cast<int>(sized));
        const std::size_t shown = dataLength < kDataLineSize ? dataLength : kDataLineSize;
        diag::TraceFormat(kDataLineSize, "REVUZ...SKF_RSASignData pbData：%.*s,%d", static_cast<int>(shown),
                          reinterpret_cast<const char*>(data), static_cast<int>(dataLength));
        return false;
    }
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....3");
    if (length == 0 || length > kLargestSignatureQuery) return false;
    std::vector<unsigned char> buffer(length, 0);
    ULONG produced = length;
    if (rsaSign(buffer.data(), &produced) != SAR_OK) {
        return false;
    }
    if (produced > kSignatureCapacity || produced > buffer.size()) return false;
    // A success with nothing (or only zeros) written is no signature.
    if (produced == 0 || token::AllZero(buffer.data(), produced)) return false;
    if (!VerifiedByCertificate(platform::SignatureAlgorithm::RsaPkcs1, data, dataLength, buffer.data(), produced,
                               "REVUZ...CHDGMKeyOperator::SignMessage....3.1")) {
        return false;
    }
    std::memcpy(signature, buffer.data(), produced);
    *signatureLength = produced;
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....4");
    return true;
}

bool SignSequence::SignSm2(HCONTAINER container, const unsigned char* data, std::uint32_t dataLength,
                           unsigned char* signature, std::uint32_t* signatureLength) {
    const SkfFunctionTable& fn = device_.functions;
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....3");
    ECCPUBLICKEYBLOB publicKey;
    std::memset(&publicKey, 0, sizeof(publicKey));
    unsigned char exported[kPublicKeyBuffer] = {};
    // The driver takes the user ID writable.
    unsigned char userId[kSm2DefaultUserIdLength];
    std::memcpy(userId, kSm2DefaultUserId, sizeof(userId));

    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------2");
    ULONG exportedLength = sizeof(exported);
    if (TimedDriverCall(device_.failures, "SKF_ExportPublicKey", nullptr, fn.ExportPublicKey, container, 1, exported, &exportedLength) !=
        SAR_OK) {
        diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------2.1");
        return false;
    }
    // The whole structure or nothing: a digest over a partly zeroed key gives a signature that
    // never verifies. A longer blob is cut to the structure; a driver's length never decides how
    // far we copy.
    if (exportedLength < sizeof(publicKey)) {
        diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------2.1");
        return false;
    }
    std::memcpy(&publicKey, exported, sizeof(publicKey));
    if (publicKey.BitLen != kSm2KeyBits) {
        diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------2.1");
        return false;
    }
    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------3");

    HANDLE hash = nullptr;
    if (TimedDriverCall(device_.failures, "SKF_DigestInit", nullptr, fn.DigestInit, device_.device, SGD_SM3, &publicKey, userId,
                        static_cast<ULONG>(sizeof(userId)), &hash) != SAR_OK) {
        return false;
    }
    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------4");
    if (TimedDriverCall(device_.failures, "SKF_DigestUpdate", nullptr, fn.DigestUpdate, hash, Writable(data), dataLength) != SAR_OK) {
        return false;
    }
    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------5");
    auto final = [&](BYTE* out, ULONG* size) {
        return TimedDriverCall(device_.failures, "SKF_DigestFinal", nullptr, fn.DigestFinal, hash, out, size);
    };
    auto digestFinal = [&](BYTE* out, ULONG* size) {
        return device_.path.DigestFinal(hash, out, size, final);
    };
    ULONG digestLength = 0;
    if (digestFinal(nullptr, &digestLength) != SAR_OK ||
        digestLength == 0 || digestLength > kLargestDigest) {
        return false;
    }
    std::vector<unsigned char> digest(digestLength, 0);
    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------6");
    ULONG finalLength = digestLength;
    // A digest left unwritten (nothing reported, or only zeros) is not signed.
    if (digestFinal(digest.data(), &finalLength) != SAR_OK ||
        finalLength > digest.size() || finalLength == 0 || token::AllZero(digest.data(), finalLength)) {
        return false;
    }
    diag::Trace("CSM2KeyOperator::SignMessageWithContanerHandle--------------7");
    return SignE(container, digest.data(), finalLength, platform::SignatureAlgorithm::Sm2WithSm3, data, dataLength,
                 signature, signatureLength);
}

bool SignSequence::SignSm2Digest(HCONTAINER container, const unsigned char* e, std::uint32_t eLength,
                                 unsigned char* signature, std::uint32_t* signatureLength) {
    if (eLength != kSm2DigestLength) return false;
    // The driver takes e writable; it is the caller's, so a copy is signed.
    unsigned char copy[kSm2DigestLength];
    std::memcpy(copy, e, sizeof(copy));
    return SignE(container, copy, eLength, platform::SignatureAlgorithm::Sm2OverDigest, e, eLength, signature,
                 signatureLength);
}

bool SignSequence::SignE(HCONTAINER container, unsigned char* e, std::uint32_t eLength,
                         platform::SignatureAlgorithm algorithm, const unsigned char* checkedData,
                         std::uint32_t checkedLength, unsigned char* signature, std::uint32_t* signatureLength) {
    ECCSIGNATUREBLOB eccSignature;
    std::memset(&eccSignature, 0, sizeof(eccSignature));
    const ULONG signedResult = TimedDriverCall(device_.failures, "SKF_ECCSignData", nullptr, device_.functions.ECCSignData,
                                               container, e, eLength, &eccSignature);
    if (signedResult != SAR_OK) return false;
    // r and s lie in [1, n-1]: a zero half is a signature the driver never wrote.
    if (token::AllZero(eccSignature.r, sizeof(eccSignature.r)) || token::AllZero(eccSignature.s, sizeof(eccSignature.s))) {
        return false;
    }
    if (!VerifiedByCertificate(algorithm, checkedData, checkedLength, reinterpret_cast<const unsigned char*>(&eccSignature),
                               static_cast<std::uint32_t>(sizeof(eccSignature)),
                               "CSM2KeyOperator::SignMessageWithContanerHandle--------------7.1")) {
        return false;
    }
    std::memcpy(signature, &eccSignature, sizeof(eccSignature));
    *signatureLength = static_cast<std::uint32_t>(sizeof(eccSignature));
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage--------------------success");
    return true;
}

bool SignSequence::OnKey(const char* serial) {
    DeviceInfoArea info;
    if (TimedDriverCall(device_.failures, "SKF_GetDevInfo", nullptr, device_.functions.GetDevInfo, device_.device, info.Record()) !=
        SAR_OK) {
        return false;
    }
    const std::string connected = info.SerialNumber();
    return !connected.empty() && connected == serial;
}

bool SignSequence::SignMessage(const unsigned char* data, std::uint32_t dataLength, const char* pin,
                               unsigned char* signature, std::uint32_t* signatureLength, const char* pinKeySerial) {
    return Sign(Input::Message, data, dataLength, pin, signature, signatureLength, pinKeySerial);
}

bool SignSequence::SignSm2Digest(const unsigned char* e, std::uint32_t eLength, const char* pin,
                                 unsigned char* signature, std::uint32_t* signatureLength, const char* pinKeySerial) {
    // Nothing but an e is connected for.
    if (e == nullptr || eLength != kSm2DigestLength) return false;
    return Sign(Input::Sm2Digest, e, eLength, pin, signature, signatureLength, pinKeySerial);
}

bool SignSequence::Sign(Input input, const unsigned char* data, std::uint32_t dataLength, const char* pin,
                        unsigned char* signature, std::uint32_t* signatureLength, const char* pinKeySerial) {
    diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....1");
    if (!OpenDevice()) {
        diag::Trace("REVUZ...CHDGMKeyOperator::SignMessage....1.1");
        return false;
    }
    // From here on every exit closes what is open: the chosen container, then the device.
    HCONTAINER container = nullptr;
    auto finish = [&](bool signedOk) {
        if (container != nullptr) CloseContainer(container);
        CloseDevice();
        return signedOk;
    };

    if (!OpenFirstApplication()) return finish(false);
    NameList containers;
    auto enumerate = [this](LPSTR list, ULONG* size) { return EnumContainers(list, size); };
    if (containers.Enumerate(enumerate) != SAR_OK) return finish(false);
    if (pin != nullptr && *pin != '\0') {
        // Another key than the one that accepted the PIN would count it as a wrong try.
        if (pinKeySerial != nullptr && !OnKey(pinKeySerial)) return finish(false);
        if (!VerifyPin(pin)) return finish(false);
    }
    if (containers.Empty()) return finish(false);

    ULONG type = 0;
    bool chosen = ChooseContainer(containers, &container, &type);
    if (!chosen && device_.path.ContainerListFromMemory()) {
        // The remembered signing container does not sign on this key: list afresh, once, and
        // walk the containers not tried yet.
        const std::string tried = device_.path.ForgetContainer();
        if (containers.Enumerate(enumerate) != SAR_OK) return finish(false);
        chosen = ChooseContainer(containers.Except(tried), &container, &type);
    }
    if (!chosen) return finish(false);
    if (input == Input::Sm2Digest) {
        return finish(type == CONTAINER_TYPE_ECC && SignSm2Digest(container, data, dataLength, signature, signatureLength));
    }
    if (type == CONTAINER_TYPE_RSA) {
        return finish(SignRsa(container, data, dataLength, signature, signatureLength));
    }
    if (type == CONTAINER_TYPE_ECC) {
        return finish(SignSm2(container, data, dataLength, signature, signatureLength));
    }
    return finish(false);
}

SigningDevice CGMKeyOperator::SigningConnection() {
    return SigningDevice{driver_->Functions(), device_,         application_,         keptDevices_,
                         [this] { connected_ = false; }, driver_->Path(), chosenDevice_, &driver_->Failures()};
}

namespace {

// A PIN is shown only to a key named by the serial of the key that accepted it: the serial the
// sequence checks, null without a PIN; false when a PIN comes without one.
bool PinKeyFor(const char* pin, const char* pinKeySerial, const char** checkedSerial) {
    const bool withPin = pin != nullptr && *pin != '\0';
    if (withPin && (pinKeySerial == nullptr || *pinKeySerial == '\0')) return false;
    *checkedSerial = withPin ? pinKeySerial : nullptr;
    return true;
}

}  // namespace

bool CGMKeyOperator::SignRaw(const unsigned char* data, std::uint32_t dataLength, const char* pin,
                             const char* pinKeySerial, unsigned char* signature, std::uint32_t* signatureLength) {
    const char* checkedSerial = nullptr;
    if (!PinKeyFor(pin, pinKeySerial, &checkedSerial)) return false;
    SignSequence sequence(SigningConnection());
    return sequence.SignMessage(data, dataLength, pin, signature, signatureLength, checkedSerial);
}

bool CGMKeyOperator::SignSm2Digest(const unsigned char* e, std::uint32_t eLength, const char* pin,
                                   const char* pinKeySerial, unsigned char* signature, std::uint32_t* signatureLength) {
    const char* checkedSerial = nullptr;
    if (!PinKeyFor(pin, pinKeySerial, &checkedSerial)) return false;
    SignSequence sequence(SigningConnection());
    return sequence.SignSm2Digest(e, eLength, pin, signature, signatureLength, checkedSerial);
}

}  // namespace pj::skf
