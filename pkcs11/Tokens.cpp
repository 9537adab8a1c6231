// The slots: every key the built-in drivers offer, in the library's driver order and each
// driver's device order, found again at every C_GetSlotList. A key keeps its slot (and its
// ID) while the module is loaded; a key that is gone keeps its slot with no token present.
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/core_names.h>

#include <cstring>

#include "Module.h"
#include "token/DriverCalls.h"
#include "token/ResultCodes.h"

namespace pj::pkcs11 {

namespace {

// Mutex callbacks of the application; null when the system's locks serve.
CK_CREATEMUTEX g_createMutex = nullptr;
CK_DESTROYMUTEX g_destroyMutex = nullptr;
CK_LOCKMUTEX g_lockMutex = nullptr;
CK_UNLOCKMUTEX g_unlockMutex = nullptr;

std::unique_ptr<token::CUsbKeyBase> OperatorFor(const api::BuiltInDriver& driver) {
    return api::OperatorFor(driver, token::DriverCallsSetting());
}

struct FoundKey {
    const api::BuiltInDriver* driver;
    token::KeyDevice device;
};

// The DER encoding an i2d function writes into an area it allocates.
template <class Object, class Encoder>
std::vector<unsigned char> Der(const Object* object, Encoder encode) {
    unsigned char* bytes = nullptr;
    const int length = encode(object, &bytes);
    std::vector<unsigned char> out;
    if (length > 0 && bytes != nullptr) out.assign(bytes, bytes + length);
    OPENSSL_free(bytes);
    return out;
}

std::vector<unsigned char> BigNumberBytes(EVP_PKEY* key, const char* name) {
    BIGNUM* number = nullptr;
    std::vector<unsigned char> out;
    if (EVP_PKEY_get_bn_param(key, name, &number) == 1 && number != nullptr) {
        out.resize(static_cast<std::size_t>(BN_num_bytes(number)));
        BN_bn2bin(number, out.data());
    }
    BN_free(number);
    return out;
}

}  // namespace

ModuleMutex::ModuleMutex() {
    if (g_createMutex != nullptr && g_createMutex(&application_) != CKR_OK) application_ = nullptr;
}

ModuleMutex::~ModuleMutex() {
    if (application_ != nullptr && g_destroyMutex != nullptr) g_destroyMutex(application_);
}

void ModuleMutex::lock() {
    if (application_ != nullptr && g_lockMutex != nullptr) {
        g_lockMutex(application_);
    } else {
        own_.lock();
    }
}

void ModuleMutex::unlock() {
    if (application_ != nullptr && g_unlockMutex != nullptr) {
        g_unlockMutex(application_);
    } else {
        own_.unlock();
    }
}

void UseApplicationMutexes(const CK_C_INITIALIZE_ARGS* args) {
    g_createMutex = args->CreateMutex;
    g_destroyMutex = args->DestroyMutex;
    g_lockMutex = args->LockMutex;
    g_unlockMutex = args->UnlockMutex;
}

void UseSystemMutexes() {
    g_createMutex = nullptr;
    g_destroyMutex = nullptr;
    g_lockMutex = nullptr;
    g_unlockMutex = nullptr;
}

Module& TheModule() {
    // Destroyed when the module is unloaded, so a client that loads and unloads it keeps nothing.
    static Module module;
    return module;
}

void RescanSlots() {
    // The drivers are asked without the module lock: listing may take long.
    const std::vector<api::BuiltInDriver> drivers = api::BuiltInDrivers();
    std::vector<FoundKey> found;
    for (const api::BuiltInDriver& driver : drivers) {
        std::unique_ptr<token::CUsbKeyBase> lister = OperatorFor(driver);
        std::vector<token::KeyDevice> devices;
        if (lister->ListDevices(&devices) != token::kOk) continue;
        for (token::KeyDevice& device : devices) found.push_back({&driver, std::move(device)});
    }
    Module& module = TheModule();
    std::lock_guard<std::mutex> guard(module.mutex);
    for (auto& slot : module.slots) slot->present = false;
    for (const FoundKey& key : found) {
        Slot* match = nullptr;
        for (auto& slot : module.slots) {
            if (slot->driverPath == key.driver->path && slot->device == key.device.name && slot->serial == key.device.serial) {
                match = slot.get();
            }
        }
        if (match == nullptr) {
            auto slot = std::make_unique<Slot>();
            slot->id = static_cast<CK_SLOT_ID>(module.slots.size() + 1);
            slot->family = key.driver->family;
            slot->driverPath = key.driver->path;
            slot->device = key.device.name;
            slot->serial = key.device.serial;
            slot->keyOperator = OperatorFor(*key.driver);
            if (slot->keyOperator->ChooseDevice(slot->device.c_str()) != token::kOk) continue;
            slot->context.keyOperator = slot->keyOperator.get();
            slot->context.providerKind = token::ProviderKindFromName(slot->keyOperator->GetProviderName());
            // Keys there at the first look are no insertion; keys found later are.
            slot->reported = !module.scanned;
            match = slot.get();
            module.slots.push_back(std::move(slot));
        }
        match->present = true;
    }
    module.scanned = true;
}

Slot* SlotById(CK_SLOT_ID id) {
    Module& module = TheModule();
    if (id == 0 || id > module.slots.size()) return nullptr;
    return module.slots[id - 1].get();
}

Session* SessionByHandle(CK_SESSION_HANDLE handle) {
    Module& module = TheModule();
    auto found = module.sessions.find(handle);
    return found == module.sessions.end() ? nullptr : found->second.get();
}

CK_RV OpenOn(CK_SESSION_HANDLE handle, Session** session, Slot** slot, TokenLock& lock, std::shared_ptr<Session>& keep) {
    Module& module = TheModule();
    {
        std::lock_guard<std::mutex> guard(module.mutex);
        if (!module.initialized || module.process != CurrentProcess()) return CKR_CRYPTOKI_NOT_INITIALIZED;
        auto found = module.sessions.find(handle);
        if (found == module.sessions.end()) return CKR_SESSION_HANDLE_INVALID;
        keep = found->second;
        *slot = SlotById(keep->slot);
        if (*slot == nullptr) return CKR_SESSION_HANDLE_INVALID;
    }
    lock = TokenLock((*slot)->lock);
    std::lock_guard<std::mutex> guard(module.mutex);
    // Closed, or the module finalised, while this call waited for the key.
    auto found = module.sessions.find(handle);
    if (!module.initialized || found == module.sessions.end() || found->second != keep) {
        lock = TokenLock();
        return CKR_SESSION_HANDLE_INVALID;
    }
    if (!(*slot)->present) {
        lock = TokenLock();
        return CKR_DEVICE_REMOVED;
    }
    *session = keep.get();
    return CKR_OK;
}

void ReadCertificate(Slot& slot) {
    CertificateFacts& facts = slot.certificate;
    if (facts.read) return;
    facts = CertificateFacts{};
    facts.read = true;
    // A file-API key's certificate and signatures come from its CryptoAPI provider, which serves
    // the key it finds itself (key number 0), whatever device the operator chose: only that
    // key's slot shows them, so no other key's token carries a certificate not its own.
    if (slot.family == api::DriverFamily::Huada && slot.device != "0") return;
    std::vector<unsigned char> buffer(10240, 0);
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    if (slot.keyOperator->ReadCert(buffer.data(), &length) != token::kOk || length == 0 || length > buffer.size()) return;
    const unsigned char* cursor = buffer.data();
    X509* cert = d2i_X509(nullptr, &cursor, static_cast<long>(length));
    if (cert == nullptr) return;
    facts.der.assign(buffer.begin(), buffer.begin() + length);
    facts.subject = Der(X509_get_subject_name(cert), [](const X509_NAME* n, unsigned char** o) { return i2d_X509_NAME(n, o); });
    facts.issuer = Der(X509_get_issuer_name(cert), [](const X509_NAME* n, unsigned char** o) { return i2d_X509_NAME(n, o); });
    facts.serialNumber =
        Der(X509_get0_serialNumber(cert), [](const ASN1_INTEGER* n, unsigned char** o) { return i2d_ASN1_INTEGER(n, o); });
    facts.spki = Der(X509_get_X509_PUBKEY(cert), [](const X509_PUBKEY* k, unsigned char** o) { return i2d_X509_PUBKEY(k, o); });
    unsigned char digest[SHA_DIGEST_LENGTH] = {};
    unsigned int digestLength = 0;
    if (X509_pubkey_digest(cert, EVP_sha1(), digest, &digestLength) == 1) facts.id.assign(digest, digest + digestLength);
    // Labelled as the key names it: an SKF key's container (GBK), else the subject's common name.
    const std::string container = slot.keyOperator->CertificateContainer();
    facts.label = Utf8FromGbk(container.data(), container.size());
    char commonName[256] = {};
    if (facts.label.empty() &&
        X509_NAME_get_text_by_NID(X509_get_subject_name(cert), NID_commonName, commonName, sizeof(commonName)) > 0) {
        facts.label = commonName;
    }
    EVP_PKEY* key = X509_get0_pubkey(cert);
    if (key != nullptr) {
        facts.bits = static_cast<CK_ULONG>(EVP_PKEY_get_bits(key));
        if (EVP_PKEY_is_a(key, "RSA")) {
            facts.kind = KeyKind::Rsa;
            facts.modulus = BigNumberBytes(key, OSSL_PKEY_PARAM_RSA_N);
            facts.exponent = BigNumberBytes(key, OSSL_PKEY_PARAM_RSA_E);
        } else if (EVP_PKEY_is_a(key, "SM2") || EVP_PKEY_is_a(key, "EC")) {
            unsigned char point[133] = {};
            std::size_t pointLength = 0;
            if (EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_ENCODED_PUBLIC_KEY, point, sizeof(point), &pointLength) == 1 &&
                pointLength < 128) {
                facts.kind = KeyKind::Sm2;
                facts.ecPoint = {0x04, static_cast<unsigned char>(pointLength)};
                facts.ecPoint.insert(facts.ecPoint.end(), point, point + pointLength);
            } else {
                facts.kind = KeyKind::Other;
            }
        } else {
            facts.kind = KeyKind::Other;
        }
    }
    X509_free(cert);
}

void ForgetKeyData(Slot& slot) {
    slot.certificate = CertificateFacts{};
    slot.seals.clear();
    slot.sealsRead = false;
}

void EndLogin(Slot& slot) {
    slot.context.pin.Clear();
    slot.context.pinKeySerial.clear();
    slot.loggedIn = false;
}

void PadText(CK_UTF8CHAR* field, std::size_t size, const std::string& text) {
    std::memset(field, ' ', size);
    // Cut only at a character boundary of the UTF-8 text.
    std::size_t length = text.size() < size ? text.size() : size;
    while (length > 0 && length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    std::memcpy(field, text.data(), length);
}

CK_OBJECT_HANDLE MakeObjectHandle(CK_SLOT_ID slot, ObjectKind kind, int seal) {
    return (static_cast<CK_OBJECT_HANDLE>(slot) << 16) | (static_cast<CK_OBJECT_HANDLE>(kind) << 8) |
           static_cast<CK_OBJECT_HANDLE>(seal);
}

bool SplitObjectHandle(CK_OBJECT_HANDLE handle, CK_SLOT_ID* slot, ObjectKind* kind, int* seal) {
    const CK_ULONG kindValue = (handle >> 8) & 0xFF;
    const int sealValue = static_cast<int>(handle & 0xFF);
    if (kindValue < 1 || kindValue > 5) return false;
    const ObjectKind k = static_cast<ObjectKind>(kindValue);
    const bool sealKind = k == ObjectKind::SealPicture || k == ObjectKind::SealRecord;
    if (sealKind ? (sealValue < 1 || sealValue > token::kSealSlotCount) : sealValue != 0) return false;
    *slot = handle >> 16;
    *kind = k;
    *seal = sealValue;
    return true;
}

}  // namespace pj::pkcs11
