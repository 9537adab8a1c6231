// The PKCS#11 module's argument handling: a client's calls through the function list in any
// order, with templates, lengths, handles, mechanisms and PINs from the input, on a scripted SKF
// key (one device, an RSA and an SM2 container, an accepted key information file with one seal)
// that answers every driver call honestly.
//
// Input: a sequence of calls, each an operation byte and its arguments.
//
// What every run must show, whatever the calls:
//   - nothing is written past a buffer of the length the call was told (AddressSanitizer: every
//     buffer is a heap block of exactly that length);
//   - every answer is one of the codes the standard lists for the function;
//   - a length answered with CKR_OK fits the buffer given, and CKR_BUFFER_TOO_SMALL tells a length
//     larger than the one given;
//   - an attribute the module could not give is marked CK_UNAVAILABLE_INFORMATION, and one it gave
//     into a buffer fits it;
//   - C_Finalize ends every run, after which a new C_Initialize works.
#include <p11-kit/pkcs11.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "PJ_DidoRedoDave_pkcs11.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/ScriptedDriver.h"

// Turns the input into a bounded chain of PKCS#11 calls, all made through the function table this
// export hands out. The Pick helpers mix handles the module really issued, remembered in State,
// with made-up numbers, and MakeTemplate builds attribute arrays. A Call function makes at most
// one module call and checks the answer at once, first with OneOf and then against rules of its
// own; a failed check aborts. Input is read strictly in order, so adding or moving a read changes
// what every later byte of a saved input means.
extern "C" CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list);

namespace {

using pj::fuzz::FuzzInput;
namespace scripted = pj::fuzz::scripted;

// The rest of a longer input is ignored.
constexpr int kMostCalls = 48;
constexpr CK_ULONG kMostAttributes = 6;
// Value lengths are drawn modulo this plus one, so a block can be empty and can be exactly this
// long.
constexpr std::size_t kMostValue = 96;

// Set again at the start of every run, before any Call function uses it; they don't test it for
// null.
CK_FUNCTION_LIST_PTR p11 = nullptr;

// The application's mutex callbacks, for the runs that hand them to C_Initialize.
CK_RV CreateMutexCb(CK_VOID_PTR_PTR mutex) {
    // The module owns the new mutex from here on, and it is freed only when the module passes it
    // to DestroyMutexCb.
    if (mutex == nullptr) return CKR_ARGUMENTS_BAD;
    *mutex = new std::mutex;
    return CKR_OK;
}
CK_RV DestroyMutexCb(CK_VOID_PTR mutex) {
    // The mutex must be unlocked by now, since destroying a locked std::mutex is undefined
    // behaviour.
    delete static_cast<std::mutex*>(mutex);
    return CKR_OK;
}
CK_RV LockMutexCb(CK_VOID_PTR mutex) {
    // A std::mutex is not recursive: a module that locked it twice on one thread would hang or
    // worse, so nested locking in the module shows up here.
    static_cast<std::mutex*>(mutex)->lock();
    return CKR_OK;
}
CK_RV UnlockMutexCb(CK_VOID_PTR mutex) {
    static_cast<std::mutex*>(mutex)->unlock();
    return CKR_OK;
}

// Codes a call may answer besides the function's own: the ones every function may give.
bool Common(CK_RV rv) {
    // CKR_OK is among these codes, so passing this test says nothing about whether a call should
    // have succeeded. Callers that expect a refusal check for that separately.
    switch (rv) {
        case CKR_OK:
        case CKR_CRYPTOKI_NOT_INITIALIZED:
        case CKR_ARGUMENTS_BAD:
        case CKR_GENERAL_ERROR:
        case CKR_HOST_MEMORY:
        case CKR_FUNCTION_FAILED:
        case CKR_DEVICE_ERROR:
        case CKR_DEVICE_REMOVED:
        case CKR_DEVICE_MEMORY:
        case CKR_TOKEN_NOT_PRESENT:
            return true;
        default:
            return false;
    }
}

// Takes the shared codes plus those the caller lists. An empty list, as used for C_Finalize,
// leaves just the shared ones.
bool OneOf(CK_RV rv, std::initializer_list<CK_RV> allowed) {
    if (Common(rv)) return true;
    for (CK_RV a : allowed) {
        if (rv == a) return true;
    }
    return false;
}

// A count or length the input picks: small, at the edges, or any.
CK_ULONG Length(FuzzInput& in, CK_ULONG small) {
    // One byte picks the kind and further bytes are read only for kinds 0 and 3. With small = 16,
    // kind byte 4 and next byte 20 give 20 % 17 = 3. CK_UNAVAILABLE_INFORMATION is the largest
    // CK_ULONG, which catches arithmetic that wraps when something is added to a length.
    const std::uint8_t kind = in.Byte();
    switch (kind % 4) {
        case 0: return in.Byte() % (small + 1);
        case 1: return 0;
        case 2: return CK_UNAVAILABLE_INFORMATION;
        default: return in.U32();
    }
}

// What the module has answered so far in this run. Closed sessions stay in the list, so later
// picks also try handles that are no longer valid. Only a successful C_Finalize empties it.
struct State {
    std::vector<CK_SESSION_HANDLE> sessions;
    std::vector<CK_OBJECT_HANDLE> objects;
    std::vector<CK_SLOT_ID> slots;
};

// Three kinds in four take a known slot, if there is one; the empty test also keeps the modulo
// from dividing by zero. With two slots, kind 6 and next byte 5 pick index 5 % 2 = 1. Otherwise an
// even kind gives a number below 256 and an odd one any 32-bit number.
CK_SLOT_ID PickSlot(FuzzInput& in, const State& state) {
    const std::uint8_t kind = in.Byte();
    if (kind % 4 != 3 && !state.slots.empty()) return state.slots[in.Byte() % state.slots.size()];
    return kind % 2 == 0 ? in.Byte() : in.U32();
}

// Chooses as PickSlot does. Before the first successful C_OpenSession the result is always a
// made-up number, which exercises the invalid handle path.
CK_SESSION_HANDLE PickSession(FuzzInput& in, const State& state) {
    const std::uint8_t kind = in.Byte();
    if (kind % 4 != 3 && !state.sessions.empty()) return state.sessions[in.Byte() % state.sessions.size()];
    return kind % 2 == 0 ? in.Byte() : in.U32();
}

// Chooses as PickSlot does, from the handles C_FindObjects returned. An object found several times
// is in the list several times and is picked more often.
CK_OBJECT_HANDLE PickObject(FuzzInput& in, const State& state) {
    const std::uint8_t kind = in.Byte();
    if (kind % 4 != 3 && !state.objects.empty()) return state.objects[in.Byte() % state.objects.size()];
    return kind % 2 == 0 ? in.Byte() : in.U32();
}

CK_ATTRIBUTE_TYPE PickType(FuzzInput& in) {
    // The list mixes attributes of certificates, RSA keys and EC keys with ones that fit no
    // particular object, so reads meet both present and absent attributes.
    static const CK_ATTRIBUTE_TYPE kTypes[] = {
        CKA_CLASS,       CKA_TOKEN,           CKA_PRIVATE,       CKA_LABEL,         CKA_APPLICATION,
        CKA_VALUE,       CKA_CERTIFICATE_TYPE, CKA_ID,           CKA_KEY_TYPE,      CKA_SIGN,
        CKA_MODULUS,     CKA_PUBLIC_EXPONENT, CKA_EC_POINT,      CKA_EC_PARAMS,     CKA_SUBJECT,
        CKA_ISSUER,      CKA_SERIAL_NUMBER,   CKA_SENSITIVE,     CKA_EXTRACTABLE,   CKA_MODULUS_BITS,
        CKA_PRIVATE_EXPONENT, CKA_ALWAYS_AUTHENTICATE, CKA_OBJECT_ID, CKA_MODIFIABLE, CKA_VENDOR_DEFINED};
    const std::uint8_t choice = in.Byte();
    // Bytes below 240 wrap around the 25 listed types, so 27 gives index 2, CKA_PRIVATE. The
    // remaining 16 byte values take any 32-bit type from the input.
    if (choice < 240) return kTypes[choice % (sizeof(kTypes) / sizeof(kTypes[0]))];
    return in.U32();
}

CK_MECHANISM_TYPE PickMechanism(FuzzInput& in) {
    static const CK_MECHANISM_TYPE kMechanisms[] = {CKM_RSA_PKCS,        CKM_SHA1_RSA_PKCS,  CKM_SHA256_RSA_PKCS,
                                                    CKM_SHA384_RSA_PKCS, CKM_SHA512_RSA_PKCS, CKM_MD5_RSA_PKCS,
                                                    CKM_PJ_SM2_SM3,      CKM_PJ_SM2,          CKM_ECDSA,           CKM_RSA_X_509};
    const std::uint8_t choice = in.Byte();
    // Same split as in PickType, here over ten mechanisms: 13 gives index 3, CKM_SHA384_RSA_PKCS.
    if (choice < 240) return kMechanisms[choice % (sizeof(kMechanisms) / sizeof(kMechanisms[0]))];
    return in.U32();
}

// A template: its attributes and the heap blocks their values point to, each of exactly the
// length the attribute tells (an empty one too: new[0] is a block of no bytes), or none (a null
// value with any length).
struct Template {
    // The pValue pointers in here point into the blocks of the values member, so both must live
    // until the call and its checks are over. Moving the Template keeps them valid, because the
    // heap blocks stay where they are.
    std::vector<CK_ATTRIBUTE> attributes;
    std::vector<std::unique_ptr<unsigned char[]>> values;
    // The module overwrites ulValueLen with its answer, so the room it was told of has to be kept
    // apart to check against.
    std::vector<CK_ULONG> given;  // the lengths as handed over
    bool null = false;            // a null template pointer with the count
    CK_ULONG count = 0;

    // An empty template also goes over as a null pointer, with a count of 0, so it doesn't depend
    // on what data() gives for an empty vector.
    CK_ATTRIBUTE_PTR Pointer() { return null || attributes.empty() ? nullptr : attributes.data(); }
};

// For searches the values mean something (a class, a bool, any bytes); for reads they are room.
Template MakeTemplate(FuzzInput& in, bool forRead) {
    Template t;
    const std::uint8_t shape = in.Byte();
    // The low and high bits of shape do double duty: the remainder gives 0 to 6 attributes, while
    // the two top bits below decide on a null template.
    const CK_ULONG n = shape % (kMostAttributes + 1);
    t.attributes.resize(n);
    t.values.resize(n);
    t.given.resize(n);
    for (CK_ULONG i = 0; i < n; ++i) {
        CK_ATTRIBUTE& a = t.attributes[i];
        a.type = PickType(in);
        const std::uint8_t kind = in.Byte() % 5;
        if (kind == 0) {
            // No value: a length query, with whatever length the caller left there.
            a.pValue = nullptr;
            a.ulValueLen = Length(in, kMostValue);
        } else {
            std::vector<unsigned char> bytes;
            // Search values of this kind are a whole CK_ULONG from 0 to 7, a range that holds the
            // common object classes (CKO_CERTIFICATE is 1, CKO_PRIVATE_KEY is 3), so that some
            // searches can match.
            if (!forRead && kind == 1) {
                const CK_ULONG number = in.Byte() % 8;
                bytes.resize(sizeof(number));
                std::memcpy(bytes.data(), &number, sizeof(number));
            } else if (!forRead && kind == 2) {
                // A CK_BBOOL is one byte; 0 and 1 are CK_FALSE and CK_TRUE.
                bytes.assign(1, in.Byte() % 2);
            } else {
                // For a read this is just room, filled with a marker. For a search the input's
                // bytes replace the marker from the front, and if the input ends early the tail
                // stays 0xA5.
                const std::size_t length = in.Byte() % (kMostValue + 1);
                bytes.assign(length, 0xA5);
                if (!forRead) {
                    const std::vector<char> given = in.Bytes(length);
                    if (!given.empty()) std::memcpy(bytes.data(), given.data(), given.size());
                }
            }
            // Copied into a block of its own size so that AddressSanitizer sees the first byte
            // past the told length. A block of no bytes still has a non-null address, which keeps
            // a zero-sized buffer distinct from the length query of kind 0.
            t.values[i].reset(new unsigned char[bytes.size()]);
            if (!bytes.empty()) std::memcpy(t.values[i].get(), bytes.data(), bytes.size());
            a.pValue = t.values[i].get();
            a.ulValueLen = bytes.size();
        }
        // Recorded for both branches, after the length is final and before the module can change
        // it.
        t.given[i] = a.ulValueLen;
    }
    t.count = n;
    // The attributes built above are left unused here, though their input bytes are spent. Shape
    // 0xC0 is 192, so n = 192 % 7 = 3 and the count becomes 4 behind a null pointer. The +1 keeps
    // the count above zero even when n is 0, so this case must be refused, while a null pointer
    // with count 0 is a valid empty template.
    if (shape & 0x80) {
        // A null template pointer, told of attributes or not.
        t.null = true;
        t.count = (shape & 0x40) ? n + 1 : 0;
    }
    return t;
}

void CallInitialize(FuzzInput& in) {
    // Kind 0 passes no arguments, 1 only flags, 2 all four callbacks, 3 three of them and 4 all
    // four with a reserved pointer.
    const std::uint8_t kind = in.Byte() % 5;
    CK_C_INITIALIZE_ARGS args;
    // Callbacks not set below have to be null, and so does pReserved, or kinds 1 and 2 would not
    // be valid arguments.
    std::memset(&args, 0, sizeof(args));
    CK_RV rv;
    if (kind == 0) {
        rv = p11->C_Initialize(nullptr);
    } else {
        args.flags = in.Byte() % 2 ? CKF_OS_LOCKING_OK : 0;
        if (kind >= 2) {
            args.CreateMutex = CreateMutexCb;
            args.DestroyMutex = DestroyMutexCb;
            args.LockMutex = LockMutexCb;
            args.UnlockMutex = UnlockMutexCb;
        }
        if (kind == 3) args.UnlockMutex = nullptr;  // some callbacks only
        static int reserved;
        // Only the address matters: the standard requires this pointer to be null.
        if (kind == 4) args.pReserved = &reserved;
        rv = p11->C_Initialize(&args);
    }
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_CRYPTOKI_ALREADY_INITIALIZED, CKR_CANT_LOCK, CKR_NEED_TO_CREATE_THREADS}));
    // The standard wants all four callbacks or none, and no reserved pointer, so neither kind may
    // start the module. If it is already running, that answer is fine too.
    if (kind == 3 || kind == 4) PJ_FUZZ_CHECK(rv != CKR_OK || rv == CKR_CRYPTOKI_ALREADY_INITIALIZED);
}

void CallGetSlotList(FuzzInput& in, State& state) {
    const CK_BBOOL present = in.Byte() % 2;
    const std::uint8_t kind = in.Byte() % 3;
    CK_ULONG count = in.Byte() % 6;
    // The call overwrites count, so the room offered is kept for the comparisons.
    const CK_ULONG given = count;
    std::vector<CK_SLOT_ID> list(count);
    CK_RV rv;
    if (kind == 0) {
        rv = p11->C_GetSlotList(present, nullptr, &count);
    } else if (kind == 1) {
        rv = p11->C_GetSlotList(present, list.empty() ? nullptr : list.data(), nullptr);
        // Without a place for the count there is nothing to answer, so success is ruled out
        // whatever the list pointer is.
        PJ_FUZZ_CHECK(rv != CKR_OK);
        return;
    } else {
        // No room is a null list: a length query.
        rv = p11->C_GetSlotList(present, list.empty() ? nullptr : list.data(), &count);
        if (rv == CKR_OK && !list.empty()) {
            // Must come before the assign, which would otherwise read past the end of the list.
            // The assign replaces the known slots and cuts the list to the entries really filled,
            // for example 1 of 5.
            PJ_FUZZ_CHECK(count <= given);
            state.slots.assign(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(count));
        }
        if (rv == CKR_BUFFER_TOO_SMALL) PJ_FUZZ_CHECK(count > given);
    }
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_BUFFER_TOO_SMALL}));
}

void CallGetMechanismList(FuzzInput& in, const State& state) {
    const CK_SLOT_ID slot = PickSlot(in, state);
    CK_ULONG count = in.Byte() % 12;
    const CK_ULONG given = count;
    std::vector<CK_MECHANISM_TYPE> list(count);
    // A query still passes a count that need not be 0. The module has to ignore it and answer the
    // full number, so the fit check below leaves queries out.
    const bool query = in.Byte() % 2;
    const CK_RV rv = p11->C_GetMechanismList(slot, query || list.empty() ? nullptr : list.data(), &count);
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_BUFFER_TOO_SMALL, CKR_SLOT_ID_INVALID}));
    if (rv == CKR_OK && !(query || list.empty())) PJ_FUZZ_CHECK(count <= given);
    if (rv == CKR_BUFFER_TOO_SMALL) PJ_FUZZ_CHECK(count > given);
}

void CallOpenSession(FuzzInput& in, State& state) {
    const CK_SLOT_ID slot = PickSlot(in, state);
    // The last two lack CKF_SERIAL_SESSION, which the standard requires in every C_OpenSession;
    // line by line they must be refused.
    static const CK_FLAGS kFlags[] = {CKF_SERIAL_SESSION, CKF_SERIAL_SESSION | CKF_RW_SESSION, 0, CKF_RW_SESSION};
    const CK_FLAGS flags = kFlags[in.Byte() % 4];
    CK_SESSION_HANDLE handle = 0;
    const bool nullHandle = in.Byte() % 8 == 0;
    const CK_RV rv = p11->C_OpenSession(slot, flags, nullptr, nullptr, nullHandle ? nullptr : &handle);
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_SLOT_ID_INVALID, CKR_SESSION_PARALLEL_NOT_SUPPORTED, CKR_SESSION_COUNT,
                             CKR_TOKEN_WRITE_PROTECTED, CKR_SESSION_READ_WRITE_SO_EXISTS, CKR_TOKEN_NOT_RECOGNIZED}));
    if (nullHandle) PJ_FUZZ_CHECK(rv != CKR_OK);
    if ((flags & CKF_SERIAL_SESSION) == 0) PJ_FUZZ_CHECK(rv != CKR_OK);
    if (rv == CKR_OK) {
        // CK_INVALID_HANDLE is 0, also the value handle starts with, so a success that never wrote
        // the handle is caught here as well.
        PJ_FUZZ_CHECK(handle != CK_INVALID_HANDLE);
        state.sessions.push_back(handle);
    }
}

void CallLogin(FuzzInput& in, const State& state) {
    const CK_SESSION_HANDLE session = PickSession(in, state);
    // The value 7 is none of the user types the standard defines.
    static const CK_USER_TYPE kUsers[] = {CKU_USER, CKU_SO, CKU_CONTEXT_SPECIFIC, 7};
    const CK_USER_TYPE user = kUsers[in.Byte() % 4];
    // Kind 0 gives the scripted key's own PIN, 1 up to 79 bytes of input, 2 a null PIN with an
    // arbitrary length and 3 a null PIN of length 0.
    const std::uint8_t kind = in.Byte() % 4;
    std::vector<unsigned char> pin;
    if (kind == 0) {
        const std::string right = scripted::DefaultKey().userPin;
        pin.assign(right.begin(), right.end());
    } else if (kind == 1) {
        const std::vector<char> bytes = in.Bytes(in.Byte() % 80);
        pin.assign(bytes.begin(), bytes.end());
    }
    CK_ULONG length = pin.size();
    // The PIN is still empty here, so a null pointer goes over with this length, and a module that
    // trusted the length would read from null.
    if (kind == 2) length = Length(in, 16);  // a null PIN told of a length
    std::vector<unsigned char> block(pin);  // exactly the PIN's bytes
    const CK_RV rv = p11->C_Login(session, user, block.empty() ? nullptr : block.data(), length);
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED, CKR_USER_TYPE_INVALID, CKR_PIN_INCORRECT,
                             CKR_PIN_LOCKED, CKR_PIN_LEN_RANGE, CKR_PIN_INVALID, CKR_USER_ALREADY_LOGGED_IN, CKR_OPERATION_NOT_INITIALIZED,
                             CKR_USER_ANOTHER_ALREADY_LOGGED_IN, CKR_USER_PIN_NOT_INITIALIZED, CKR_PIN_EXPIRED,
                             CKR_SESSION_READ_ONLY_EXISTS, CKR_USER_TOO_MANY_TYPES}));
    // The right PIN must not open the token under another user type either.
    if (user != CKU_USER) PJ_FUZZ_CHECK(rv != CKR_OK);
}

void CallFindObjects(FuzzInput& in, State& state) {
    const CK_SESSION_HANDLE session = PickSession(in, state);
    // The step comes from the input and not from the search's state, so searches are also started
    // twice, read before they start and ended when none is active.
    const std::uint8_t step = in.Byte() % 3;
    if (step == 0) {
        Template t = MakeTemplate(in, false);
        const CK_RV rv = p11->C_FindObjectsInit(session, t.Pointer(), t.count);
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_ACTIVE, CKR_ATTRIBUTE_TYPE_INVALID,
                                 CKR_ATTRIBUTE_VALUE_INVALID, CKR_SESSION_CLOSED}));
        // Attributes are announced but there is no array to read them from.
        if (t.null && t.count > 0) PJ_FUZZ_CHECK(rv != CKR_OK);
    } else if (step == 1) {
        const CK_ULONG room = in.Byte() % 9;
        std::vector<CK_OBJECT_HANDLE> found(room);
        const std::uint8_t kind = in.Byte() % 6;
        // Larger than any room offered (at most 8), so a success that leaves the count unwritten
        // fails the check below.
        CK_ULONG count = 0x5A5A;
        const CK_RV rv = p11->C_FindObjects(session, kind == 0 || found.empty() ? nullptr : found.data(), room,
                                            kind == 1 ? nullptr : &count);
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED, CKR_SESSION_CLOSED}));
        if (rv == CKR_OK && kind != 1) {
            // Has to hold before the loop, which indexes found up to count.
            PJ_FUZZ_CHECK(count <= room);
            for (CK_ULONG i = 0; i < count; ++i) {
                PJ_FUZZ_CHECK(found[i] != CK_INVALID_HANDLE);
                state.objects.push_back(found[i]);
            }
        }
        // A null buffer is an error only when room is announced for it; with room 0 it is
        // accepted, as no handle could be written anyway.
        if (kind == 1 || (kind == 0 && room > 0)) PJ_FUZZ_CHECK(rv != CKR_OK);
    } else {
        const CK_RV rv = p11->C_FindObjectsFinal(session);
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED, CKR_SESSION_CLOSED}));
    }
}

void CallGetAttributeValue(FuzzInput& in, const State& state) {
    const CK_SESSION_HANDLE session = PickSession(in, state);
    const CK_OBJECT_HANDLE object = PickObject(in, state);
    Template t = MakeTemplate(in, true);
    const CK_RV rv = p11->C_GetAttributeValue(session, object, t.Pointer(), t.count);
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OBJECT_HANDLE_INVALID, CKR_ATTRIBUTE_SENSITIVE,
                             CKR_ATTRIBUTE_TYPE_INVALID, CKR_BUFFER_TOO_SMALL, CKR_SESSION_CLOSED}));
    if (t.null && t.count > 0) PJ_FUZZ_CHECK(rv != CKR_OK);
    // After these four codes the standard still has every attribute filled in or marked, so the
    // template is worth checking. After other errors its contents mean nothing, and a null
    // template has no attributes to look at.
    if (t.null || (rv != CKR_OK && rv != CKR_ATTRIBUTE_SENSITIVE && rv != CKR_ATTRIBUTE_TYPE_INVALID &&
                   rv != CKR_BUFFER_TOO_SMALL)) {
        return;
    }
    bool unavailable = false;
    for (CK_ULONG i = 0; i < t.count; ++i) {
        const CK_ATTRIBUTE& a = t.attributes[i];
        // A length query may itself have started with this value. If the module skips such an
        // attribute and answers CKR_OK, the check after the loop fails.
        if (a.ulValueLen == CK_UNAVAILABLE_INFORMATION) {
            unavailable = true;
            continue;
        }
        // A null pValue asks for the length, which may exceed what was there before. With a buffer
        // it may not: a 256-byte value for a 10-byte block has to be marked unavailable, not
        // reported as 256.
        if (a.pValue != nullptr) PJ_FUZZ_CHECK(a.ulValueLen <= t.given[i]);
    }
    // Every attribute answered: no code but CKR_OK; one not, a code that says why.
    if (!unavailable) PJ_FUZZ_CHECK(rv == CKR_OK);
    if (unavailable) PJ_FUZZ_CHECK(rv != CKR_OK);
}

void CallSign(FuzzInput& in, const State& state) {
    const CK_SESSION_HANDLE session = PickSession(in, state);
    // Step 0 starts an operation, 1 signs in one call, 2 adds data and 3 finishes. Any order can
    // come up, so operations are also left open or used before they start.
    const std::uint8_t step = in.Byte() % 4;
    if (step == 0) {
        CK_MECHANISM mechanism = {PickMechanism(in), nullptr, 0};
        std::vector<unsigned char> parameter;
        const std::uint8_t kind = in.Byte() % 4;
        // Kind 1 passes 1 to 32 zero bytes as a parameter, 2 a length with a null parameter and 3
        // no mechanism at all; 0 is the plain form.
        if (kind == 1) {
            parameter.resize(1 + in.Byte() % 32);
            mechanism.pParameter = parameter.data();
            mechanism.ulParameterLen = parameter.size();
        } else if (kind == 2) {
            mechanism.ulParameterLen = Length(in, 32);  // a length with no parameter
        }
        const CK_OBJECT_HANDLE key = PickObject(in, state);
        const CK_RV rv = p11->C_SignInit(session, kind == 3 ? nullptr : &mechanism, key);
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_ACTIVE, CKR_MECHANISM_INVALID,
                                 CKR_MECHANISM_PARAM_INVALID, CKR_KEY_HANDLE_INVALID, CKR_KEY_TYPE_INCONSISTENT,
                                 CKR_KEY_FUNCTION_NOT_PERMITTED, CKR_USER_NOT_LOGGED_IN, CKR_SESSION_CLOSED,
                                 CKR_OBJECT_HANDLE_INVALID, CKR_PIN_EXPIRED, CKR_KEY_SIZE_RANGE}));
        if (kind == 3) PJ_FUZZ_CHECK(rv != CKR_OK);
        return;
    }
    const std::vector<char> raw = in.Bytes(in.Byte() % 80);
    std::vector<unsigned char> data(raw.begin(), raw.end());
    if (step == 2) {
        // The extra byte is read only when the data is empty. A null pointer is then told to hold
        // 7 bytes, and reading any of them would crash the run.
        const bool nullData = data.empty() && in.Byte() % 2;
        const CK_RV rv = p11->C_SignUpdate(session, nullData ? nullptr : data.data(), nullData ? 7 : data.size());
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED, CKR_DATA_LEN_RANGE,
                                 CKR_USER_NOT_LOGGED_IN, CKR_SESSION_CLOSED, CKR_FUNCTION_CANCELED}));
        return;
    }
    const std::uint8_t kind = in.Byte() % 4;
    // Gives no room, 1 to 256 bytes, or 512 for two kinds in four, so both the too-small path and
    // full signatures come up.
    CK_ULONG room = kind == 0 ? 0 : (kind == 1 ? 1 + in.Byte() : 512);
    const CK_ULONG given = room;
    std::vector<unsigned char> signature(room);
    // A query passes a null buffer but keeps the room as the length, which can be non-zero. By the
    // standard a query does not end the operation, so a later step can still finish it.
    const bool query = kind == 0 || in.Byte() % 4 == 0;
    const bool nullLength = in.Byte() % 16 == 0;
    CK_RV rv;
    if (step == 1) {
        rv = p11->C_Sign(session, data.empty() ? nullptr : data.data(), data.size(),
                         query ? nullptr : signature.data(), nullLength ? nullptr : &room);
        // C_Sign after C_SignUpdate: the operation is a multi-part one, which C_SignFinal ends.
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED, CKR_OPERATION_ACTIVE, CKR_DATA_LEN_RANGE,
                                 CKR_DATA_INVALID, CKR_BUFFER_TOO_SMALL, CKR_USER_NOT_LOGGED_IN, CKR_SESSION_CLOSED,
                                 CKR_FUNCTION_CANCELED, CKR_PIN_EXPIRED, CKR_PIN_INCORRECT}));
    } else {
        rv = p11->C_SignFinal(session, query ? nullptr : signature.data(), nullLength ? nullptr : &room);
        PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_OPERATION_NOT_INITIALIZED, CKR_DATA_LEN_RANGE,
                                 CKR_BUFFER_TOO_SMALL, CKR_USER_NOT_LOGGED_IN, CKR_SESSION_CLOSED,
                                 CKR_FUNCTION_CANCELED, CKR_PIN_EXPIRED, CKR_PIN_INCORRECT}));
    }
    if (nullLength) PJ_FUZZ_CHECK(rv != CKR_OK);
    // Leaves queries out, since the length they report may be larger than the room.
    if (rv == CKR_OK && !query) PJ_FUZZ_CHECK(room > 0 && room <= given);
    // The code makes no sense for a query, nor with a null length pointer: room would then still
    // equal given and the check fails.
    if (rv == CKR_BUFFER_TOO_SMALL) PJ_FUZZ_CHECK(!query && room > given);
}

void CallInfo(FuzzInput& in, const State& state) {
    const std::uint8_t which = in.Byte() % 5;
    const bool nullOut = in.Byte() % 4 == 0;
    CK_RV rv;
    switch (which) {
        case 0: {
            CK_INFO info;
            rv = p11->C_GetInfo(nullOut ? nullptr : &info);
            break;
        }
        case 1: {
            CK_SLOT_INFO info;
            rv = p11->C_GetSlotInfo(PickSlot(in, state), nullOut ? nullptr : &info);
            break;
        }
        case 2: {
            CK_TOKEN_INFO info;
            rv = p11->C_GetTokenInfo(PickSlot(in, state), nullOut ? nullptr : &info);
            break;
        }
        case 3: {
            CK_MECHANISM_INFO info;
            // Picked in a statement of its own because C++ doesn't fix the order in which
            // arguments are evaluated, and two picks in one call could read the input in either
            // order.
            const CK_SLOT_ID slot = PickSlot(in, state);
            rv = p11->C_GetMechanismInfo(slot, PickMechanism(in), nullOut ? nullptr : &info);
            if (rv == CKR_OK) PJ_FUZZ_CHECK(info.ulMinKeySize <= info.ulMaxKeySize);
            break;
        }
        default: {
            CK_SESSION_INFO info;
            rv = p11->C_GetSessionInfo(PickSession(in, state), nullOut ? nullptr : &info);
            break;
        }
    }
    // One list serves all five functions, so it is wider than what each of them alone may answer.
    PJ_FUZZ_CHECK(OneOf(rv, {CKR_SLOT_ID_INVALID, CKR_TOKEN_NOT_RECOGNIZED, CKR_MECHANISM_INVALID,
                             CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED}));
    if (nullOut) PJ_FUZZ_CHECK(rv != CKR_OK);
}

void CallOther(FuzzInput& in, State& state) {
    const std::uint8_t which = in.Byte() % 6;
    CK_RV rv;
    switch (which) {
        case 0:
            rv = p11->C_Logout(PickSession(in, state));
            PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_USER_NOT_LOGGED_IN, CKR_SESSION_CLOSED}));
            break;
        case 1:
            rv = p11->C_CloseSession(PickSession(in, state));
            PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED}));
            break;
        case 2:
            rv = p11->C_CloseAllSessions(PickSlot(in, state));
            PJ_FUZZ_CHECK(OneOf(rv, {CKR_SLOT_ID_INVALID}));
            break;
        case 3: {
            CK_SLOT_ID slot = 0;
            const bool nullSlot = in.Byte() % 4 == 0;
            // The flag is tested before the call, so a run without it ends this step with no call
            // made.
            const CK_FLAGS flags = in.Byte() % 2 ? CKF_DONT_BLOCK : 0;
            if (flags == 0) return;  // a blocking wait would hold the run up
            rv = p11->C_WaitForSlotEvent(flags, nullSlot ? nullptr : &slot, nullptr);
            PJ_FUZZ_CHECK(OneOf(rv, {CKR_NO_EVENT, CKR_FUNCTION_NOT_SUPPORTED}));
            // CKR_NO_EVENT would mean the null pointer went unnoticed, so the argument has to be
            // refused before the module looks for events.
            if (nullSlot) PJ_FUZZ_CHECK(rv != CKR_OK && rv != CKR_NO_EVENT);
            break;
        }
        case 4: {
            // From 0 to 63 bytes, where 0 goes over as a null pointer. Only the code is checked,
            // not the bytes written.
            const CK_ULONG length = in.Byte() % 64;
            std::vector<unsigned char> out(length);
            rv = p11->C_GenerateRandom(PickSession(in, state), out.empty() ? nullptr : out.data(), length);
            PJ_FUZZ_CHECK(OneOf(rv, {CKR_SESSION_HANDLE_INVALID, CKR_SESSION_CLOSED, CKR_RANDOM_NO_RNG,
                                     CKR_FUNCTION_NOT_SUPPORTED}));
            break;
        }
        default: {
            static int reserved;
            rv = p11->C_Finalize(in.Byte() % 8 == 0 ? &reserved : nullptr);
            PJ_FUZZ_CHECK(OneOf(rv, {}));
            // Finalizing ends all sessions and their handles. Without this reset later picks would
            // draw mainly on the old handles; now they are made-up numbers until new answers
            // arrive.
            if (rv == CKR_OK) state = State{};
            break;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzInput in(data, size);
    static const std::uint8_t kNoAnswers = 0;
    // The answers are an input of length 0, so the key's library stays honest and the fuzzing is
    // left to the client's side. The byte gives a valid address and is never read.
    scripted::Begin(scripted::DefaultKey(), FuzzInput(&kNoAnswers, 0));
    PJ_FUZZ_CHECK(C_GetFunctionList(&p11) == CKR_OK && p11 != nullptr);
    // This function may be called before C_Initialize, so a null argument must be what it
    // complains about.
    PJ_FUZZ_CHECK(p11->C_GetFunctionList(nullptr) == CKR_ARGUMENTS_BAD);
    State state;
    // Stopping at the end of the input matters: past it Byte returns 0, and the remaining turns
    // would all be C_Initialize.
    for (int call = 0; call < kMostCalls && in.Left() > 0; ++call) {
        switch (in.Byte() % 10) {
            case 0: CallInitialize(in); break;
            case 1: CallGetSlotList(in, state); break;
            case 2: CallGetMechanismList(in, state); break;
            case 3: CallOpenSession(in, state); break;
            case 4: CallLogin(in, state); break;
            case 5: CallFindObjects(in, state); break;
            case 6: CallGetAttributeValue(in, state); break;
            case 7: CallSign(in, state); break;
            case 8: CallInfo(in, state); break;
            default: CallOther(in, state); break;
        }
    }
    // Whatever the calls left, C_Finalize ends the run and the module starts again afresh.
    const CK_RV last = p11->C_Finalize(nullptr);
    // Either answer is right, depending on whether the calls left the module running. The fuzzer
    // runs many inputs in one process, so the pair of calls that follows also makes sure the next
    // input starts with a module that is not initialized.
    PJ_FUZZ_CHECK(last == CKR_OK || last == CKR_CRYPTOKI_NOT_INITIALIZED);
    PJ_FUZZ_CHECK(p11->C_Initialize(nullptr) == CKR_OK);
    PJ_FUZZ_CHECK(p11->C_Finalize(nullptr) == CKR_OK);
    // Comes after the last module call, so the scripted library is still there for whatever
    // C_Finalize does.
    scripted::End();
    return 0;
}
