// Objects, searches and attributes. A token shows its signing certificate, the certificate's
// public key, the private key (after login) and two data objects per seal: the GIF picture
// and the 220-byte seal information record, both as GetSealInfo gives them. A search reads
// the certificate and the key information file once; a seal's picture or record is read only
// when its value is asked for. Every search reads the key information file again, so seals
// written by sealkey meanwhile show.
#include <cstring>
#include <string>

#include "Functions.h"
#include "Module.h"
#include "PJ_DidoRedoDave_pkcs11.h"
#include "token/DriverCalls.h"
#include "token/KeyPlatform.h"
#include "seal/SealInfo.h"
#include "token/ResultCodes.h"

namespace pj::pkcs11 {

namespace {

using Bytes = std::vector<unsigned char>;

// A seal's picture and record are both CKO_DATA with the same CKA_LABEL, so CKA_APPLICATION is
// what tells them apart. Clients may search by these exact texts, so changing one hides the
// objects from such a search.
constexpr char kPictureApplication[] = "e-seal picture";
constexpr char kRecordApplication[] = "e-seal record";
// The kind argument of GetSealInfo. Attribute picks one of the two when a seal object's CKA_VALUE
// is asked for.
constexpr std::int32_t kSealRecordKind = 0;
constexpr std::int32_t kSealPictureKind = 1;
// The SM2 curve, 1.2.156.10197.1.301, as the DER object identifier CKA_EC_PARAMS holds.
const Bytes kSm2CurveOid = {0x06, 0x08, 0x2A, 0x81, 0x1C, 0xCF, 0x55, 0x01, 0x82, 0x2D};

// The value in the machine's own byte order and CK_ULONG width, the form a caller's template holds
// it in. Matches compares raw bytes, so where CK_ULONG has 8 bytes a 4-byte CKA_CLASS in a
// template finds nothing.
Bytes Ulong(CK_ULONG value) {
    Bytes out(sizeof(value));
    std::memcpy(out.data(), &value, sizeof(value));
    return out;
}
Bytes Bool(bool value) { return Bytes{static_cast<unsigned char>(value ? CK_TRUE : CK_FALSE)}; }
// No terminating null is added: a search template that counts one in its length does not match.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Reads which seals the key holds now (the token's lock held): the slots in use of a key issued
// to an accepted platform, as GetSealCount counts them.
void ReadSeals(Slot& slot) {
    // Cleared and marked as read before the key is asked, so a failed read leaves an empty list
    // that counts as read. Exists then does not ask the key again for each handle; the next search
    // does.
    slot.seals.clear();
    slot.sealsRead = true;
    const token::ExportCallScope call(slot.keyOperator.get());
    const token::KeyPlatform key = token::ReadKeyPlatform(*slot.keyOperator);
    // An unreadable or unaccepted key simply has no seals to show. The search still succeeds and
    // can return the certificate and keys.
    if (key.readResult != token::kOk || !key.accepted) return;
    const token::KeyInfoRecord& record = key.record;
    for (int i = 0; i < token::kSealSlotCount; ++i) {
        const token::SealSlot& seal = record.slots[i];
        if (!seal.inUse) continue;
        // Seal numbers start at 1 and keep their gaps: with record slots 0 and 2 in use, the
        // entries are numbered 1 and 3. That number goes into the object handle and back to
        // GetSealInfo. The name may fill its field without a terminating null, hence strnlen.
        slot.seals.push_back({i + 1, Utf8FromGbk(seal.sealName, strnlen(seal.sealName, sizeof(seal.sealName)))});
    }
}

// Null when the number is not in use. The pointer leads into slot.seals, so it holds only until
// ReadSeals next clears the list.
const SealEntry* SealOf(const Slot& slot, int number) {
    for (const SealEntry& entry : slot.seals) {
        if (entry.number == number) return &entry;
    }
    return nullptr;
}

// GetSealInfo of one seal, the size query and then the read (the token's lock held).
CK_RV SealValue(Slot& slot, int number, std::int32_t kind, Bytes& out) {
    std::int32_t length = 0;
    if (!seal::GetSealInfo(1, slot.context, number, kind, nullptr, &length) || length <= 0) return CKR_DEVICE_ERROR;
    out.assign(static_cast<std::size_t>(length), 0);
    // Here length goes in as the buffer's size and comes back as the bytes given. A result larger
    // than the buffer is refused, since the resize below would otherwise pad it with zeros as if
    // they were data.
    if (!seal::GetSealInfo(1, slot.context, number, kind, out.data(), &length) || length <= 0 ||
        static_cast<std::size_t>(length) > out.size()) {
        return CKR_DEVICE_ERROR;
    }
    out.resize(static_cast<std::size_t>(length));
    return CKR_OK;
}

// Whether the object behind a handle exists for this caller now (the token's lock held).
bool Exists(Slot& slot, ObjectKind kind, int seal) {
    // A handle carries only slot, kind and seal number, so its object is checked again at each
    // use. A private key handle found while logged in is thus refused after logout, and works
    // again after the next login.
    switch (kind) {
        case ObjectKind::Certificate:
        case ObjectKind::PublicKey:
            ReadCertificate(slot);
            // A certificate whose key is neither RSA nor SM2 is shown alone, without key objects,
            // because KeyAttribute can describe only those two kinds.
            return !slot.certificate.der.empty() && (kind == ObjectKind::Certificate || slot.certificate.kind != KeyKind::Other);
        case ObjectKind::PrivateKey:
            ReadCertificate(slot);
            return slot.loggedIn && !slot.certificate.der.empty() && slot.certificate.kind != KeyKind::Other;
        case ObjectKind::SealPicture:
        case ObjectKind::SealRecord:
            // Covers a handle used after the list was dropped: the seals are read on demand, once,
            // and not for each attribute call.
            if (!slot.sealsRead) ReadSeals(slot);
            return SealOf(slot, seal) != nullptr;
    }
    return false;
}

// Answers from the certificate's facts alone, without a call to the key. Attributes common to both
// halves come first, then those of the private or the public key; a key that is not RSA is
// described as SM2.
CK_RV KeyAttribute(const CertificateFacts& facts, bool isPrivate, CK_ATTRIBUTE_TYPE type, Bytes& out) {
    const bool rsa = facts.kind == KeyKind::Rsa;
    switch (type) {
        case CKA_CLASS: out = Ulong(isPrivate ? CKO_PRIVATE_KEY : CKO_PUBLIC_KEY); return CKR_OK;
        case CKA_KEY_TYPE: out = Ulong(rsa ? CKK_RSA : CKK_EC); return CKR_OK;
        case CKA_ID: out = facts.id; return CKR_OK;
        case CKA_SUBJECT: out = facts.subject; return CKR_OK;
        // CKR_OK with an empty value means the attribute exists but is not set. A caller sees
        // length 0 and not CK_UNAVAILABLE_INFORMATION, and a search for an empty date matches.
        case CKA_START_DATE:
        case CKA_END_DATE: out.clear(); return CKR_OK;
        case CKA_DERIVE:
        case CKA_LOCAL: out = Bool(false); return CKR_OK;
        case CKA_KEY_GEN_MECHANISM: out = Ulong(CK_UNAVAILABLE_INFORMATION); return CKR_OK;
        case CKA_ALLOWED_MECHANISMS: out.clear(); return CKR_OK;
        case CKA_PUBLIC_KEY_INFO: out = facts.spki; return CKR_OK;
        case CKA_MODULUS:
            // Refusing the attribute, and not returning it empty, also keeps SM2 keys out of a
            // search by modulus, as Matches takes any failure for no match.
            if (!rsa) return CKR_ATTRIBUTE_TYPE_INVALID;
            out = facts.modulus;
            return CKR_OK;
        case CKA_MODULUS_BITS:
            // PKCS#11 defines the bit count for the public key only; the private key still gives
            // its modulus, from which the length follows.
            if (!rsa || isPrivate) return CKR_ATTRIBUTE_TYPE_INVALID;
            out = Ulong(facts.bits);
            return CKR_OK;
        case CKA_PUBLIC_EXPONENT:
            if (!rsa) return CKR_ATTRIBUTE_TYPE_INVALID;
            out = facts.exponent;
            return CKR_OK;
        case CKA_EC_PARAMS:
            if (rsa) return CKR_ATTRIBUTE_TYPE_INVALID;
            out = kSm2CurveOid;
            return CKR_OK;
        default: break;
    }
    if (isPrivate) {
        switch (type) {
            case CKA_SENSITIVE:
            case CKA_ALWAYS_SENSITIVE:
            case CKA_NEVER_EXTRACTABLE:
            case CKA_SIGN: out = Bool(true); return CKR_OK;
            case CKA_DECRYPT:
            case CKA_SIGN_RECOVER:
            case CKA_UNWRAP:
            case CKA_EXTRACTABLE:
            case CKA_ALWAYS_AUTHENTICATE:
            case CKA_WRAP_WITH_TRUSTED: out = Bool(false); return CKR_OK;
            // The two codes differ on purpose: an RSA key has these parts but will not reveal
            // them, while an SM2 key has no such parts. For CKA_VALUE it is the other way round,
            // as that is where an EC private key keeps its secret number.
            case CKA_PRIVATE_EXPONENT:
            case CKA_PRIME_1:
            case CKA_PRIME_2:
            case CKA_EXPONENT_1:
            case CKA_EXPONENT_2:
            case CKA_COEFFICIENT: return rsa ? CKR_ATTRIBUTE_SENSITIVE : CKR_ATTRIBUTE_TYPE_INVALID;
            case CKA_VALUE: return rsa ? CKR_ATTRIBUTE_TYPE_INVALID : CKR_ATTRIBUTE_SENSITIVE;
            default: return CKR_ATTRIBUTE_TYPE_INVALID;
        }
    }
    switch (type) {
        case CKA_VERIFY: out = Bool(true); return CKR_OK;
        case CKA_ENCRYPT:
        case CKA_VERIFY_RECOVER:
        case CKA_WRAP:
        case CKA_TRUSTED: out = Bool(false); return CKR_OK;
        // Public key only; asked of the private key, it ends in the default above. An uncompressed
        // SM2 point is 1 + 32 + 32 = 65 bytes, so with the OCTET STRING's tag and length byte the
        // value has 67.
        case CKA_EC_POINT:
            if (rsa) return CKR_ATTRIBUTE_TYPE_INVALID;
            out = facts.ecPoint;
            return CKR_OK;
        default: return CKR_ATTRIBUTE_TYPE_INVALID;
    }
}

// One attribute of one object (the token's lock held, the object known to exist).
CK_RV Attribute(Slot& slot, ObjectKind kind, int seal, CK_ATTRIBUTE_TYPE type, Bytes& out) {
    const bool isPrivate = kind == ObjectKind::PrivateKey;
    switch (type) {
        // The answers that do not depend on the kind come first, so the branches below need not
        // repeat them. Only the private key tells CKA_PRIVATE true.
        case CKA_TOKEN: out = Bool(true); return CKR_OK;
        case CKA_PRIVATE: out = Bool(isPrivate); return CKR_OK;
        case CKA_MODIFIABLE:
        case CKA_COPYABLE:
        case CKA_DESTROYABLE: out = Bool(false); return CKR_OK;
        default: break;
    }
    if (kind == ObjectKind::SealPicture || kind == ObjectKind::SealRecord) {
        // Not null here because callers go through Exists first, under the same hold of the
        // token's lock. A new caller must do the same before asking for the label.
        const SealEntry* entry = SealOf(slot, seal);
        const bool picture = kind == ObjectKind::SealPicture;
        switch (type) {
            case CKA_CLASS: out = Ulong(CKO_DATA); return CKR_OK;
            case CKA_LABEL: out = Text(entry->label); return CKR_OK;
            case CKA_APPLICATION: out = Text(picture ? kPictureApplication : kRecordApplication); return CKR_OK;
            case CKA_OBJECT_ID: out.clear(); return CKR_OK;
            // The only attribute here that reads from the key. A failure comes back as
            // CKR_DEVICE_ERROR, which C_GetAttributeValue treats differently from an attribute the
            // object lacks.
            case CKA_VALUE: return SealValue(slot, seal, picture ? kSealPictureKind : kSealRecordKind, out);
            default: return CKR_ATTRIBUTE_TYPE_INVALID;
        }
    }
    const CertificateFacts& facts = slot.certificate;
    // Certificate, public key and private key share this label, and CKA_ID as well, which is how
    // clients pair a certificate with its private key.
    if (type == CKA_LABEL) {
        out = Text(facts.label);
        return CKR_OK;
    }
    if (kind != ObjectKind::Certificate) return KeyAttribute(facts, isPrivate, type, out);
    switch (type) {
        case CKA_CLASS: out = Ulong(CKO_CERTIFICATE); return CKR_OK;
        case CKA_CERTIFICATE_TYPE: out = Ulong(CKC_X_509); return CKR_OK;
        case CKA_TRUSTED: out = Bool(false); return CKR_OK;
        case CKA_CERTIFICATE_CATEGORY: out = Ulong(1); return CKR_OK;  // token user
        case CKA_ID: out = facts.id; return CKR_OK;
        case CKA_SUBJECT: out = facts.subject; return CKR_OK;
        case CKA_ISSUER: out = facts.issuer; return CKR_OK;
        case CKA_SERIAL_NUMBER: out = facts.serialNumber; return CKR_OK;
        case CKA_VALUE: out = facts.der; return CKR_OK;
        case CKA_START_DATE:
        case CKA_END_DATE:
        case CKA_URL:
        case CKA_HASH_OF_SUBJECT_PUBLIC_KEY:
        case CKA_HASH_OF_ISSUER_PUBLIC_KEY: out.clear(); return CKR_OK;
        case CKA_JAVA_MIDP_SECURITY_DOMAIN: out = Ulong(0); return CKR_OK;
        case CKA_PUBLIC_KEY_INFO: out = facts.spki; return CKR_OK;
        default: return CKR_ATTRIBUTE_TYPE_INVALID;
    }
}

// Whether the object has every attribute of the template with the same value.
bool Matches(Slot& slot, ObjectKind kind, int seal, const std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>>& wanted) {
    // An empty template matches any object. Attributes are compared in the template's order and
    // the first mismatch ends it, so a CKA_CLASS or CKA_LABEL placed before CKA_VALUE spares
    // reading the pictures it rules out. An attribute that cannot be read drops the object from
    // the results without failing the search.
    for (const auto& [type, value] : wanted) {
        Bytes actual;
        if (Attribute(slot, kind, seal, type, actual) != CKR_OK) return false;
        // The vendor SM2 key type finds the SM2 keys, which tell CKK_EC for standard clients.
        if (type == CKA_KEY_TYPE && value == Ulong(CKK_PJ_SM2) && slot.certificate.kind == KeyKind::Sm2) continue;
        if (actual != value) return false;
    }
    return true;
}

CK_RV ObjectOf(const Session& session, Slot& slot, CK_OBJECT_HANDLE handle, ObjectKind* kind, int* seal) {
    CK_SLOT_ID slotId = 0;
    // A handle is good only in sessions on its own slot: one found on another token is refused
    // here, before that number could be taken for an object of this one.
    if (!SplitObjectHandle(handle, &slotId, kind, seal) || slotId != session.slot) return CKR_OBJECT_HANDLE_INVALID;
    if (!Exists(slot, *kind, *seal)) return CKR_OBJECT_HANDLE_INVALID;
    return CKR_OK;
}

}  // namespace

}  // namespace pj::pkcs11

using namespace pj::pkcs11;

extern "C" {

CK_RV C_FindObjectsInit(CK_SESSION_HANDLE handle, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    // From here the token's lock is held until return, on the error paths too, by the lock's
    // destructor. The slot's certificate and seals may be used only within that hold; keep stops
    // the session from being freed meanwhile.
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (templ == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    // One search per session at a time: C_FindObjectsFinal must end the last one, even if all its
    // results were fetched.
    if (session->find.active) return CKR_OPERATION_ACTIVE;
    std::vector<std::pair<CK_ATTRIBUTE_TYPE, Bytes>> wanted;
    for (CK_ULONG i = 0; i < count; ++i) {
        const CK_ATTRIBUTE& attribute = templ[i];
        // A null pointer with length 0 is allowed and asks for an empty value.
        if (attribute.pValue == nullptr && attribute.ulValueLen != 0) return CKR_ATTRIBUTE_VALUE_INVALID;
        // This is the all-ones length C_GetAttributeValue leaves on failure. A caller reusing such
        // a template would otherwise have it taken for a real size in the copy below.
        if (attribute.ulValueLen == CK_UNAVAILABLE_INFORMATION) return CKR_ATTRIBUTE_VALUE_INVALID;
        const auto* bytes = static_cast<const unsigned char*>(attribute.pValue);
        wanted.emplace_back(attribute.type, Bytes(bytes, bytes + attribute.ulValueLen));
    }
    // Read afresh for every search: the key may have been written since.
    slot->certificate.read = false;
    // Reads only because the flag was just cleared. The facts belong to the slot, so a search in
    // one session also renews what other sessions on this token see.
    ReadCertificate(*slot);
    ReadSeals(*slot);
    std::vector<CK_OBJECT_HANDLE> found;
    // Exists must come first, as Attribute relies on the object being there.
    auto consider = [&](ObjectKind kind, int seal) {
        if (Exists(*slot, kind, seal) && Matches(*slot, kind, seal, wanted)) found.push_back(MakeObjectHandle(slot->id, kind, seal));
    };
    consider(ObjectKind::Certificate, 0);
    consider(ObjectKind::PublicKey, 0);
    consider(ObjectKind::PrivateKey, 0);
    // Walks a copy, so the loop stays valid even if slot->seals were refilled while an entry is
    // being considered.
    for (const SealEntry& entry : std::vector<SealEntry>(slot->seals)) {
        consider(ObjectKind::SealPicture, entry.number);
        consider(ObjectKind::SealRecord, entry.number);
    }
    // Set only once the results are complete, so an earlier error leaves no search open. The
    // results are a snapshot: a login after this point does not add the private key until a new
    // search.
    session->find.active = true;
    session->find.results = std::move(found);
    session->find.next = 0;
    return CKR_OK;
}

CK_RV C_FindObjects(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE_PTR objects, CK_ULONG most, CK_ULONG_PTR count) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (count == nullptr || (objects == nullptr && most != 0)) return CKR_ARGUMENTS_BAD;
    if (!session->find.active) return CKR_OPERATION_NOT_INITIALIZED;
    FindState& find = session->find;
    // Hands out the results in portions: with 5 found and most = 3, successive calls give 3, 2 and
    // 0. The 0 comes with CKR_OK and tells the caller it has reached the end; the search stays
    // open.
    CK_ULONG given = 0;
    while (given < most && find.next < find.results.size()) objects[given++] = find.results[find.next++];
    *count = given;
    return CKR_OK;
}

CK_RV C_FindObjectsFinal(CK_SESSION_HANDLE handle) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (!session->find.active) return CKR_OPERATION_NOT_INITIALIZED;
    // Drops the handles and clears active, so the session can start another search.
    session->find = FindState{};
    return CKR_OK;
}

CK_RV C_GetAttributeValue(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ATTRIBUTE_PTR templ, CK_ULONG count) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (templ == nullptr && count != 0) return CKR_ARGUMENTS_BAD;
    ObjectKind kind{};
    int seal = 0;
    if (CK_RV rv = ObjectOf(*session, *slot, object, &kind, &seal); rv != CKR_OK) return rv;
    CK_RV result = CKR_OK;
    for (CK_ULONG i = 0; i < count; ++i) {
        CK_ATTRIBUTE& attribute = templ[i];
        Bytes value;
        const CK_RV rv = Attribute(*slot, kind, seal, attribute.type, value);
        // A device failure ends the call at once: attributes before this one are already filled
        // in, this and later ones are untouched. Other failures mark just their own attribute and
        // the loop goes on.
        if (rv == CKR_DEVICE_ERROR) return rv;
        if (rv != CKR_OK) {
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            // The last failure is the one returned. With a sensitive attribute, a readable one and
            // one whose buffer is short, the caller gets CKR_BUFFER_TOO_SMALL, and the readable
            // one is still filled in.
            result = rv;
            continue;
        }
        // A size query still fetches the value, so asking a picture's length and then its bytes
        // reads it from the key both times.
        if (attribute.pValue == nullptr) {
            attribute.ulValueLen = value.size();
        } else if (attribute.ulValueLen < value.size()) {
            // The needed size is not told here: a 100-byte buffer for a 220-byte record gets
            // CK_UNAVAILABLE_INFORMATION, and the caller must ask again with a null pValue to
            // learn 220.
            attribute.ulValueLen = CK_UNAVAILABLE_INFORMATION;
            result = CKR_BUFFER_TOO_SMALL;
        } else {
            // An empty vector's data() may be null, which memcpy must not be given even for 0
            // bytes.
            if (!value.empty()) std::memcpy(attribute.pValue, value.data(), value.size());
            attribute.ulValueLen = value.size();
        }
    }
    return result;
}

CK_RV C_GetObjectSize(CK_SESSION_HANDLE handle, CK_OBJECT_HANDLE object, CK_ULONG_PTR size) {
    Session* session = nullptr;
    Slot* slot = nullptr;
    TokenLock lock;
    std::shared_ptr<Session> keep;
    if (CK_RV rv = OpenOn(handle, &session, &slot, lock, keep); rv != CKR_OK) return rv;
    if (size == nullptr) return CKR_ARGUMENTS_BAD;
    ObjectKind kind{};
    int seal = 0;
    // The handle is still checked, so a stale one gets an error and not an unknown size.
    if (CK_RV rv = ObjectOf(*session, *slot, object, &kind, &seal); rv != CKR_OK) return rv;
    // Telling the size would read a picture; the standard lets a token keep it to itself.
    *size = CK_UNAVAILABLE_INFORMATION;
    return CKR_OK;
}

}  // extern "C"
