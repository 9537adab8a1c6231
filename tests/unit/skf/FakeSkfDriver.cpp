/*
 * Stands in for an SKF driver with free functions that read and write one process-wide FakeKey. A
 * test scripts that key, passes the result of Table() to the code that needs a driver, and
 * afterwards reads from the same key what was recorded. Every driver entry goes through Failing
 * first, so the call is logged and a scripted error comes back before anything else happens. State
 * carries over from one entry to the next: VerifyPIN sets the login that the signing entries look
 * for, and DigestInit, DigestUpdate and DigestFinal share one digest. Nothing is locked, so calls
 * must not overlap between threads.
 */
#include "FakeSkfDriver.h"

#include <algorithm>
#include <cstring>

namespace pj::testing::fake {

using namespace pj::skf;

namespace {

// Built on first use and kept until the process ends, so whatever one test leaves in it reaches
// the next unless ResetKey runs in between.
FakeKey& TheKey() {
    static FakeKey key;
    return key;
}

// Only the addresses of these tokens matter; their values are never read. Being separate objects,
// they let an entry tell an application handle passed as a device handle from the real one.
int gDeviceToken = 0;
int gApplicationToken = 0;

// Notes the call; a scripted failure answers its code instead of doing anything.
bool Failing(const char* name, ULONG* code) {
    FakeKey& key = TheKey();
    // Logged before the lookup, so a call that is scripted to fail still shows up in Count(). The
    // failure is not used up: each later call of that name answers the same code until the test
    // removes it.
    key.calls.push_back(name);
    const auto found = key.failures.find(name);
    if (found == key.failures.end()) return false;
    *code = found->second;
    return true;
}

// The two-call convention for name lists: {"APP"} becomes "APP" and two NULs, 5 bytes, and an
// empty vector a single NUL, 1 byte. A null buffer gets the size; a short one is left untouched
// and told the size it needs.
ULONG PutNameList(const std::vector<std::string>& names, LPSTR out, ULONG* size) {
    std::string list;
    for (const std::string& name : names) list += name + '\0';
    list += '\0';
    const ULONG needed = static_cast<ULONG>(list.size());
    if (out == nullptr) return *size = needed, SAR_OK;
    if (*size < needed) return *size = needed, SAR_BUFFER_TOO_SMALL;
    std::memcpy(out, list.data(), list.size());
    *size = needed;
    return SAR_OK;
}

// The offset keeps the first container's handle from being null: index 0 gives 0x1000, index 2
// gives 0x1002. These are numbers in pointer form and must not be dereferenced.
HCONTAINER ContainerHandle(std::size_t index) { return reinterpret_cast<HCONTAINER>(static_cast<std::uintptr_t>(0x1000 + index)); }

// Reverses ContainerHandle. Values below 0x1000, null among them, are turned away before the
// unsigned subtraction could wrap. A handle stands for a position, so reordering the containers
// while one is open changes what it refers to.
FakeContainer* ContainerOf(HCONTAINER handle) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < 0x1000) return nullptr;
    const std::size_t index = value - 0x1000;
    FakeKey& key = TheKey();
    return index < key.containers.size() ? &key.containers[index] : nullptr;
}

ULONG PJ_STDCALL EnumDev(BOOL, LPSTR list, ULONG* size) {
    ULONG code = 0;
    if (Failing("SKF_EnumDev", &code)) return code;
    FakeKey& key = TheKey();
    if (key.deviceListUnterminated) {
        const ULONG claim = key.deviceListSizeClaim != 0 ? key.deviceListSizeClaim : 16;
        // Writes no more than the caller's room but still claims the full size: with a claim of 16
        // and room for 8, 8 bytes are filled and 16 reported.
        if (list != nullptr) std::memset(list, 'D', std::min(claim, *size));
        *size = claim;
        return SAR_OK;
    }
    const ULONG result = PutNameList(key.devices, list, size);
    // Only the size query is falsified. The default list takes 13 bytes, so a claim of 5 leads a
    // caller to a 5-byte buffer, which the fetch then answers with SAR_BUFFER_TOO_SMALL.
    if (list == nullptr && key.deviceListSizeClaim != 0) *size = key.deviceListSizeClaim;
    return result;
}

ULONG PJ_STDCALL ConnectDev(LPSTR name, DEVHANDLE* device) {
    ULONG code = 0;
    if (Failing("SKF_ConnectDev", &code)) return code;
    FakeKey& key = TheKey();
    // The name is recorded, not checked against the device list, so a test has to compare
    // connectedName itself.
    key.connectedName = name;
    key.connected = true;
    *device = &gDeviceToken;
    return SAR_OK;
}

ULONG PJ_STDCALL DisConnectDev(DEVHANDLE device) {
    ULONG code = 0;
    if (Failing("SKF_DisConnectDev", &code)) return code;
    if (device != &gDeviceToken) return SAR_INVALIDHANDLEERR;
    TheKey().connected = false;
    // The login ends with the connection, but applicationOpen keeps its value and so still shows
    // an application that was not closed first.
    TheKey().loggedIn = false;
    return SAR_OK;
}

ULONG PJ_STDCALL VerifyPIN(HAPPLICATION application, ULONG type, LPSTR pin, ULONG* retries) {
    ULONG code = 0;
    if (Failing("SKF_VerifyPIN", &code)) return code;
    FakeKey& key = TheKey();
    if (application != &gApplicationToken) return SAR_INVALIDHANDLEERR;
    // Recorded before the comparison, so a rejected PIN can be inspected too.
    key.pinType = type;
    key.presentedPin = pin;
    *retries = 5;
    // With no userPin scripted, every PIN is refused, while the signing entries then ask for no
    // login at all.
    if (key.userPin.empty() || key.userPin != pin) return SAR_PIN_INCORRECT;
    key.loggedIn = true;
    return SAR_OK;
}

ULONG PJ_STDCALL EnumApplication(DEVHANDLE device, LPSTR list, ULONG* size) {
    ULONG code = 0;
    if (Failing("SKF_EnumApplication", &code)) return code;
    if (device != &gDeviceToken) return SAR_INVALIDHANDLEERR;
    return PutNameList(TheKey().applications, list, size);
}

ULONG PJ_STDCALL OpenApplication(DEVHANDLE device, LPSTR name, HAPPLICATION* application) {
    ULONG code = 0;
    if (Failing("SKF_OpenApplication", &code)) return code;
    FakeKey& key = TheKey();
    // Only the first application in the list can be opened. The empty check must come before
    // front().
    if (device != &gDeviceToken || key.applications.empty() || key.applications.front() != name) return SAR_FAIL;
    key.applicationOpen = true;
    *application = &gApplicationToken;
    return SAR_OK;
}

ULONG PJ_STDCALL CloseApplication(HAPPLICATION application) {
    ULONG code = 0;
    if (Failing("SKF_CloseApplication", &code)) return code;
    if (application != &gApplicationToken) return SAR_INVALIDHANDLEERR;
    TheKey().applicationOpen = false;
    TheKey().loggedIn = false;
    return SAR_OK;
}

ULONG PJ_STDCALL EnumContainer(HAPPLICATION application, LPSTR list, ULONG* size) {
    ULONG code = 0;
    if (Failing("SKF_EnumContainer", &code)) return code;
    if (application != &gApplicationToken) return SAR_INVALIDHANDLEERR;
    std::vector<std::string> names;
    for (const FakeContainer& c : TheKey().containers) names.push_back(c.name);
    return PutNameList(names, list, size);
}

ULONG PJ_STDCALL OpenContainer(HAPPLICATION application, LPSTR name, HCONTAINER* container) {
    ULONG code = 0;
    if (Failing("SKF_OpenContainer", &code)) return code;
    FakeKey& key = TheKey();
    if (application != &gApplicationToken) return SAR_INVALIDHANDLEERR;
    for (std::size_t i = 0; i < key.containers.size(); ++i) {
        if (key.containers[i].name == name) {
            // Such a container is still listed by EnumContainer, and refusing it here leaves the
            // open count alone.
            if (!key.containers[i].opens) return SAR_FAIL;
            ++key.openContainers;
            *container = ContainerHandle(i);
            return SAR_OK;
        }
    }
    return SAR_FAIL;
}

ULONG PJ_STDCALL CloseContainer(HCONTAINER container) {
    ULONG code = 0;
    if (Failing("SKF_CloseContainer", &code)) return code;
    FakeContainer* c = ContainerOf(container);
    if (c == nullptr) return SAR_INVALIDHANDLEERR;
    // The count returns to zero only when opens and closes balance; the names below keep the order
    // of closing.
    --TheKey().openContainers;
    TheKey().closedContainers.push_back(c->name);
    return SAR_OK;
}

ULONG PJ_STDCALL ExportCertificate(HCONTAINER container, BOOL sign, BYTE* cert, ULONG* length) {
    ULONG code = 0;
    if (Failing("SKF_ExportCertificate", &code)) return code;
    FakeContainer* c = ContainerOf(container);
    if (c == nullptr) return SAR_INVALIDHANDLEERR;
    if (!sign || !c->hasSignCert) return SAR_CERTNOTFOUNTERR;
    const Bytes& der = c->certificate;
    if (cert == nullptr) return *length = static_cast<ULONG>(der.size()), SAR_OK;
    // Checked after the size query has been answered, so the failure strikes only the call that
    // brings a buffer.
    if (c->certExportFails) return SAR_FAIL;
    if (*length < der.size()) return SAR_BUFFER_TOO_SMALL;
    std::memcpy(cert, der.data(), der.size());
    *length = static_cast<ULONG>(der.size());
    return SAR_OK;
}

ULONG PJ_STDCALL GetContainerType(HCONTAINER container, ULONG* type) {
    ULONG code = 0;
    if (Failing("SKF_GetContainerType", &code)) return code;
    FakeContainer* c = ContainerOf(container);
    if (c == nullptr) return SAR_INVALIDHANDLEERR;
    if (c->typeFails) return SAR_FAIL;
    *type = c->type;
    return SAR_OK;
}

ULONG PJ_STDCALL RSASignData(HCONTAINER container, BYTE* data, ULONG dataLength, BYTE* signature, ULONG* length) {
    ULONG code = 0;
    if (Failing("SKF_RSASignData", &code)) return code;
    FakeKey& key = TheKey();
    FakeContainer* c = ContainerOf(container);
    if (c == nullptr) return SAR_INVALIDHANDLEERR;
    // Comes before the size query, so even asking for the length needs the login when a PIN is
    // set.
    if (!key.userPin.empty() && !key.loggedIn) return SAR_USER_NOT_LOGGED_IN;
    const ULONG size = static_cast<ULONG>(c->rsaSignature.size());
    // rsaSizeAnswer alters this answer only. If it says 256 for a 128-byte signature, the signing
    // call still writes 128 bytes and reports 128.
    if (signature == nullptr) return *length = c->rsaSizeAnswer != 0 ? c->rsaSizeAnswer : size, SAR_OK;
    if (*length < size) return SAR_BUFFER_TOO_SMALL;
    // Reached only when a signature is really delivered, so size queries and short buffers leave
    // no trace here.
    key.rsaSignedData.assign(data, data + dataLength);
    std::memcpy(signature, c->rsaSignature.data(), size);
    *length = size;
    return SAR_OK;
}

ULONG PJ_STDCALL ExportPublicKey(HCONTAINER container, BOOL, BYTE* blob, ULONG* length) {
    ULONG code = 0;
    if (Failing("SKF_ExportPublicKey", &code)) return code;
    FakeContainer* c = ContainerOf(container);
    // There is no size query here: a null buffer is an error. A short one is not: with room for
    // 100 of the default 132 bytes, 100 are copied and 132 is reported with SAR_OK.
    if (c == nullptr || blob == nullptr) return SAR_INVALIDPARAMERR;
    // Writes no more than it was given room for, then claims whatever it was told to.
    std::memcpy(blob, c->publicKey.data(), std::min<std::size_t>(c->publicKey.size(), *length));
    *length = c->publicKeyLengthClaim != 0 ? c->publicKeyLengthClaim : static_cast<ULONG>(c->publicKey.size());
    return SAR_OK;
}

// One token serves every digest, so a second DigestInit takes the place of the first.
int gHashToken = 0;

ULONG PJ_STDCALL DigestInit(DEVHANDLE device, ULONG algorithm, ECCPUBLICKEYBLOB* key, BYTE* id, ULONG idLength,
                            HANDLE* hash) {
    ULONG code = 0;
    if (Failing("SKF_DigestInit", &code)) return code;
    FakeKey& k = TheKey();
    k.digestDevice = device;
    k.digestAlgorithm = algorithm;
    const BYTE* keyBytes = reinterpret_cast<const BYTE*>(key);
    // Copies the structure's raw bytes, so key must not be null and a test can compare it directly
    // with the exported public key.
    k.digestKey.assign(keyBytes, keyBytes + sizeof(ECCPUBLICKEYBLOB));
    k.digestId.assign(id, id + idLength);
    k.digestedData.clear();
    *hash = &gHashToken;
    return SAR_OK;
}

ULONG PJ_STDCALL DigestUpdate(HANDLE hash, BYTE* data, ULONG length) {
    ULONG code = 0;
    if (Failing("SKF_DigestUpdate", &code)) return code;
    if (hash != &gHashToken) return SAR_INVALIDHANDLEERR;
    // Pieces are appended, so a message given in several updates reads back as one.
    TheKey().digestedData.insert(TheKey().digestedData.end(), data, data + length);
    return SAR_OK;
}

ULONG PJ_STDCALL DigestFinal(HANDLE hash, BYTE* out, ULONG* length) {
    ULONG code = 0;
    if (Failing("SKF_DigestFinal", &code)) return code;
    if (hash != &gHashToken) return SAR_INVALIDHANDLEERR;
    // Nothing is hashed: the answer depends on digestLength alone, and the input is checked
    // through digestedData.
    const ULONG size = TheKey().digestLength;
    if (out == nullptr) return *length = size, SAR_OK;
    if (*length < size) return SAR_BUFFER_TOO_SMALL;
    const Bytes value = DigestValue(size);
    std::memcpy(out, value.data(), value.size());
    *length = size;
    return SAR_OK;
}

ULONG PJ_STDCALL ECCSignData(HCONTAINER container, BYTE* digest, ULONG length, ECCSIGNATUREBLOB* signature) {
    ULONG code = 0;
    if (Failing("SKF_ECCSignData", &code)) return code;
    if (ContainerOf(container) == nullptr) return SAR_INVALIDHANDLEERR;
    FakeKey& key = TheKey();
    if (!key.userPin.empty() && !key.loggedIn) return SAR_USER_NOT_LOGGED_IN;
    key.eccSignedDigest.assign(digest, digest + length);
    const Bytes blob = EccSignatureBlob();
    // Copies 128 bytes, so the caller's structure must be at least that large.
    std::memcpy(signature, blob.data(), blob.size());
    return SAR_OK;
}

}  // namespace

int FakeKey::Count(const std::string& call) const { return static_cast<int>(std::count(calls.begin(), calls.end(), call)); }

FakeKey& Key() { return TheKey(); }
// Assigns into the same object, so references from Key() stay valid, whereas pointers into its
// containers do not.
void ResetKey() { TheKey() = FakeKey(); }

SkfFunctionTable Table() {
    // Zeroed first, so an entry not assigned below is not left indeterminate. A new fake function
    // has to be added here to be reachable.
    SkfFunctionTable table{};
    table.EnumDev = EnumDev;
    table.ConnectDev = ConnectDev;
    table.DisConnectDev = DisConnectDev;
    table.VerifyPIN = VerifyPIN;
    table.EnumApplication = EnumApplication;
    table.OpenApplication = OpenApplication;
    table.CloseApplication = CloseApplication;
    table.EnumContainer = EnumContainer;
    table.OpenContainer = OpenContainer;
    table.CloseContainer = CloseContainer;
    table.ExportCertificate = ExportCertificate;
    table.GetContainerType = GetContainerType;
    table.RSASignData = RSASignData;
    table.ExportPublicKey = ExportPublicKey;
    table.DigestInit = DigestInit;
    table.DigestUpdate = DigestUpdate;
    table.DigestFinal = DigestFinal;
    table.ECCSignData = ECCSignData;
    return table;
}

Bytes SigningCertificate(unsigned char fill) {
    Bytes der(300, fill);
    // The header must agree with the size above: 0x30 opens a SEQUENCE, 0x82 says two length bytes
    // follow, and 0x0128 is 296 content bytes, which with these 4 make 300.
    der[0] = 0x30;
    der[1] = 0x82;
    der[2] = 0x01;
    der[3] = 0x28;
    return der;
}

Bytes DigestValue(ULONG length) {
    Bytes value(length);
    // Counts up from 0xD0, so 32 bytes end at 0xEF; from the 49th byte on the cast wraps to 0x00.
    for (ULONG i = 0; i < length; ++i) value[i] = static_cast<unsigned char>(0xD0 + i);
    return value;
}

Bytes EccSignatureBlob() {
    Bytes blob(64, 0x11);
    // resize keeps the first 64 bytes and fills only the added 64 with 0x22.
    blob.resize(128, 0x22);
    return blob;
}

DEVHANDLE DeviceHandle() { return &gDeviceToken; }
HAPPLICATION ApplicationHandle() { return &gApplicationToken; }

}  // namespace pj::testing::fake
