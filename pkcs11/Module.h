// The PKCS#11 module's state: the slots (one per key a built-in driver offers, kept while the
// module is loaded so a key keeps its slot ID), the sessions, and the locks. The module table
// has one lock, held only to look things up; each token has its own, held for every operation
// on its key, so two keys work in parallel.
#pragma once

#include <p11-kit/pkcs11.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>  // std::lock_guard, std::unique_lock over the module's own locks
#include <string>
#include <vector>

#include "api/BuiltInDrivers.h"
#include "token/SecretBuffer.h"
#include "token/SessionContext.h"
#include "token/UsbKeyBase.h"

namespace pj::pkcs11 {

// The system's lock (posix/, win32/): the Windows build links no threads runtime, so no
// std::mutex there.
class SystemMutex {
public:
    SystemMutex();
    ~SystemMutex();
    SystemMutex(const SystemMutex&) = delete;
    SystemMutex& operator=(const SystemMutex&) = delete;
    void lock();
    void unlock();

private:
    void* lock_;
};
using ModuleGuard = std::lock_guard<SystemMutex>;

// A lock that is either the application's (C_Initialize's mutex callbacks) or the system's.
class ModuleMutex {
public:
    // Takes the callbacks C_Initialize gave, if any, at construction.
    ModuleMutex();
    ~ModuleMutex();
    ModuleMutex(const ModuleMutex&) = delete;
    ModuleMutex& operator=(const ModuleMutex&) = delete;
    void lock();
    void unlock();

private:
    SystemMutex own_;
    void* application_ = nullptr;
};

// The application's mutex callbacks, when C_Initialize gave them without CKF_OS_LOCKING_OK.
void UseApplicationMutexes(const CK_C_INITIALIZE_ARGS* args);
void UseSystemMutexes();

// The key kind a token's certificate tells.
enum class KeyKind { None, Rsa, Sm2, Other };

// What the module knows of a key's certificate, read once per connection of the token.
struct CertificateFacts {
    bool read = false;       // an attempt was made
    std::vector<unsigned char> der;  // empty: the key holds none
    std::vector<unsigned char> subject, issuer, serialNumber;  // DER
    std::string label;       // the subject's common name, UTF-8
    std::vector<unsigned char> id;  // SHA-1 of the public key bits
    KeyKind kind = KeyKind::None;
    std::vector<unsigned char> modulus, exponent;  // RSA
    std::vector<unsigned char> ecPoint;             // SM2: DER OCTET STRING of the point
    std::vector<unsigned char> spki;                // SubjectPublicKeyInfo, DER
    CK_ULONG bits = 0;
};

// One seal slot in use, as the key information file named it.
struct SealEntry {
    int number = 0;  // 1 to 10, as GetSealInfo numbers them
    std::string label;  // the seal name in UTF-8
};

struct Slot {
    CK_SLOT_ID id = 0;
    api::DriverFamily family = api::DriverFamily::Skf;
    std::string driverPath;
    std::string device;  // the name ChooseDevice takes
    std::string serial;
    bool present = false;
    // Whether the key was present when C_WaitForSlotEvent last looked (or when the slot was
    // first seen, in the module's first look at the drivers).
    bool reported = false;
    // The operator of this key alone, on its chosen device.
    std::unique_ptr<token::CUsbKeyBase> keyOperator;
    token::SessionContext context;  // what the core's calls take; its pin is the logged-in PIN
    ModuleMutex lock;               // held for every operation on the key
    // Changed under the token's lock; read without it by C_GetSessionInfo.
    std::atomic<bool> loggedIn{false};
    int sessions = 0;
    CertificateFacts certificate;
    std::vector<SealEntry> seals;   // as the last object search read them
    bool sealsRead = false;
};

// A slot's lock and its operator, taken together.
using TokenLock = std::unique_lock<ModuleMutex>;

struct FindState {
    bool active = false;
    std::vector<CK_OBJECT_HANDLE> results;
    std::size_t next = 0;
};

struct SignState {
    bool active = false;
    CK_MECHANISM_TYPE mechanism = 0;
    CK_OBJECT_HANDLE key = 0;
    std::vector<unsigned char> data;  // gathered by C_SignUpdate
    bool updated = false;
};

struct Session {
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    CK_FLAGS flags = 0;
    FindState find;
    SignState sign;
};

class Module {
public:
    SystemMutex mutex;  // guards everything below, never held across a key operation nor while
                       // waiting for a token's lock
    bool initialized = false;
    std::vector<std::unique_ptr<Slot>> slots;  // never shrinks while loaded; index = id - 1
    std::map<CK_SESSION_HANDLE, std::shared_ptr<Session>> sessions;
    CK_SESSION_HANDLE nextSession = 1;
    bool scanned = false;  // the drivers have been looked at once since C_Initialize
    unsigned long process = 0;  // the process that initialised the module
};

// The calling process's ID.
unsigned long CurrentProcess();

Module& TheModule();

// Looks at every driver's devices again, adding a slot for a key not seen before and marking
// each slot present or not. Takes the module lock itself.
void RescanSlots();

// The slot of an ID, or null (the module lock held by the caller).
Slot* SlotById(CK_SLOT_ID id);
// The session of a handle, or null (the module lock held by the caller).
Session* SessionByHandle(CK_SESSION_HANDLE handle);
// The slot of an ID whose token is present, looked up under the module lock (taken and let go
// here): CKR_SLOT_ID_INVALID or CKR_TOKEN_NOT_PRESENT otherwise. Slots live as long as the
// module, so the caller may then take the token's lock.
CK_RV PresentSlot(CK_SLOT_ID id, Slot** slot);

// Hands out items by the rules of the C_Get...List calls: the count alone for a null list,
// CKR_BUFFER_TOO_SMALL with the count for one too short.
template <typename Item>
CK_RV CopyOutList(const std::vector<Item>& items, Item* list, CK_ULONG_PTR count) {
    if (list == nullptr) {
        *count = items.size();
        return CKR_OK;
    }
    if (*count < items.size()) {
        *count = items.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    std::copy(items.begin(), items.end(), list);
    *count = items.size();
    return CKR_OK;
}

// Lock order: a token's lock may be taken first and the module lock inside it, never the other
// way round, so a key busy signing holds up no call on another key.
//
// For a call on a session: the session, its slot and the token's lock (returned held). keep
// holds the session alive; the session is checked to be still open once the lock is held.
CK_RV OpenOn(CK_SESSION_HANDLE handle, Session** session, Slot** slot, TokenLock& lock, std::shared_ptr<Session>& keep);

// Reads the certificate facts once (the token's lock held).
void ReadCertificate(Slot& slot);
// Drops what was read of the key when its last session closes (the token's lock held).
void ForgetKeyData(Slot& slot);
// Ends a login: the PIN wiped (the token's lock held).
void EndLogin(Slot& slot);

// Space-padded copy into a fixed-size PKCS#11 text field.
void PadText(CK_UTF8CHAR* field, std::size_t size, const std::string& text);
// What the platform's crypto library reads of a certificate (all of CertificateFacts but der,
// read and the label an SKF key's container gives); false when it is no certificate.
bool ParseCertificate(const unsigned char* der, std::size_t length, CertificateFacts& facts);
// The digest of data by its name ("SHA1", "SHA256", "SHA384", "SHA512").
bool Digest(const char* name, const std::vector<unsigned char>& data, std::vector<unsigned char>& digest);
// Random bytes from the platform's generator.
bool RandomBytes(unsigned char* out, std::size_t length);

// GBK text of a key to UTF-8; bytes that are no GBK character become '?'.
std::string Utf8FromGbk(const char* text, std::size_t length);

// Object handles: the slot, the kind and the seal number, so a handle stays the same for the
// same object while the module is loaded.
enum class ObjectKind : CK_ULONG { Certificate = 1, PublicKey = 2, PrivateKey = 3, SealPicture = 4, SealRecord = 5 };
CK_OBJECT_HANDLE MakeObjectHandle(CK_SLOT_ID slot, ObjectKind kind, int seal = 0);
bool SplitObjectHandle(CK_OBJECT_HANDLE handle, CK_SLOT_ID* slot, ObjectKind* kind, int* seal);

// The vendor SM2 mechanisms and key type (include/PJ_DidoRedoDave_pkcs11.h).
bool IsKnownMechanism(const Slot& slot, CK_MECHANISM_TYPE mechanism);

}  // namespace pj::pkcs11
