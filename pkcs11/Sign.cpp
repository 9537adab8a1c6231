// Mechanisms and signing. SKF keys sign through RawSignData's path (the key signs, the
// signature is checked against the key's certificate before it is returned): RSA keys the
// PKCS#1 v1.5 DigestInfo the caller gives (CKM_RSA_PKCS) or one the module makes with the platform's digest
// (CKM_SHAx_RSA_PKCS); SM2 keys the message, with SM3 and the standard user ID, or the caller's
// 32-byte e (the key signs it as given, the check is over it). File-API keys
// sign through their CryptoAPI provider, MD5 with RSA, as the file-API operator's GetSignature
// does; the module turns CryptoAPI's little-endian signature round and checks it.
#include <cstring>

#include "Functions.h"
#include "Module.h"
#include "PJ_DidoRedoDave_pkcs11.h"
#include "platform/Platform.h"
#include "signing/RawSign.h"
#include "token/DriverCalls.h"
#include "token/RawSigner.h"
#include "token/ResultCodes.h"

namespace pj::pkcs11 {

namespace {

using Bytes = std::vector<unsigned char>;

struct Mechanism {
    CK_MECHANISM_TYPE type;
    const char* digest;  // OpenSSL's name of the hash the module computes, or null
    Bytes digestInfoPrefix;
};

// The DER prefixes of PKCS#1's DigestInfo for each hash (RFC 8017, 9.2 note 1).
const std::vector<Mechanism>& RsaMechanisms() {
    static const std::vector<Mechanism> mechanisms = {
        {CKM_RSA_PKCS, nullptr, {}},
        {CKM_SHA1_RSA_PKCS, "SHA1", {0x30, 0x21, 0x30, 0x09, 0x06, 0x05, 0x2b, 0x0e, 0x03, 0x02, 0x1a, 0x05, 0x00, 0x04, 0x14}},
        {CKM_SHA256_RSA_PKCS, "SHA256", {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20}},
        {CKM_SHA384_RSA_PKCS, "SHA384", {0x30, 0x41, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x02, 0x05, 0x00, 0x04, 0x30}},
        {CKM_SHA512_RSA_PKCS, "SHA512", {0x30, 0x51, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x03, 0x05, 0x00, 0x04, 0x40}},
    };
    return mechanisms;
}

const Bytes kMd5DigestInfoPrefix = {0x30, 0x20, 0x30, 0x0c, 0x06, 0x08, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x02, 0x05, 0x05, 0x00, 0x04, 0x10};

constexpr CK_ULONG kSm2SignatureLength = 64;
// The e CKM_PJ_SM2 signs: an SM3 value.
constexpr CK_ULONG kSm2DigestLength = 32;

bool IsSm2Mechanism(CK_MECHANISM_TYPE mechanism) { return mechanism == CKM_PJ_SM2_SM3 || mechanism == CKM_PJ_SM2; }

// The mechanisms a token signs with, from its family and its certificate's key (the token's
// lock held).
std::vector<CK_MECHANISM_TYPE> MechanismsOf(Slot& slot) {
    if (slot.family == api::DriverFamily::Huada) return {CKM_MD5_RSA_PKCS};
    ReadCertificate(slot);
    std::vector<CK_MECHANISM_TYPE> list;
    const KeyKind kind = slot.certificate.kind;
    if (kind == KeyKind::Rsa || kind == KeyKind::None) {
        for (const Mechanism& m : RsaMechanisms()) list.push_back(m.type);
    }
    if (kind == KeyKind::Sm2 || kind == KeyKind::None) {
        list.push_back(CKM_PJ_SM2);
        list.push_back(CKM_PJ_SM2_SM3);
    }
    return list;
}

bool Hash(const char* name, const Bytes& data, Bytes& digest) { return Digest(name, data, digest); }

CK_ULONG SignatureLength(const Slot& slot) {
    if (slot.certificate.kind == KeyKind::Sm2) return kSm2SignatureLength;
    return (slot.certificate.bits + 7) / 8;
}

// The signature of data under the mechanism (the token's lock held, logged in).
CK_RV Produce(Slot& slot, CK_MECHANISM_TYPE mechanism, const Bytes& data, Bytes& signature) {
    token::CUsbKeyBase& key = *slot.keyOperator;
    const token::ExportCallScope call(&key);
    if (slot.family == api::DriverFamily::Huada) {
        // The provider asks no PIN of its own: the operator presents the login's PIN first.
        if (key.VerifyUserKeyPin(slot.context.pin.CStr()) != token::kOk) {
            // The key no longer takes the login's PIN (changed or locked meanwhile): the login ends.
            EndLogin(slot);
            return CKR_USER_NOT_LOGGED_IN;
        }
        std::uint32_t length = 0;
        const int dataLength = static_cast<int>(data.size());
        if (key.GetSignature(data.data(), dataLength, nullptr, &length) != token::kOk || length == 0 ||
            length > token::kRawSignatureCapacity) {
            return CKR_FUNCTION_FAILED;
        }
        Bytes produced(length, 0);
        std::uint32_t capacity = length;
        if (key.GetSignature(data.data(), dataLength, produced.data(), &capacity) != token::kOk || capacity == 0 ||
            capacity > length) {
            return CKR_FUNCTION_FAILED;
        }
        produced.resize(capacity);
        signature.assign(produced.rbegin(), produced.rend());
        unsigned char md5[16] = {};
        if (platform::Md5Digest(data.data(), data.size(), md5, nullptr) != 0) return CKR_FUNCTION_FAILED;
        Bytes digestInfo = kMd5DigestInfoPrefix;
        digestInfo.insert(digestInfo.end(), md5, md5 + sizeof(md5));
        const platform::SignatureCheck check{platform::SignatureAlgorithm::RsaPkcs1, slot.certificate.der.data(),
                                             slot.certificate.der.size(), digestInfo.data(), digestInfo.size(),
                                             signature.data(), signature.size(), nullptr, 0};
        return platform::VerifySignature(check) ? CKR_OK : CKR_FUNCTION_FAILED;
    }
    Bytes input;
    if (IsSm2Mechanism(mechanism) || mechanism == CKM_RSA_PKCS) {
        input = data;
    } else {
        for (const Mechanism& m : RsaMechanisms()) {
            if (m.type != mechanism) continue;
            Bytes digest;
            if (!Hash(m.digest, data, digest)) return CKR_FUNCTION_FAILED;
            input = m.digestInfoPrefix;
            input.insert(input.end(), digest.begin(), digest.end());
        }
    }
    unsigned char produced[token::kRawSignatureCapacity] = {};
    std::uint32_t length = sizeof(produced);
    static const unsigned char kNothing = 0;
    // Both paths check the signature against the certificate before they answer.
    const unsigned char* in = input.empty() ? &kNothing : input.data();
    const auto inLength = static_cast<std::uint32_t>(input.size());
    const bool signedOk = mechanism == CKM_PJ_SM2 ? signing::RawSignSm2Digest(slot.context, in, inLength, produced, &length)
                                                   : signing::RawSignData(slot.context, in, inLength, produced, &length);
    if (!signedOk) {
        return key.IsExist() == token::kOk ? CKR_FUNCTION_FAILED : CKR_DEVICE_REMOVED;
    }
    if (IsSm2Mechanism(mechanism)) {
        // The driver's ECCSIGNATUREBLOB: r and s in 64-byte fields, each value right-aligned.
        // PKCS#11 gives an EC signature as the two 32-byte values.
        constexpr std::uint32_t kField = 64;
        constexpr std::uint32_t kValue = kSm2SignatureLength / 2;
        if (length != 2 * kField) return CKR_FUNCTION_FAILED;
        for (std::uint32_t i = 0; i < kField - kValue; ++i) {
            if (produced[i] != 0 || produced[kField + i] != 0) return CKR_FUNCTION_FAILED;
        }
        signature.assign(produced + kField - kValue, produced + kField);
        signature.insert(signature.end(), produced + 2 * kField - kValue, produced + 2 * kField);
        return CKR_OK;
    }
    signature.assign(produced, produced + length);
    return CKR_OK;
}

// Ends the operation with the signature or the length, by the rules of C_Sign and C_SignFinal.
CK_RV Finish(Session& session, Slot& slot, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    SignState& sign = session.sign;
    const CK_ULONG needed = SignatureLength(slot);
    if (signature == nullptr) {
        *signatureLength = needed;
        return CKR_OK;
    }
    if (*signatureLength < needed) {
        *signatureLength = needed;
        return CKR_BUFFER_TOO_SMALL;
    }
    if ((sign.mechanism == CKM_RSA_PKCS && sign.data.size() + 11 > needed) ||
        (sign.mechanism == CKM_PJ_SM2 && sign.data.size() != kSm2DigestLength)) {
        sign = SignState{};
        return CKR_DATA_LEN_RANGE;
    }
    Bytes produced;
    const CK_RV rv = Produce(slot, sign.mechanism, sign.data, produced);
    token::WipeBytes(sign.data.data(), sign.data.size());
    sign = SignState{};
    if (rv != CKR_OK) return rv;
    if (produced.size() > *signatureLength) return CKR_FUNCTION_FAILED;
    std::memcpy(signature, produced.data(), produced.size());
    *signatureLength = produced.size();
    return CKR_OK;
}

}  // namespace

bool IsKnownMechanism(const Slot& slot, CK_MECHANISM_TYPE mechanism) {
    for (CK_MECHANISM_TYPE type : MechanismsOf(const_cast<Slot&>(slot))) {
        if (type == mechanism) return true;
    }
    return false;
}

}  // namespace pj::pkcs11

using namespace pj::pkcs11;

extern "C" {

CK_RV C_GetMechanismList(CK_SLOT_ID id, CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    Slot* slot = nullptr;
    if (CK_RV rv = PresentSlot(id, &slot); rv != CKR_OK) return rv;
    TokenLock lock(slot->lock);
    return CopyOutList(MechanismsOf(*slot), list, count);
}

CK_RV C_GetMechanismInfo(CK_SLOT_ID id, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO_PTR info) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    Slot* slot = nullptr;
    if (CK_RV rv = PresentSlot(id, &slot); rv != CKR_OK) return rv;
    TokenLock lock(slot->lock);
    if (!IsKnownMechanism(*slot, type)) return CKR_MECHANISM_INVALID;
    std::memset(info, 0, sizeof(*info));
    if (IsSm2Mechanism(type)) {
        info->ulMinKeySize = 256;
        info->ulMaxKeySize = 256;
    } else {
        info->ulMinKeySize = 1024;
        info->ulMaxKeySize = 4096;
    }
    info->flags = CKF_HW | CKF_SIGN;
    return CKR_OK;
}

CK_RV C_SignInit(CK_SESSION_HANDLE handle, CK_MECHANISM_PTR mechanism, CK_OBJECT_HANDLE key) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (mechanism == nullptr) return CKR_ARGUMENTS_BAD;
    if (session->sign.active) return CKR_OPERATION_ACTIVE;
    CK_SLOT_ID keySlot = 0;
    ObjectKind kind{};
    int seal = 0;
    if (!SplitObjectHandle(key, &keySlot, &kind, &seal) || keySlot != session->slot) return CKR_KEY_HANDLE_INVALID;
    ReadCertificate(*slot);
    if (slot->certificate.der.empty() || slot->certificate.kind == KeyKind::Other) return CKR_KEY_HANDLE_INVALID;
    if (kind == ObjectKind::PrivateKey && !slot->loggedIn) return CKR_USER_NOT_LOGGED_IN;
    if (kind == ObjectKind::PublicKey) return CKR_KEY_FUNCTION_NOT_PERMITTED;
    if (kind != ObjectKind::PrivateKey) return CKR_KEY_HANDLE_INVALID;
    if (!IsKnownMechanism(*slot, mechanism->mechanism)) return CKR_MECHANISM_INVALID;
    if (mechanism->pParameter != nullptr || mechanism->ulParameterLen != 0) return CKR_MECHANISM_PARAM_INVALID;
    const bool sm2Mechanism = IsSm2Mechanism(mechanism->mechanism);
    if (sm2Mechanism != (slot->certificate.kind == KeyKind::Sm2)) return CKR_KEY_TYPE_INCONSISTENT;
    session->sign = SignState{};
    session->sign.active = true;
    session->sign.mechanism = mechanism->mechanism;
    session->sign.key = key;
    return CKR_OK;
}

CK_RV C_Sign(CK_SESSION_HANDLE handle, CK_BYTE_PTR data, CK_ULONG dataLength, CK_BYTE_PTR signature,
             CK_ULONG_PTR signatureLength) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (!session->sign.active) return CKR_OPERATION_NOT_INITIALIZED;
    if ((data == nullptr && dataLength != 0) || signatureLength == nullptr) {
        session->sign = SignState{};
        return CKR_ARGUMENTS_BAD;
    }
    if (session->sign.updated) {
        session->sign = SignState{};
        return CKR_OPERATION_ACTIVE;
    }
    if (!slot->loggedIn) {
        session->sign = SignState{};
        return CKR_USER_NOT_LOGGED_IN;
    }
    session->sign.data.assign(data, data + dataLength);
    return Finish(*session, *slot, signature, signatureLength);
}

CK_RV C_SignUpdate(CK_SESSION_HANDLE handle, CK_BYTE_PTR part, CK_ULONG partLength) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (!session->sign.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (part == nullptr && partLength != 0) {
        session->sign = SignState{};
        return CKR_ARGUMENTS_BAD;
    }
    // The raw mechanisms sign one DigestInfo or one e; given in parts, it is gathered, and its
    // length checked at C_SignFinal as C_Sign checks it.
    session->sign.updated = true;
    if (partLength != 0) session->sign.data.insert(session->sign.data.end(), part, part + partLength);
    return CKR_OK;
}

CK_RV C_SignFinal(CK_SESSION_HANDLE handle, CK_BYTE_PTR signature, CK_ULONG_PTR signatureLength) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (!session->sign.active) return CKR_OPERATION_NOT_INITIALIZED;
    if (signatureLength == nullptr) {
        session->sign = SignState{};
        return CKR_ARGUMENTS_BAD;
    }
    if (!slot->loggedIn) {
        session->sign = SignState{};
        return CKR_USER_NOT_LOGGED_IN;
    }
    return Finish(*session, *slot, signature, signatureLength);
}

}  // extern "C"
