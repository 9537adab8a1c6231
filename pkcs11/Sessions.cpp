// Sessions and login. The token is write-protected: no object is ever created, changed or
// destroyed. Read-write sessions are opened all the same, since common tools (pkcs11-tool
// --test) open one for any work; every write in them answers CKR_TOKEN_WRITE_PROTECTED, and the
// one change they allow is C_SetPIN where the family changes a PIN. Login is per token, shared by every session on
// it (as PKCS#11 has it per application). The PIN is kept only while logged in, for the key
// forgets a verification whenever its application closes, and is wiped at logout, when the
// token's last session closes, and at C_Finalize.
#include <cstring>
#include <string>

#include "Functions.h"
#include "Module.h"
#include "token/DriverCalls.h"
#include "token/RawSigner.h"
#include "token/ResultCodes.h"

namespace pj::pkcs11 {

namespace {

// The session and its slot, both checked (the module lock held).
CK_RV Find(CK_SESSION_HANDLE handle, Session** session, Slot** slot) {
    *session = SessionByHandle(handle);
    if (*session == nullptr) return CKR_SESSION_HANDLE_INVALID;
    *slot = SlotById((*session)->slot);
    if (*slot == nullptr) return CKR_SESSION_HANDLE_INVALID;
    return CKR_OK;
}

// What the key answered to a refused PIN.
CK_RV RefusedPin(const token::CUsbKeyBase& key) {
    using Kind = token::PinRefusal::Kind;
    switch (key.LastPinRefusal().kind) {
        case Kind::NotTold: return CKR_PIN_INCORRECT;
        case Kind::Wrong: return CKR_PIN_INCORRECT;
        case Kind::Locked: return CKR_PIN_LOCKED;
        case Kind::Length: return CKR_PIN_LEN_RANGE;
        case Kind::NoAnswer:
        case Kind::Accepted:
        case Kind::Other: break;
    }
    return CKR_DEVICE_ERROR;
}

// A PIN from the caller as a terminated text, or a length code.
CK_RV PinText(CK_UTF8CHAR_PTR pin, CK_ULONG length, std::string& text) {
    if (pin == nullptr) return CKR_ARGUMENTS_BAD;
    if (length == 0 || length >= token::kRememberedPinCapacity) return CKR_PIN_LEN_RANGE;
    if (std::memchr(pin, '\0', length) != nullptr) return CKR_PIN_INVALID;
    text.assign(reinterpret_cast<const char*>(pin), length);
    return CKR_OK;
}

void Wipe(std::string& text) {
    token::WipeBytes(text.data(), text.size());
    text.clear();
}

}  // namespace

}  // namespace pj::pkcs11

using namespace pj::pkcs11;
namespace token = pj::token;

extern "C" {

CK_RV C_OpenSession(CK_SLOT_ID id, CK_FLAGS flags, CK_VOID_PTR, CK_NOTIFY, CK_SESSION_HANDLE_PTR handle) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (handle == nullptr) return CKR_ARGUMENTS_BAD;
    if ((flags & CKF_SERIAL_SESSION) == 0) return CKR_SESSION_PARALLEL_NOT_SUPPORTED;
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    Slot* slot = SlotById(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
    auto session = std::make_shared<Session>();
    session->handle = module.nextSession++;
    session->slot = id;
    session->flags = flags;
    *handle = session->handle;
    module.sessions[session->handle] = std::move(session);
    ++slot->sessions;
    return CKR_OK;
}

namespace {

// Forgets one session (module lock held); a slot whose last session it was is added to idle.
void CloseOne(Module& module, CK_SESSION_HANDLE handle, std::vector<Slot*>& idle) {
    Session* session = SessionByHandle(handle);
    if (session == nullptr) return;
    Slot* slot = SlotById(session->slot);
    module.sessions.erase(handle);
    if (slot != nullptr && --slot->sessions == 0) idle.push_back(slot);
}

// The last session on a token closed: the login ends and the key is let go of, under the
// token's lock, unless a session was opened on it meanwhile.
void LetGo(Module& module, const std::vector<Slot*>& idle) {
    for (Slot* slot : idle) {
        TokenLock lock(slot->lock);
        {
            ModuleGuard guard(module.mutex);
            if (slot->sessions != 0) continue;
        }
        EndLogin(*slot);
        ForgetKeyData(*slot);
        slot->keyOperator->CloseConnection();
    }
}
}  // namespace

CK_RV C_CloseSession(CK_SESSION_HANDLE handle) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Module& module = TheModule();
    std::vector<Slot*> idle;
    {
        ModuleGuard guard(module.mutex);
        if (SessionByHandle(handle) == nullptr) return CKR_SESSION_HANDLE_INVALID;
        CloseOne(module, handle, idle);
    }
    LetGo(module, idle);
    return CKR_OK;
}

CK_RV C_CloseAllSessions(CK_SLOT_ID id) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Module& module = TheModule();
    std::vector<Slot*> idle;
    {
        ModuleGuard guard(module.mutex);
        if (SlotById(id) == nullptr) return CKR_SLOT_ID_INVALID;
        std::vector<CK_SESSION_HANDLE> handles;
        for (auto& entry : module.sessions) {
            if (entry.second->slot == id) handles.push_back(entry.first);
        }
        for (CK_SESSION_HANDLE handle : handles) CloseOne(module, handle, idle);
    }
    LetGo(module, idle);
    return CKR_OK;
}

CK_RV C_GetSessionInfo(CK_SESSION_HANDLE handle, CK_SESSION_INFO_PTR info) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    Session* session = nullptr;
    Slot* slot = nullptr;
    if (CK_RV rv = Find(handle, &session, &slot); rv != CKR_OK) return rv;
    std::memset(info, 0, sizeof(*info));
    info->slotID = session->slot;
    const bool readWrite = (session->flags & CKF_RW_SESSION) != 0;
    if (readWrite) {
        info->state = slot->loggedIn ? CKS_RW_USER_FUNCTIONS : CKS_RW_PUBLIC_SESSION;
    } else {
        info->state = slot->loggedIn ? CKS_RO_USER_FUNCTIONS : CKS_RO_PUBLIC_SESSION;
    }
    info->flags = CKF_SERIAL_SESSION | (readWrite ? CKF_RW_SESSION : 0);
    info->ulDeviceError = 0;
    return CKR_OK;
}

CK_RV C_Login(CK_SESSION_HANDLE handle, CK_USER_TYPE userType, CK_UTF8CHAR_PTR pin, CK_ULONG pinLength) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Slot* slot = nullptr;
    {
        Module& module = TheModule();
        ModuleGuard guard(module.mutex);
        Session* session = nullptr;
        if (CK_RV rv = Find(handle, &session, &slot); rv != CKR_OK) return rv;
    }
    // The keys' administrator PIN is for sealkey unblock-pin, not for PKCS#11 clients.
    if (userType == CKU_SO) return CKR_USER_TYPE_INVALID;
    if (userType == CKU_CONTEXT_SPECIFIC) return CKR_OPERATION_NOT_INITIALIZED;
    if (userType != CKU_USER) return CKR_USER_TYPE_INVALID;
    TokenLock lock(slot->lock);
    if (slot->loggedIn) return CKR_USER_ALREADY_LOGGED_IN;
    std::string text;
    if (CK_RV rv = PinText(pin, pinLength, text); rv != CKR_OK) return rv;
    token::CUsbKeyBase& key = *slot->keyOperator;
    const int verified = [&] {
        const token::ExportCallScope call(&key);
        return key.VerifyUserKeyPin(text.c_str());
    }();
    CK_RV rv = CKR_OK;
    if (verified == token::kOk) {
        slot->context.pin.Assign(text.c_str());
        // Signing presents the PIN again, and only to the key that accepted it.
        token::IRawSigner* signer = key.RawSigner();
        slot->context.pinKeySerial = signer != nullptr ? signer->PinKeySerial() : "";
        slot->loggedIn = true;
    } else {
        rv = key.IsExist() != token::kOk ? CKR_DEVICE_REMOVED : RefusedPin(key);
    }
    Wipe(text);
    key.CloseConnection();
    return rv;
}

CK_RV C_Logout(CK_SESSION_HANDLE handle) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Slot* slot = nullptr;
    {
        Module& module = TheModule();
        ModuleGuard guard(module.mutex);
        Session* session = nullptr;
        if (CK_RV rv = Find(handle, &session, &slot); rv != CKR_OK) return rv;
    }
    TokenLock lock(slot->lock);
    if (!slot->loggedIn) return CKR_USER_NOT_LOGGED_IN;
    EndLogin(*slot);
    return CKR_OK;
}

CK_RV C_InitPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR, CK_ULONG) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    if (SessionByHandle(handle) == nullptr) return CKR_SESSION_HANDLE_INVALID;
    // Only the security officer sets a user PIN, and no session logs in as one.
    return CKR_USER_NOT_LOGGED_IN;
}

CK_RV C_SetPIN(CK_SESSION_HANDLE handle, CK_UTF8CHAR_PTR oldPin, CK_ULONG oldLength, CK_UTF8CHAR_PTR newPin,
               CK_ULONG newLength) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Slot* slot = nullptr;
    Session* session = nullptr;
    {
        Module& module = TheModule();
        ModuleGuard guard(module.mutex);
        if (CK_RV rv = Find(handle, &session, &slot); rv != CKR_OK) return rv;
        if ((session->flags & CKF_RW_SESSION) == 0) return CKR_SESSION_READ_ONLY;
    }
    TokenLock lock(slot->lock);
    token::CUsbKeyBase& key = *slot->keyOperator;
    // The file-API driver has no call that changes a PIN.
    if (!key.ManagesUserPin()) return CKR_FUNCTION_NOT_SUPPORTED;
    std::string oldText;
    std::string newText;
    if (CK_RV rv = PinText(oldPin, oldLength, oldText); rv != CKR_OK) return rv;
    if (CK_RV rv = PinText(newPin, newLength, newText); rv != CKR_OK) {
        Wipe(oldText);
        return rv;
    }
    const int changed = key.ChangeUserPin(oldText.c_str(), newText.c_str());
    CK_RV rv = CKR_OK;
    if (changed == token::kOk) {
        // A login goes on with the new PIN, which the key now expects.
        if (slot->loggedIn) slot->context.pin.Assign(newText.c_str());
    } else if (changed == 2) {
        rv = RefusedPin(key);
    } else if (changed == 3) {
        rv = CKR_PIN_LEN_RANGE;
    } else {
        rv = CKR_DEVICE_ERROR;
    }
    Wipe(oldText);
    Wipe(newText);
    key.CloseConnection();
    return rv;
}

}  // extern "C"
