// The module as a whole: the function list, C_Initialize/C_Finalize, the module and slot
// information, the token information, slot events and the token initialisation it refuses.
#include <cstring>

#include "Functions.h"
#include "Module.h"
#include "token/ResultCodes.h"

namespace pj::pkcs11 {

namespace {

CK_FUNCTION_LIST g_functions = {
    {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR},
#define PJ_ENTRY(name) name,
#include "FunctionOrder.inc"
#undef PJ_ENTRY
};

const char* FamilyModel(const Slot& slot) {
    switch (token::ProviderKindFromName(slot.keyOperator->GetProviderName())) {
        case token::kSkfApp: return "SKF (SKF_APP)";
        case token::kHaiTai: return "SKF (HaiTai GEA)";
        case token::kHuada: return "file-API (HD_HardAPI)";
        default: break;
    }
    return "SKF";
}

std::string TrimmedText(const char* text, std::size_t size) {
    std::size_t length = strnlen(text, size);
    while (length > 0 && (text[length - 1] == ' ')) --length;
    return std::string(text, length);
}

}  // namespace

// A forked child inherits the parent's state but must call C_Initialize itself: until it does,
// the module is not initialised for it.
CK_RV RequireInitialized() {
    const Module& module = TheModule();
    return module.initialized && module.process == CurrentProcess() ? CKR_OK : CKR_CRYPTOKI_NOT_INITIALIZED;
}

}  // namespace pj::pkcs11

using namespace pj::pkcs11;
namespace token = pj::token;

extern "C" {

CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list) {
    if (list == nullptr) return CKR_ARGUMENTS_BAD;
    *list = &g_functions;
    return CKR_OK;
}

CK_RV C_Initialize(CK_VOID_PTR initArgs) {
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    if (module.initialized && module.process == CurrentProcess()) return CKR_CRYPTOKI_ALREADY_INITIALIZED;
    if (module.initialized) {
        // A forked child: the parent's sessions and key connections are the parent's. They are
        // let go of without a driver call (closing them here would close them under the
        // parent's drivers' feet), and the child starts afresh.
        // (Sessions hold nothing of a driver's and are simply dropped.)
        for (auto& slot : module.slots) {
            slot->context.pin.Clear();
            slot.release();
        }
        module.sessions.clear();
        module.slots.clear();
        module.scanned = false;
        module.initialized = false;
    }
    if (initArgs != nullptr) {
        const auto* args = static_cast<const CK_C_INITIALIZE_ARGS*>(initArgs);
        if (args->pReserved != nullptr) return CKR_ARGUMENTS_BAD;
        const int given = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr) + (args->LockMutex != nullptr) +
                          (args->UnlockMutex != nullptr);
        if (given != 0 && given != 4) return CKR_ARGUMENTS_BAD;
        // With CKF_OS_LOCKING_OK the system's locks serve; without it, the application's.
        if (given == 4 && (args->flags & CKF_OS_LOCKING_OK) == 0) {
            UseApplicationMutexes(args);
        } else {
            UseSystemMutexes();
        }
    } else {
        UseSystemMutexes();
    }
    module.initialized = true;
    module.process = CurrentProcess();
    return CKR_OK;
}

CK_RV C_Finalize(CK_VOID_PTR reserved) {
    if (reserved != nullptr) return CKR_ARGUMENTS_BAD;
    Module& module = TheModule();
    std::vector<std::unique_ptr<Slot>> slots;
    {
        ModuleGuard guard(module.mutex);
        if (!module.initialized || module.process != CurrentProcess()) return CKR_CRYPTOKI_NOT_INITIALIZED;
        module.initialized = false;
        module.sessions.clear();
        slots.swap(module.slots);
        module.scanned = false;
    }
    for (auto& slot : slots) {
        TokenLock lock(slot->lock);
        EndLogin(*slot);
        slot->keyOperator->CloseConnection();
    }
    slots.clear();
    UseSystemMutexes();
    return CKR_OK;
}

CK_RV C_GetInfo(CK_INFO_PTR info) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    std::memset(info, 0, sizeof(*info));
    info->cryptokiVersion = {CRYPTOKI_VERSION_MAJOR, CRYPTOKI_VERSION_MINOR};
    PadText(info->manufacturerID, sizeof(info->manufacturerID), "PJ_DidoRedoDave");
    PadText(info->libraryDescription, sizeof(info->libraryDescription), "PJ_DidoRedoDave seal keys");
    info->libraryVersion = {1, 0};
    return CKR_OK;
}

CK_RV C_GetSlotList(CK_BBOOL tokenPresent, CK_SLOT_ID_PTR list, CK_ULONG_PTR count) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (count == nullptr) return CKR_ARGUMENTS_BAD;
    // Keys come and go: the drivers are asked again on every call, as a size query would not
    // otherwise match the list that follows it if a key moved in between (the caller asks again).
    RescanSlots();
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    std::vector<CK_SLOT_ID> ids;
    for (auto& slot : module.slots) {
        if (tokenPresent == CK_FALSE || slot->present) ids.push_back(slot->id);
    }
    return CopyOutList(ids, list, count);
}

CK_RV C_GetSlotInfo(CK_SLOT_ID id, CK_SLOT_INFO_PTR info) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    Slot* slot = SlotById(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    std::memset(info, 0, sizeof(*info));
    const std::string driver = slot->driverPath.substr(slot->driverPath.find_last_of("\\/") + 1);
    PadText(info->slotDescription, sizeof(info->slotDescription), driver + " " + slot->device);
    PadText(info->manufacturerID, sizeof(info->manufacturerID), FamilyModel(*slot));
    info->flags = CKF_REMOVABLE_DEVICE | CKF_HW_SLOT | (slot->present ? CKF_TOKEN_PRESENT : 0);
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    return CKR_OK;
}

CK_RV C_GetTokenInfo(CK_SLOT_ID id, CK_TOKEN_INFO_PTR info) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (info == nullptr) return CKR_ARGUMENTS_BAD;
    Slot* slot = nullptr;
    if (CK_RV rv = PresentSlot(id, &slot); rv != CKR_OK) return rv;
    TokenLock lock(slot->lock);
    token::CUsbKeyBase& key = *slot->keyOperator;
    if (key.IsExist() != token::kOk) return CKR_TOKEN_NOT_PRESENT;
    std::memset(info, 0, sizeof(*info));

    // The label: the user id the key was issued to (it tells keys of one platform apart), else
    // its unit id, else its serial.
    char unitId[64] = {};
    char userId[256] = {};
    std::string label;
    if (key.ReadUserId(userId) == token::kOk) label = Utf8FromGbk(userId, TrimmedText(userId, 240).size());
    if (label.empty() && key.ReadUnitId(unitId) == token::kOk) label = Utf8FromGbk(unitId, TrimmedText(unitId, 40).size());
    if (label.empty()) label = slot->serial;
    PadText(info->label, sizeof(info->label), label);
    // Manufacturer and model from an SKF key's device information; the file-API driver tells
    // neither, so its family stands for both.
    std::string manufacturer = FamilyModel(*slot);
    std::string model = slot->family == pj::api::DriverFamily::Huada ? "file-API key" : "SKF key";
    info->hardwareVersion = {1, 0};
    info->firmwareVersion = {1, 0};
    {
        token::DeviceTexts texts;
        if (key.ReadDeviceTexts(&texts) == token::kOk) {
            if (!texts.manufacturer.empty()) manufacturer = Utf8FromGbk(texts.manufacturer.data(), texts.manufacturer.size());
            if (!texts.label.empty()) model = Utf8FromGbk(texts.label.data(), texts.label.size());
            info->hardwareVersion = {texts.hardware.major, texts.hardware.minor};
            info->firmwareVersion = {texts.firmware.major, texts.firmware.minor};
        }
    }
    PadText(info->manufacturerID, sizeof(info->manufacturerID), manufacturer);
    PadText(info->model, sizeof(info->model), model);
    const std::string serial = slot->serial.size() > sizeof(info->serialNumber)
                                   ? slot->serial.substr(slot->serial.size() - sizeof(info->serialNumber))
                                   : slot->serial;
    PadText(info->serialNumber, sizeof(info->serialNumber), serial);

    info->flags = CKF_LOGIN_REQUIRED | CKF_USER_PIN_INITIALIZED | CKF_TOKEN_INITIALIZED | CKF_WRITE_PROTECTED;
    token::UserPinTries tries;
    const int counted = key.ReadUserPinTries(&tries);
    if (counted == token::kOk) {
        if (tries.left == 0) {
            info->flags |= CKF_USER_PIN_LOCKED;
        } else {
            if (tries.left < tries.most) info->flags |= CKF_USER_PIN_COUNT_LOW;
            if (tries.left == 1) info->flags |= CKF_USER_PIN_FINAL_TRY;
        }
    } else if (counted == token::kNotTold && key.LastPinRefusal().kind == token::PinRefusal::Kind::Locked) {
        // A driver that does not count the tries tells a lock only in its answer to a PIN.
        info->flags |= CKF_USER_PIN_LOCKED;
    }
    {
        Module& module = TheModule();
        ModuleGuard guard(module.mutex);
        info->ulSessionCount = static_cast<CK_ULONG>(slot->sessions);
        CK_ULONG readWrite = 0;
        for (auto& entry : module.sessions) {
            if (entry.second->slot == slot->id && (entry.second->flags & CKF_RW_SESSION) != 0) ++readWrite;
        }
        info->ulRwSessionCount = readWrite;
    }
    info->ulMaxSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxRwSessionCount = CK_EFFECTIVELY_INFINITE;
    info->ulMaxPinLen = token::kRememberedPinCapacity - 1;
    info->ulMinPinLen = 1;
    info->ulTotalPublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePublicMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulTotalPrivateMemory = CK_UNAVAILABLE_INFORMATION;
    info->ulFreePrivateMemory = CK_UNAVAILABLE_INFORMATION;
    std::memcpy(info->utcTime, "0000000000000000", sizeof(info->utcTime));
    key.CloseConnection();
    return CKR_OK;
}

// Reports one slot whose key came or went since the last report (a key there when the module
// first looked came with it). Only without blocking: a caller that would wait polls instead.
CK_RV C_WaitForSlotEvent(CK_FLAGS flags, CK_SLOT_ID_PTR slot, CK_VOID_PTR reserved) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    if (slot == nullptr || reserved != nullptr) return CKR_ARGUMENTS_BAD;
    if ((flags & CKF_DONT_BLOCK) == 0) return CKR_FUNCTION_NOT_SUPPORTED;
    RescanSlots();
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    for (auto& s : module.slots) {
        if (s->reported != s->present) {
            s->reported = s->present;
            *slot = s->id;
            return CKR_OK;
        }
    }
    return CKR_NO_EVENT;
}

CK_RV C_InitToken(CK_SLOT_ID id, CK_UTF8CHAR_PTR, CK_ULONG, CK_UTF8CHAR_PTR) {
    if (CK_RV rv = RequireInitialized(); rv != CKR_OK) return rv;
    Module& module = TheModule();
    ModuleGuard guard(module.mutex);
    Slot* slot = SlotById(id);
    if (slot == nullptr) return CKR_SLOT_ID_INVALID;
    if (!slot->present) return CKR_TOKEN_NOT_PRESENT;
    // Keys are issued with sealkey init; the module leaves them as they are.
    return CKR_TOKEN_WRITE_PROTECTED;
}

}  // extern "C"
