/*
 * Plays the part of a hardware key's libraries: the SKF driver, the Huada file API, the picture
 * codec and the log library. ModuleFor turns a library name into a module handle, and SymbolOf
 * turns that handle and an entry name into one of the functions here. Begin installs a virtual key
 * and a stream of answers; an entry works out what an honest key would say and passes it through a
 * Deliver function, where the stream may change the result, the bytes, the length or the handle.
 * What the caller did is recorded on the way and read through Seen. All of this lives in one
 * shared Run, so runs must follow one another and cannot overlap.
 */
#include "fuzz/ScriptedDriver.h"

#include "fuzz/ScriptedCrypto.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "token/AcceptedPlatforms.h"
#include "diag/LogSink.h"
#include "huada/HDKeyDriverHelper.h"
#include "platform/CallingConvention.h"
#include "token/SealCodec.h"

namespace pj::fuzz::scripted {

using namespace pj::skf;

namespace {

// ---- the run -----------------------------------------------------------------------------------

struct Run {
    // Installed by Begin; the entries read it to form the honest answer and do not change it.
    VirtualKey key;
    // Starts with no input, so a call made before Begin or after End gets the honest answer.
    FuzzInput answers{nullptr, 0};
    Observations seen;
    std::vector<std::string> watched;
    // The open lists hold one item for each open that succeeded from the caller's point of view.
    // The same handle value can appear more than once, because repeated opens of one object hand
    // out the same value.
    std::vector<void*> devices;
    std::vector<void*> applications;
    std::vector<void*> containers;
    // What SKF_DigestInit and SKF_DigestUpdate were given.
    Bytes digestKey;
    Bytes digestId;
    Bytes digestMessage;
};

Run& TheRun() {
    static Run run;
    return run;
}

// Handles the driver hands out: plain values, never dereferenced by anyone.
constexpr std::uintptr_t kDeviceHandle = 0xD000;
constexpr std::uintptr_t kApplicationHandle = 0xA000;
// Container handles run from 0xC000 to 0xC0FF, the low part being the container's position in the
// key's list. ContainerIndex undoes this.
constexpr std::uintptr_t kContainerHandle = 0xC000;
constexpr std::uintptr_t kHashHandle = 0x4A00;

void* HandleValue(std::uintptr_t value) { return reinterpret_cast<void*>(value); }

// ---- answers -----------------------------------------------------------------------------------

// One byte per call, 0 when the stream is out: honest.
//   bits 0-1  result: 0 the honest one, 1 success, 2 SAR_FAIL, 3 a 32-bit value of the stream
//   bits 2-3  what is written: 0 the key's bytes, 1 nothing, 2 bytes of the stream, 3 zeros
//   bit 4     the reported length is a 32-bit value of the stream
//   bit 5     at most a 32-bit value of the stream is written
//   bit 6     a handle, type or count handed back is a 32-bit value of the stream
//   bit 7     the reported length is off by a signed byte of the stream (unless bit 4)
struct Control {
    int result = 0;
    // Takes effect only when result is not 0; otherwise ResultOf keeps the code the entry worked
    // out.
    ULONG code = SAR_OK;
    int content = 0;
    bool reportSet = false;
    ULONG report = 0;
    bool limitSet = false;
    ULONG limit = 0;
    bool oddScalar = false;
    ULONG scalar = 0;
    bool reportShifted = false;
    int shift = 0;
};

enum Content { kHonest = 0, kNothing = 1, kStream = 2, kZeros = 3 };

// The control byte is read first, then the values it asks for, in the order result, report, limit,
// scalar, shift. That order is the input format: moving a read changes what every stored input
// means. As an example, 0x16 has result 2 (SAR_FAIL), content 1 (nothing written) and bit 4 set,
// so one 32-bit value follows as the reported length.
Control NextControl() {
    FuzzInput& in = TheRun().answers;
    ++TheRun().seen.calls;
    Control c;
    const std::uint8_t byte = in.Byte();
    c.result = byte & 3;
    if (c.result == 1) c.code = SAR_OK;
    if (c.result == 2) c.code = SAR_FAIL;
    if (c.result == 3) c.code = in.U32();
    c.content = (byte >> 2) & 3;
    if (byte & 0x10) c.reportSet = true, c.report = in.U32();
    if (byte & 0x20) c.limitSet = true, c.limit = in.U32();
    if (byte & 0x40) c.oddScalar = true, c.scalar = in.U32();
    // The extra byte is read only when no full length was given. A byte of 0xFE becomes -2, so an
    // answer of 100 bytes is reported as 98.
    if ((byte & 0x80) && !c.reportSet) c.reportShifted = true, c.shift = static_cast<std::int8_t>(in.Byte());
    return c;
}

// An unchanged result can still be an error, namely the one the entry found; a drawn result of 1
// turns even that into success.
ULONG ResultOf(const Control& c, ULONG honest) { return c.result == 0 ? honest : c.code; }

// The bytes an answer offers in place of the key's.
Bytes ContentOf(const Control& c, const Bytes& honest) {
    switch (c.content) {
        case kNothing: return Bytes();
        case kStream: {
            // The only content choice that uses more of the stream: a 16-bit length and then the
            // bytes. They follow the values NextControl has read, so ContentOf has to run after
            // it.
            FuzzInput& in = TheRun().answers;
            const std::vector<char> bytes = in.Bytes(in.U16());
            return Bytes(bytes.begin(), bytes.end());
        }
        // Keeps the honest length, so that only the values are wrong and not the size.
        case kZeros: return Bytes(honest.size(), 0);
        default: return honest;
    }
}

// Answers a call that hands back bytes: out (null for a size query) with room for capacity
// bytes, and the length it reports through reported (may be null). The honest answer reports
// the key's length, and fails with SAR_BUFFER_TOO_SMALL when the room is smaller.
// written, when given, receives the bytes written.
ULONG Deliver(const Bytes& honest, BYTE* out, ULONG capacity, ULONG* reported, ULONG honestResult = SAR_OK,
              Bytes* written = nullptr) {
    const Control c = NextControl();
    // Settled before the stream has its say, so a control that forces success can pair it with
    // bytes cut to the caller's room.
    if (honestResult == SAR_OK && out != nullptr && capacity < honest.size()) honestResult = SAR_BUFFER_TOO_SMALL;
    const ULONG result = ResultOf(c, honestResult);
    const Bytes content = ContentOf(c, honest);
    if (written != nullptr) written->clear();
    // An honest failure leaves the buffer alone. Once the result or the content has been altered,
    // bytes may be written even next to an error code, as a driver that fails halfway would do.
    if (out != nullptr && !(c.content == kHonest && c.result == 0 && honestResult != SAR_OK)) {
        // The caller's capacity always bounds the copy, whatever the stream asks for; the limit
        // can only make it smaller. With 200 bytes of content, a capacity of 128 and a limit of
        // 10, ten bytes are written.
        std::size_t n = std::min<std::size_t>(content.size(), capacity);
        if (c.limitSet) n = std::min<std::size_t>(n, c.limit);
        if (n != 0) std::memcpy(out, content.data(), n);
        if (written != nullptr) written->assign(content.begin(), content.begin() + n);
    }
    if (reported != nullptr) {
        // The report follows the content's size and not the number of bytes copied. For 200 bytes
        // of content and room for 128 it says 200, which is also how a caller learns the size it
        // needs.
        ULONG length = static_cast<ULONG>(content.size());
        if (c.content == kNothing) length = static_cast<ULONG>(honest.size());  // says it wrote them
        if (c.reportSet) length = c.report;
        // The sum wraps as an unsigned value: an empty content with a shift of -1 reports the
        // largest ULONG.
        if (c.reportShifted) length = static_cast<ULONG>(length + c.shift);
        *reported = length;
    }
    return result;
}

// Answers a call that hands back one value (a handle, a type, a count).
template <typename T>
ULONG DeliverScalar(T honest, T* out, ULONG honestResult = SAR_OK, bool* written = nullptr) {
    // Draws the same control as Deliver, so a scalar call reads the stream in the same way, but
    // only part of it applies here. The length and limit values are consumed without effect, and
    // content matters only as nothing or something: the stream and zero choices still write the
    // honest value.
    const Control c = NextControl();
    const ULONG result = ResultOf(c, honestResult);
    if (written != nullptr) *written = false;
    // Does not look at the result, so a failing call can hand back a value too. The written flag
    // lets the opening entries tell this from an untouched output.
    if (out != nullptr && c.content != kNothing) {
        T value = honest;
        if (c.oddScalar) {
            // Widened to pointer size first, so that a handle is filled completely; on a 64-bit
            // build its upper half is zero. For a smaller type only that type's size is copied.
            std::uintptr_t raw = c.scalar;
            std::memcpy(&value, &raw, std::min(sizeof(value), sizeof(raw)));
        }
        *out = value;
        if (written != nullptr) *written = true;
    }
    return result;
}

// A call that hands back nothing.
ULONG DeliverCode(ULONG honestResult = SAR_OK) { return ResultOf(NextControl(), honestResult); }

// ---- the key -----------------------------------------------------------------------------------

// The names of a list as the key holds it, bounded by its bytes.
std::vector<std::string> NamesOf(const Bytes& list) {
    // A list is a run of NUL-ended names closed by an empty one. ApplySetup can install any bytes,
    // so the end of the data also ends the list: AB, NUL, CD with nothing after it gives the names
    // AB and CD, while a list that starts with NUL has no names.
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < list.size() && list[at] != 0) {
        std::size_t end = at;
        while (end < list.size() && list[end] != 0) ++end;
        names.emplace_back(reinterpret_cast<const char*>(list.data()) + at, end - at);
        at = end + 1;
    }
    return names;
}

bool Listed(const Bytes& list, const char* name) {
    // A null name counts as not listed, which gives the opening entries an honest failure and lets
    // FileContent compare the name afterwards without a check of its own.
    if (name == nullptr) return false;
    const std::vector<std::string> names = NamesOf(list);
    return std::find(names.begin(), names.end(), std::string(name)) != names.end();
}

// Returns a pointer into the current run's key, or null when the name is not in the key's file
// list. Two names lead to the key information and any other listed name leads to the picture, so a
// list from the stream can offer the picture under any name. Begin and End replace the key, so the
// pointer must not be kept across them.
const Bytes* FileContent(const char* name) {
    const VirtualKey& key = TheRun().key;
    if (!Listed(key.files, name)) return nullptr;
    if (std::strcmp(name, "VNFILE01") == 0 || std::strcmp(name, "SKFFile01") == 0) return &key.keyInfo;
    return &key.picture;
}

// Gives -1 for a value outside the container range or past the end of the list. With two
// containers, 0xC001 gives 1 and 0xC002 gives -1. It checks the value only, not whether that
// container is open at the moment.
int ContainerIndex(HCONTAINER handle) {
    const std::uintptr_t value = reinterpret_cast<std::uintptr_t>(handle);
    if (value < kContainerHandle || value >= kContainerHandle + 0x100) return -1;
    const int index = static_cast<int>(value - kContainerHandle);
    return index < static_cast<int>(NamesOf(TheRun().key.containers).size()) ? index : -1;
}

// Judges by what the caller saw: the result after the stream's changes and the handle actually
// written. An odd handle given with success is therefore tracked under its odd value, and only a
// close with that value removes it.
void Opened(std::vector<void*>& open, void* handle, ULONG result, bool written) {
    if (result == SAR_OK && written && handle != nullptr) open.push_back(handle);
}

// A close ends the handle whatever the driver answers: the caller can do no more.
void Closed(std::vector<void*>& open, void* handle) {
    const auto found = std::find(open.begin(), open.end(), handle);
    // Removes a single match, so a handle opened twice needs two closes before it is gone; a
    // handle that is not in the list changes nothing.
    if (found != open.end()) open.erase(found);
}

// Copies the list sizes into the observations. An entry that opens or closes something calls it
// after changing its list, otherwise Seen would lag behind.
void Count() {
    Run& run = TheRun();
    run.seen.openDevices = static_cast<int>(run.devices.size());
    run.seen.openApplications = static_cast<int>(run.applications.size());
    run.seen.openContainers = static_cast<int>(run.containers.size());
}

// ---- the SKF entries ------------------------------------------------------------------------------

ULONG PJ_STDCALL EnumDev(BOOL, LPSTR list, ULONG* size) {
    // Refused before a control is drawn, so such a call uses none of the stream and is not added
    // to the call count. The other entries with a required length behave the same way.
    if (size == nullptr) return SAR_INVALIDPARAMERR;
    // The same variable carries the caller's room in and the reported length out; its value is
    // taken as an argument before Deliver overwrites it. A null list is a size query, with a room
    // of 0 and an honest success.
    return Deliver(TheRun().key.devices, reinterpret_cast<BYTE*>(list), list != nullptr ? *size : 0, size);
}

ULONG PJ_STDCALL ConnectDev(LPSTR name, DEVHANDLE* device) {
    const ULONG honest = Listed(TheRun().key.devices, name) ? SAR_OK : SAR_FAIL;
    bool written = false;
    // Every listed device shares one honest handle, so connecting twice puts the same value into
    // the open list twice.
    const ULONG result = DeliverScalar<DEVHANDLE>(HandleValue(kDeviceHandle), device, honest, &written);
    if (device != nullptr) Opened(TheRun().devices, *device, result, written);
    Count();
    return result;
}

ULONG PJ_STDCALL DisConnectDev(DEVHANDLE device) {
    // Taken off the list before the answer is drawn, so a failing answer does not leave the device
    // counted as open.
    Closed(TheRun().devices, device);
    Count();
    return DeliverCode();
}

ULONG PJ_STDCALL GetDevInfo(DEVHANDLE, DEVINFO* info) {
    DEVINFO record{};
    const VirtualKey& key = TheRun().key;
    // The record starts zeroed, so a shorter serial is followed by NULs, while one that fills the
    // field has none.
    std::memcpy(record.SerialNumber, key.serial.data(), std::min(key.serial.size(), sizeof(record.SerialNumber)));
    std::snprintf(record.Label, sizeof(record.Label), "%s", "FUZZ");
    record.TotalSpace = 0x20000;
    record.FreeSpace = key.freeSpace;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
    // Sent as raw bytes, which lets the stream cut the record short or replace any of its fields.
    // The call has no length parameter, so nothing is reported.
    return Deliver(Bytes(bytes, bytes + sizeof(record)), reinterpret_cast<BYTE*>(info),
                   info != nullptr ? static_cast<ULONG>(sizeof(DEVINFO)) : 0, nullptr);
}

ULONG PJ_STDCALL VerifyPIN(HAPPLICATION, ULONG, LPSTR pin, ULONG* retries) {
    Run& run = TheRun();
    const bool right = pin != nullptr && run.key.userPin == pin;
    const ULONG result = DeliverScalar<ULONG>(right ? 5 : 4, retries, right ? SAR_OK : SAR_PIN_INCORRECT);
    // Acceptance follows the code returned and not the comparison. A right PIN answered with
    // SAR_FAIL counts as refused, and a wrong one answered with a forced success counts as
    // accepted, since that is all the caller can know.
    run.seen.pinPresented = true;
    run.seen.presentedPin = pin != nullptr ? pin : "";
    run.seen.pinAccepted = result == SAR_OK;
    return result;
}

ULONG PJ_STDCALL EnumApplication(DEVHANDLE, LPSTR list, ULONG* size) {
    if (size == nullptr) return SAR_INVALIDPARAMERR;
    return Deliver(TheRun().key.applications, reinterpret_cast<BYTE*>(list), list != nullptr ? *size : 0, size);
}

ULONG PJ_STDCALL OpenApplication(DEVHANDLE, LPSTR name, HAPPLICATION* application) {
    const ULONG honest = Listed(TheRun().key.applications, name) ? SAR_OK : SAR_FAIL;
    bool written = false;
    const ULONG result =
        DeliverScalar<HAPPLICATION>(HandleValue(kApplicationHandle), application, honest, &written);
    if (application != nullptr) Opened(TheRun().applications, *application, result, written);
    Count();
    return result;
}

ULONG PJ_STDCALL CloseApplication(HAPPLICATION application) {
    Closed(TheRun().applications, application);
    Count();
    return DeliverCode();
}

ULONG PJ_STDCALL EnumFiles(HAPPLICATION, LPSTR list, ULONG* size) {
    if (size == nullptr) return SAR_INVALIDPARAMERR;
    return Deliver(TheRun().key.files, reinterpret_cast<BYTE*>(list), list != nullptr ? *size : 0, size);
}

ULONG PJ_STDCALL GetFileInfo(HAPPLICATION, LPSTR name, FILEATTRIBUTE* info) {
    const Bytes* content = FileContent(name);
    FILEATTRIBUTE record{};
    // A name longer than the field is cut and still ends in NUL.
    if (name != nullptr) std::snprintf(record.FileName, sizeof(record.FileName), "%s", name);
    record.FileSize = content != nullptr ? static_cast<ULONG>(content->size()) : 0;
    record.ReadRights = 0xFF;
    record.WriteRights = 0xFF;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&record);
    // For an unknown file the honest answer is SAR_FILE_NOT_EXIST with nothing written; an altered
    // answer can still hand over this record, with a size of 0.
    return Deliver(Bytes(bytes, bytes + sizeof(record)), reinterpret_cast<BYTE*>(info),
                   info != nullptr ? static_cast<ULONG>(sizeof(FILEATTRIBUTE)) : 0, nullptr,
                   content != nullptr ? SAR_OK : SAR_FILE_NOT_EXIST);
}

ULONG PJ_STDCALL ReadFile(HAPPLICATION, LPSTR name, ULONG offset, ULONG length, BYTE* out, ULONG* outLength) {
    if (outLength == nullptr) return SAR_INVALIDPARAMERR;
    const Bytes* content = FileContent(name);
    Bytes part;
    // The comparison also keeps the subtraction below from wrapping. In a 1024-byte file, offset
    // 1000 and length 100 give the last 24 bytes. An offset at or past the end gives an empty
    // part, and honestly still a success, because the file exists.
    if (content != nullptr && offset < content->size()) {
        const std::size_t n = std::min<std::size_t>(length, content->size() - offset);
        part.assign(content->begin() + offset, content->begin() + offset + n);
    }
    // Room: what was asked for, and no more than the length the caller says its buffer holds.
    const ULONG room = out != nullptr ? std::min(length, *outLength) : 0;
    return Deliver(part, out, room, outLength, content != nullptr ? SAR_OK : SAR_FILE_NOT_EXIST);
}

ULONG PJ_STDCALL EnumContainer(HAPPLICATION, LPSTR list, ULONG* size) {
    if (size == nullptr) return SAR_INVALIDPARAMERR;
    return Deliver(TheRun().key.containers, reinterpret_cast<BYTE*>(list), list != nullptr ? *size : 0, size);
}

ULONG PJ_STDCALL OpenContainer(HAPPLICATION, LPSTR name, HCONTAINER* container) {
    const std::vector<std::string> names = NamesOf(TheRun().key.containers);
    const auto found = name != nullptr ? std::find(names.begin(), names.end(), std::string(name)) : names.end();
    // A name that is not found gives the number of names as its index. With two containers that
    // makes the handle 0xC002, which ContainerIndex turns down if the caller uses it despite the
    // failure.
    const std::uintptr_t index = static_cast<std::uintptr_t>(found - names.begin());
    bool written = false;
    // The cap keeps handles inside the range ContainerIndex accepts; names after the 256th share
    // the handle of that one.
    const ULONG result = DeliverScalar<HCONTAINER>(HandleValue(kContainerHandle + std::min<std::uintptr_t>(index, 0xFF)),
                                                   container, found != names.end() ? SAR_OK : SAR_FAIL, &written);
    if (container != nullptr) Opened(TheRun().containers, *container, result, written);
    Count();
    return result;
}

ULONG PJ_STDCALL CloseContainer(HCONTAINER container) {
    Closed(TheRun().containers, container);
    Count();
    return DeliverCode();
}

// The type list runs parallel to the container names and may be shorter: a container without an
// entry counts as RSA. An index of -1, from a bad handle, gives the empty type.
ULONG ContainerType(int index) {
    const Bytes& types = TheRun().key.containerTypes;
    if (index < 0) return CONTAINER_TYPE_EMPTY;
    return static_cast<std::size_t>(index) < types.size() ? types[index] : CONTAINER_TYPE_RSA;
}

ULONG PJ_STDCALL ExportCertificate(HCONTAINER container, BOOL, BYTE* cert, ULONG* length) {
    if (length == nullptr) return SAR_INVALIDPARAMERR;
    const int index = ContainerIndex(container);
    const ULONG honest = index >= 0 ? SAR_OK : SAR_INVALIDHANDLEERR;
    const Bytes& given = TheRun().key.certificate;
    // A certificate set in the key wins. Otherwise the choice follows the container's type, so
    // that it matches the key which signs; any type other than ECC gets the RSA one.
    const Bytes& certificate =
        !given.empty() ? given : (ContainerType(index) == CONTAINER_TYPE_ECC ? Sm2Certificate() : RsaCertificate());
    return Deliver(certificate, cert, cert != nullptr ? *length : 0, length, honest);
}

ULONG PJ_STDCALL GetContainerType(HCONTAINER container, ULONG* type) {
    const int index = ContainerIndex(container);
    return DeliverScalar<ULONG>(ContainerType(index), type, index >= 0 ? SAR_OK : SAR_INVALIDHANDLEERR);
}

ULONG PJ_STDCALL RSASignData(HCONTAINER container, BYTE* data, ULONG dataLength, BYTE* signature, ULONG* length) {
    if (length == nullptr) return SAR_INVALIDPARAMERR;
    ULONG honest = ContainerIndex(container) >= 0 ? SAR_OK : SAR_INVALIDHANDLEERR;
    // A signature set in the key is used as it is, whatever data was passed in; only an empty one
    // leads to real signing.
    Bytes produced = TheRun().key.rsaSignature;
    if (produced.empty()) {
        // The size query learns the modulus length; only the signing call signs.
        produced.assign(RsaCertificate().empty() ? 0 : 128, 0x01);
        if (signature != nullptr) {
            // Null data is signed as empty data. Data too long for the padding makes RsaSign
            // return nothing, which becomes the honest SAR_INDATALENERR.
            produced = RsaSign(data != nullptr ? Bytes(data, data + dataLength) : Bytes());
            if (produced.empty()) honest = SAR_INDATALENERR;
        }
    }
    // Leaves signatureWritten out on purpose: Deliver clears what it is given, so a size query
    // would wipe the record of an earlier signature.
    if (signature == nullptr) return Deliver(produced, nullptr, 0, length, honest);
    // Records the bytes that reached the caller's buffer, whether they came from the key or from
    // the stream.
    return Deliver(produced, signature, *length, length, honest, &TheRun().seen.signatureWritten);
}

ULONG PJ_STDCALL ExportPublicKey(HCONTAINER container, BOOL, BYTE* blob, ULONG* length) {
    if (length == nullptr) return SAR_INVALIDPARAMERR;
    const ULONG honest = ContainerIndex(container) >= 0 ? SAR_OK : SAR_INVALIDHANDLEERR;
    const Bytes& given = TheRun().key.publicKey;
    // The container's type plays no part here: a valid RSA container also answers with the SM2
    // blob unless the key sets its own.
    return Deliver(!given.empty() ? given : Sm2PublicKeyBlob(), blob, blob != nullptr ? *length : 0, length, honest);
}

ULONG PJ_STDCALL DigestInit(DEVHANDLE, ULONG, ECCPUBLICKEYBLOB* key, BYTE* id, ULONG idLength, HANDLE* hash) {
    Run& run = TheRun();
    const BYTE* keyBytes = reinterpret_cast<const BYTE*>(key);
    // Key and ID are copied because the digest is not worked out until DigestFinal, when the
    // caller's buffers may no longer exist. There is one such record for the whole run and the
    // hash handle is ignored later, so a second DigestInit replaces the first, even if the answer
    // drawn for it is a failure.
    run.digestKey = key != nullptr ? Bytes(keyBytes, keyBytes + sizeof(ECCPUBLICKEYBLOB)) : Bytes();
    // The cap of 0x1000 bytes stays below the 0x1FFF that Sm2Digest accepts, so the ID's length
    // never makes the digest fail.
    run.digestId = id != nullptr ? Bytes(id, id + std::min<ULONG>(idLength, 0x1000)) : Bytes();
    run.digestMessage.clear();
    return DeliverScalar<HANDLE>(HandleValue(kHashHandle), hash);
}

ULONG PJ_STDCALL DigestUpdate(HANDLE, BYTE* data, ULONG length) {
    // Appended before the answer is drawn, so the data counts even when the call reports a
    // failure.
    if (data != nullptr) TheRun().digestMessage.insert(TheRun().digestMessage.end(), data, data + length);
    return DeliverCode();
}

ULONG PJ_STDCALL DigestFinal(HANDLE, BYTE* digest, ULONG* length) {
    if (length == nullptr) return SAR_INVALIDPARAMERR;
    const Run& run = TheRun();
    // A digest set in the key wins over the computed one. The recorded parts are not cleared, so a
    // size query followed by the real call sees the same value. Without a usable key from
    // DigestInit the value is empty and the honest result is SAR_HASHERR.
    const Bytes value =
        !run.key.digest.empty() ? run.key.digest : Sm2Digest(run.digestKey, run.digestId, run.digestMessage);
    return Deliver(value, digest, digest != nullptr ? *length : 0, length, value.empty() ? SAR_HASHERR : SAR_OK);
}

ULONG PJ_STDCALL ECCSignData(HCONTAINER container, BYTE* digest, ULONG digestLength, ECCSIGNATUREBLOB* signature) {
    ULONG honest = ContainerIndex(container) >= 0 ? SAR_OK : SAR_INVALIDHANDLEERR;
    Bytes produced = TheRun().key.eccSignature;
    if (produced.empty()) {
        // Sm2Sign accepts exactly 32 bytes, so a null digest or one of another length ends as
        // SAR_FAIL.
        produced = Sm2Sign(digest != nullptr ? Bytes(digest, digest + digestLength) : Bytes());
        if (produced.empty()) honest = SAR_FAIL;
    }
    // The call has no length parameter, so the room is the size of the fixed signature record.
    return Deliver(produced, reinterpret_cast<BYTE*>(signature),
                   signature != nullptr ? static_cast<ULONG>(sizeof(ECCSIGNATUREBLOB)) : 0, nullptr, honest,
                   &TheRun().seen.signatureWritten);
}

// ---- the Huada entries --------------------------------------------------------------------

using huada::HSHANDLE;

// The library's own failure value for what is not there.
constexpr std::int32_t kHsFailed = 1;

// The Huada library addresses files by number: 1 is the key information, and 101 to 110 all give
// the one picture. Any other number does not exist.
const Bytes* NumberedFile(std::int32_t fileNumber) {
    const VirtualKey& key = TheRun().key;
    if (fileNumber == 1) return &key.keyInfo;
    if (fileNumber >= 101 && fileNumber <= 110) return &key.picture;
    return nullptr;
}

std::int32_t PJ_STDCALL HSConnectDev(std::int32_t deviceNumber, HSHANDLE* device) {
    // Devices are numbered by their place in the same list that EnumDev hands out, so one listed
    // name makes 0 the only number present.
    const bool present = deviceNumber >= 0 && static_cast<std::size_t>(deviceNumber) < NamesOf(TheRun().key.devices).size();
    bool written = false;
    const ULONG result =
        DeliverScalar<HSHANDLE>(HandleValue(kDeviceHandle + 1 + deviceNumber % 16), device, present ? 0 : kHsFailed, &written);
    if (device != nullptr) Opened(TheRun().devices, *device, result, written);
    Count();
    return static_cast<std::int32_t>(result);
}

std::int32_t PJ_STDCALL HSDisconnectDev(HSHANDLE device) {
    Closed(TheRun().devices, device);
    Count();
    return static_cast<std::int32_t>(DeliverCode());
}

std::int32_t PJ_STDCALL HSReadFile(HSHANDLE, std::int32_t fileNumber, unsigned char* buffer, std::uint32_t* length) {
    if (length == nullptr) return kHsFailed;
    const Bytes* content = NumberedFile(fileNumber);
    ULONG reported = 0;
    // The length is reported into a local ULONG, because the caller's variable is of another type,
    // and is copied over afterwards. The caller's room is read before that happens.
    const ULONG result = Deliver(content != nullptr ? *content : Bytes(), buffer, buffer != nullptr ? *length : 0,
                                 &reported, content != nullptr ? 0 : kHsFailed);
    *length = reported;
    return static_cast<std::int32_t>(result);
}

std::int32_t PJ_STDCALL HSVerifyUserPin(HSHANDLE, char* pin) {
    Run& run = TheRun();
    const bool right = pin != nullptr && run.key.userPin == pin;
    const ULONG result = DeliverCode(right ? 0 : kHsFailed);
    run.seen.pinPresented = true;
    run.seen.presentedPin = pin != nullptr ? pin : "";
    // As in VerifyPIN, the code given to the caller decides this, and here success is 0.
    run.seen.pinAccepted = result == 0;
    return static_cast<std::int32_t>(result);
}

// No room is passed: the driver writes a serial as real ones are, a short text and its NUL.
constexpr ULONG kSerialWritten = 64;

std::int32_t PJ_STDCALL HSGetSerial(HSHANDLE, char* serial) {
    const std::string& text = TheRun().key.serial;
    Bytes honest(text.begin(), text.end());
    // Cut to 63 characters so that the NUL still fits into the 64 bytes. Deliver is given the same
    // 64 as capacity, so bytes from the stream keep to it as well; a caller's buffer has to hold
    // that many.
    if (honest.size() > kSerialWritten - 1) honest.resize(kSerialWritten - 1);
    honest.push_back(0);
    return static_cast<std::int32_t>(Deliver(honest, reinterpret_cast<BYTE*>(serial), serial != nullptr ? kSerialWritten : 0, nullptr));
}

// ---- the companions ------------------------------------------------------------------------------

void ExtendOutputDebugString(const char* format, ...) {
    if (format == nullptr) return;
    // A longer line is cut to 8191 characters, and watched text beyond that point is not noticed.
    char line[8192];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    // PJ_FUZZ_LOG=1 shows the log lines, to follow what one input does.
    static const bool shown = std::getenv("PJ_FUZZ_LOG") != nullptr;
    if (shown) std::fprintf(stderr, "log: %s\n", line);
    Run& run = TheRun();
    // Counts matches per text: a line that holds two watched texts adds two, while one text
    // repeated within a line adds one.
    for (const std::string& text : run.watched) {
        if (std::strstr(line, text.c_str()) != nullptr) ++run.seen.linesWithWatchedText;
    }
}

// The codec is told no room: the binding promises an area of token::DecodedPictureArea() for the
// stored length, and that is all it writes into.
std::int32_t PJ_STDCALL VNStrToGif(const unsigned char*, std::uint32_t storedLength, unsigned char* gif,
                                   std::uint32_t* gifLength) {
    if (gifLength == nullptr) return 3;
    ULONG reported = 0;
    const std::size_t area = token::DecodedPictureArea(storedLength);
    // Limited to 32 bits before the conversion, so that a very large area cannot turn into a small
    // room.
    const ULONG room = gif != nullptr ? static_cast<ULONG>(std::min<std::size_t>(area, 0xFFFFFFFFu)) : 0;
    // The stored bytes passed in are not looked at: the honest picture is the key's own, and the
    // input affects only the room, through its length.
    const ULONG result = Deliver(TheRun().key.decodedPicture, gif, room, &reported);
    *gifLength = reported;
    return static_cast<std::int32_t>(result);
}

std::int32_t PJ_STDCALL VNGifToStr(const unsigned char*, std::uint32_t, unsigned char* stored,
                                   std::uint32_t* storedLength) {
    if (storedLength == nullptr) return 3;
    ULONG reported = 0;
    // The opposite direction, and again independent of the picture passed in. Here the caller does
    // state its room, in storedLength.
    const ULONG result = Deliver(TheRun().key.picture, stored, stored != nullptr ? *storedLength : 0, &reported);
    *storedLength = reported;
    return static_cast<std::int32_t>(result);
}

// ---- the libraries -----------------------------------------------------------------------------

struct Export {
    const char* name;
    void* address;
};

// Copies the pointer's bits, because a direct cast from a function pointer to void* is only
// conditionally supported in C++. The assertion guards the copy on platforms where the sizes
// differ.
template <typename Fn>
void* AddressOf(Fn fn) {
    void* address = nullptr;
    static_assert(sizeof(fn) == sizeof(address), "function pointers are pointer-sized");
    std::memcpy(&address, &fn, sizeof(address));
    return address;
}

// The address of fn as the table entry type T: a scripted entry that does not match the
// library's declaration of it does not compile.
template <typename T>
void* Entry(T fn) {
    return AddressOf(fn);
}

// One bit of VirtualKey::missingEntries each, in this order.
const std::vector<Export>& DriverExports() {
    // The position in this table is the bit number: SKF_EnumDev is bit 0 and SKF_ECCSignData bit
    // 21. A new entry in the middle would shift the meaning of stored inputs, and one at the end
    // would run into the codec's bits.
    static const std::vector<Export> exports = {
        {"SKF_EnumDev", Entry<PFN_SKF_EnumDev>(&EnumDev)},
        {"SKF_ConnectDev", Entry<PFN_SKF_ConnectDev>(&ConnectDev)},
        {"SKF_DisConnectDev", Entry<PFN_SKF_DisConnectDev>(&DisConnectDev)},
        {"SKF_GetDevInfo", Entry<PFN_SKF_GetDevInfo>(&GetDevInfo)},
        {"SKF_VerifyPIN", Entry<PFN_SKF_VerifyPIN>(&VerifyPIN)},
        {"SKF_EnumApplication", Entry<PFN_SKF_EnumApplication>(&EnumApplication)},
        {"SKF_OpenApplication", Entry<PFN_SKF_OpenApplication>(&OpenApplication)},
        {"SKF_CloseApplication", Entry<PFN_SKF_CloseApplication>(&CloseApplication)},
        {"SKF_EnumFiles", Entry<PFN_SKF_EnumFiles>(&EnumFiles)},
        {"SKF_GetFileInfo", Entry<PFN_SKF_GetFileInfo>(&GetFileInfo)},
        {"SKF_ReadFile", Entry<PFN_SKF_ReadFile>(&ReadFile)},
        {"SKF_EnumContainer", Entry<PFN_SKF_EnumContainer>(&EnumContainer)},
        {"SKF_OpenContainer", Entry<PFN_SKF_OpenContainer>(&OpenContainer)},
        {"SKF_CloseContainer", Entry<PFN_SKF_CloseContainer>(&CloseContainer)},
        {"SKF_ExportCertificate", Entry<PFN_SKF_ExportCertificate>(&ExportCertificate)},
        {"SKF_GetContainerType", Entry<PFN_SKF_GetContainerType>(&GetContainerType)},
        {"SKF_RSASignData", Entry<PFN_SKF_RSASignData>(&RSASignData)},
        {"SKF_ExportPublicKey", Entry<PFN_SKF_ExportPublicKey>(&ExportPublicKey)},
        {"SKF_DigestInit", Entry<PFN_SKF_DigestInit>(&DigestInit)},
        {"SKF_DigestUpdate", Entry<PFN_SKF_DigestUpdate>(&DigestUpdate)},
        {"SKF_DigestFinal", Entry<PFN_SKF_DigestFinal>(&DigestFinal)},
        {"SKF_ECCSignData", Entry<PFN_SKF_ECCSignData>(&ECCSignData)},
    };
    return exports;
}

const std::vector<Export>& CodecExports() {
    static const std::vector<Export> exports = {
        {"VNStrToGif", Entry<token::PFN_VNStrToGif>(&VNStrToGif)},
        {"VNGifToStr", Entry<token::PFN_VNGifToStr>(&VNGifToStr)},
    };
    return exports;
}

const std::vector<Export>& FileApiExports() {
    static const std::vector<Export> exports = {
        {"HSConnectDev", Entry<huada::PFN_HSConnectDev>(&HSConnectDev)},
        {"HSDisconnectDev", Entry<huada::PFN_HSDisconnectDev>(&HSDisconnectDev)},
        {"HSReadFile", Entry<huada::PFN_HSReadFile>(&HSReadFile)},
        {"HSVerifyUserPin", Entry<huada::PFN_HSVerifyUserPin>(&HSVerifyUserPin)},
        {"HSGetSerial", Entry<huada::PFN_HSGetSerial>(&HSGetSerial)},
    };
    return exports;
}

// The 22 driver entries take bits 0 to 21, the two codec entries 22 and 23, and the five file API
// entries 24 to 28. These constants do not follow the tables by themselves and must be adjusted
// when a table grows.
constexpr std::uint32_t kFirstCodecBit = 22;
constexpr std::uint32_t kFirstFileApiBit = 24;

enum Module { kHaiTaiDriver, kSkfAppDriver, kFileApiLibrary, kLogLibrary, kCodecLibrary, kModuleCount };
// Only the addresses are used: each element gives its library a distinct handle that is not null.
char g_modules[kModuleCount];

bool EndsWith(const std::string& text, const std::string& tail) {
    // The size test comes first because the subtraction would wrap for a text shorter than the
    // tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// ---- the default key ---------------------------------------------------------------------------

Bytes List(std::initializer_list<const char*> names) {
    // Builds the form NamesOf reads: the single name APP becomes A, P, P, NUL, NUL. No names at
    // all give one NUL.
    Bytes list;
    for (const char* name : names) {
        list.insert(list.end(), name, name + std::strlen(name));
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

// Writes neither a NUL nor a bounds check: the text has to fit the image, and it ends only because
// the image around it was filled with zeros.
void Put(Bytes& image, std::size_t at, const char* text) {
    std::memcpy(image.data() + at, text, std::strlen(text));
}

Bytes Gif(unsigned width, unsigned height) {
    // Width and height are stored low byte first and appear twice, for the screen and for the
    // image, so both places must agree. A width of 300 becomes 0x2C, 0x01; values above 65535 lose
    // their upper bits.
    Bytes gif = {'G', 'I', 'F', '8', '9', 'a',
                 static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8),
                 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF,
                 0x2C, 0, 0, 0, 0,
                 static_cast<unsigned char>(width), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height), static_cast<unsigned char>(height >> 8),
                 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
    return gif;
}

}  // namespace

VirtualKey DefaultKey() {
    VirtualKey key;
    key.devices = List({"FUZZKEY-1"});
    key.applications = List({"APP"});
    key.containers = List({"RSA-C", "SM2-C"});
    // Matched to the container names by position: RSA-C is the RSA container and SM2-C the ECC
    // one.
    key.containerTypes = {CONTAINER_TYPE_RSA, CONTAINER_TYPE_ECC};
    // FileContent maps the first name to the key information and the second to the picture.
    key.files = List({"VNFILE01", "VNFILE11"});
    // A key issued to the test platform, with seal 101 in use.
    key.keyInfo.assign(1024, 0);
    Put(key.keyInfo, 0, "NYYN11");
    const char* platform = pj::token::TestPlatform();
    // At most 40 bytes, so offsets 50 to 89, which keeps clear of the holder's text at 100. The
    // NUL is not copied; the zeroed image supplies it.
    std::memcpy(key.keyInfo.data() + 50, platform, strnlen(platform, 40));
    Put(key.keyInfo, 100, "fuzz holder|rest");
    key.keyInfo[400] = 101;
    key.keyInfo[405] = 'Y';
    Put(key.keyInfo, 406, "seal one");
    // Ten characters fill 440 to 449 exactly, and the next field starts at 450 with no NUL between
    // them.
    Put(key.keyInfo, 440, "2030-01-01");
    Put(key.keyInfo, 450, "2024-01-02 03:04:05");
    key.picture = Gif(100, 50);
    // Differs in size from the stored picture, so a result shows which of the two it came from.
    key.decodedPicture = Gif(120, 60);
    key.serial = "FUZZ-SERIAL-0001";
    // A control byte in it: no text of the library's own can hold it, so a trace that does held
    // the PIN.
    key.userPin = "\x01pin-2468";
    return key;
}

// Items: a tag byte, a 16-bit length, the bytes.
void ApplySetup(FuzzInput setup, VirtualKey& key) {
    // Items apply in order, so a later one overrides or patches what an earlier one set. The input
    // is taken by value, which leaves the caller's own copy where it was.
    while (setup.Left() > 0) {
        // The remainder gives every byte a meaning: 21 acts like 1. Tag 0 changes nothing, but its
        // length and bytes are still consumed, so the next item starts in the right place.
        const std::uint8_t tag = setup.Byte() % 20;
        const std::vector<char> raw = setup.Bytes(setup.U16());
        const Bytes bytes(raw.begin(), raw.end());
        auto u32 = [&bytes] {
            std::uint32_t value = 0;
            // Low byte first, with absent bytes as zero: an item of 01 02 gives 0x0201, which is
            // 513.
            for (std::size_t i = 0; i < 4 && i < bytes.size(); ++i) value |= static_cast<std::uint32_t>(bytes[i]) << (8 * i);
            return value;
        };
        switch (tag) {
            case 1: {
                const std::uint32_t loads = u32();
                // All five flags are set at once, so a clear bit turns its library off. A value of
                // 9 leaves only the HaiTai driver and the codec loadable.
                key.haiTaiLoads = loads & 1;
                key.skfAppLoads = loads & 2;
                key.logLoads = loads & 4;
                key.codecLoads = loads & 8;
                key.fileApiLoads = loads & 16;
                break;
            }
            case 2: key.missingEntries = u32(); break;
            case 3: key.devices = bytes; break;
            case 4: key.applications = bytes; break;
            case 5: key.containers = bytes; break;
            case 6: key.containerTypes = bytes; break;
            case 7: key.files = bytes; break;
            case 8: {
                // A patch of the key information file: a 16-bit offset, then the bytes.
                if (bytes.size() < 2) break;
                // The offset is low byte first: 90 01 41 writes 0x41 at offset 0x190, which is
                // 400. The loop stops at the end of the file, so a patch never makes it longer.
                const std::size_t at = bytes[0] | (bytes[1] << 8);
                for (std::size_t i = 2; i < bytes.size() && at + i - 2 < key.keyInfo.size(); ++i) {
                    key.keyInfo[at + i - 2] = bytes[i];
                }
                break;
            }
            case 9: key.keyInfo = bytes; break;
            case 10: key.picture = bytes; break;
            case 11: key.decodedPicture = bytes; break;
            // For the certificate, signatures, public key and digest, an empty item is not an
            // empty answer: the entries take empty to mean that they supply their own.
            case 12: key.certificate = bytes; break;
            case 13: key.rsaSignature = bytes; break;
            case 14: key.publicKey = bytes; break;
            case 15: key.digest = bytes; break;
            case 16: key.eccSignature = bytes; break;
            case 17: key.serial.assign(bytes.begin(), bytes.end()); break;
            // Cut at the first NUL because the PIN is compared with a C string, which could never
            // equal a text with a NUL inside.
            case 18: key.userPin.assign(bytes.begin(), std::find(bytes.begin(), bytes.end(), 0)); break;
            case 19: key.freeSpace = u32(); break;
            default: break;
        }
    }
}

void Begin(const VirtualKey& key, FuzzInput answers) {
    Run& run = TheRun();
    // Clears everything from the run before, including open handles and watched texts, so
    // WatchLogFor has effect only when called after this.
    run = Run();
    run.key = key;
    run.answers = answers;
}

void WatchLogFor(const std::string& text) { TheRun().watched.push_back(text); }

void End() { TheRun() = Run(); }

// Refers to the live record: later calls change it and End resets it, so a value needed afterwards
// has to be copied.
const Observations& Seen() { return TheRun().seen; }

// Clears only the PIN's part, so a caller can check whether a later step presents it again without
// losing the other observations.
void ForgetPin() {
    Observations& seen = TheRun().seen;
    seen.pinPresented = false;
    seen.presentedPin.clear();
    seen.pinAccepted = false;
}

// Works from the key passed in, not from the current run, and looks only at the missing-entry
// bits, not at whether the library loads. Codec and log entries are not searched and give false,
// like unknown names.
bool Offers(const VirtualKey& key, const char* entry) {
    const std::vector<Export>& skf = DriverExports();
    for (std::size_t i = 0; i < skf.size(); ++i) {
        if (std::strcmp(skf[i].name, entry) == 0) return !((key.missingEntries >> i) & 1);
    }
    const std::vector<Export>& fileApi = FileApiExports();
    for (std::size_t i = 0; i < fileApi.size(); ++i) {
        if (std::strcmp(fileApi[i].name, entry) == 0) return !((key.missingEntries >> (kFirstFileApiBit + i)) & 1);
    }
    return false;
}

// Lets a caller tell a signature written by the next step from one left by an earlier step.
void ForgetSignature() { TheRun().seen.signatureWritten.clear(); }

void* ModuleFor(const char* nameOrPath) {
    if (nameOrPath == nullptr) return nullptr;
    const VirtualKey& key = TheRun().key;
    const std::string name(nameOrPath);
    // Compared by its ending, so a full path matches as well; the other libraries need the exact
    // name. A null return stands for a library that does not load.
    if (EndsWith(name, "GEA.dll")) return key.haiTaiLoads ? &g_modules[kHaiTaiDriver] : nullptr;
    if (name == "SKF_APP.dll") return key.skfAppLoads ? &g_modules[kSkfAppDriver] : nullptr;
    if (name == huada::kHDDriverName) return key.fileApiLoads ? &g_modules[kFileApiLibrary] : nullptr;
    if (name == "REVuz.dll") return key.logLoads ? &g_modules[kLogLibrary] : nullptr;
    if (name == "VIRovozoDozazer.dll") return key.codecLoads ? &g_modules[kCodecLibrary] : nullptr;
    return nullptr;
}

void* SymbolOf(void* module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    const VirtualKey& key = TheRun().key;
    // The log library has a single entry, and no bit of missingEntries can take it away.
    if (module == &g_modules[kLogLibrary]) {
        return std::strcmp(name, "ExtendOutputDebugString") == 0 ? Entry<diag::LogSink>(&ExtendOutputDebugString) : nullptr;
    }
    const std::vector<Export>* exports = nullptr;
    std::uint32_t firstBit = 0;
    // Both drivers share one table and one set of bits, so an entry missing from one is missing
    // from the other.
    if (module == &g_modules[kHaiTaiDriver] || module == &g_modules[kSkfAppDriver]) {
        exports = &DriverExports();
    } else if (module == &g_modules[kCodecLibrary]) {
        exports = &CodecExports();
        firstBit = kFirstCodecBit;
    } else if (module == &g_modules[kFileApiLibrary]) {
        exports = &FileApiExports();
        firstBit = kFirstFileApiBit;
    } else {
        return nullptr;
    }
    for (std::size_t i = 0; i < exports->size(); ++i) {
        if (std::strcmp((*exports)[i].name, name) != 0) continue;
        // The table position is added to the library's first bit: VNGifToStr is second in the
        // codec table, so bit 23 decides whether it is found.
        return (key.missingEntries >> (firstBit + i)) & 1 ? nullptr : (*exports)[i].address;
    }
    return nullptr;
}

}  // namespace pj::fuzz::scripted
