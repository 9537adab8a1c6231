// The slots: every key the built-in drivers offer, in the library's driver order and each
// driver's device order, found again at every C_GetSlotList. A key keeps its slot (and its
// ID) while the module is loaded; a key that is gone keeps its slot with no token present.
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
    // The module keeps no sequence of the exports to follow: its operators take the lean path,
    // each of its calls on a key one export call (ExportCallScope), so a signature costs what
    // RawSignData costs there and a listing reads the key information file once.
    return api::OperatorFor(driver, token::DriverCalls::Lean);
}

struct FoundKey {
    const api::BuiltInDriver* driver;
    token::KeyDevice device;
};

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
    ModuleGuard guard(module.mutex);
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

CK_RV PresentSlot(CK_SLOT_ID id, Slot** slot) {
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    *slot = SlotById(id);
    if (*slot == nullptr) return CKR_SLOT_ID_INVALID;
    return (*slot)->present ? CKR_OK : CKR_TOKEN_NOT_PRESENT;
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
        ModuleGuard guard(module.mutex);
        if (!module.initialized || module.process != CurrentProcess()) return CKR_CRYPTOKI_NOT_INITIALIZED;
        auto found = module.sessions.find(handle);
        if (found == module.sessions.end()) return CKR_SESSION_HANDLE_INVALID;
        keep = found->second;
        *slot = SlotById(keep->slot);
        if (*slot == nullptr) return CKR_SESSION_HANDLE_INVALID;
    }
    lock = TokenLock((*slot)->lock);
    ModuleGuard guard(module.mutex);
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
    const token::ExportCallScope call(slot.keyOperator.get());
    facts.read = true;
    // A file-API key's certificate and signatures come from its CryptoAPI provider, which serves
    // the key it finds itself (key number 0), whatever device the operator chose: only that
    // key's slot shows them, so no other key's token carries a certificate not its own.
    if (slot.family == api::DriverFamily::Huada && slot.device != "0") return;
    std::vector<unsigned char> buffer(10240, 0);
    std::uint32_t length = static_cast<std::uint32_t>(buffer.size());
    if (slot.keyOperator->ReadCert(buffer.data(), &length) != token::kOk || length == 0 || length > buffer.size()) return;
    if (!ParseCertificate(buffer.data(), length, facts)) return;
    facts.der.assign(buffer.begin(), buffer.begin() + length);
    // Labelled as the key names it: an SKF key's container (GBK), else the subject's common name.
    const std::string container = slot.keyOperator->CertificateContainer();
    if (!container.empty()) facts.label = Utf8FromGbk(container.data(), container.size());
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
