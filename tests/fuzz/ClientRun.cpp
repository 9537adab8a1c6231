// A client's calls through the exports (InitialSession, GetSealCount, GetSealInfo with its size
// query, VerifyUserPin, GetSerial, GetSignCert, RawSignData, CloseSession), running through the
// registry, the operators and the signing sequence of the core, while every call they make to a
// key's library is answered from the input (ScriptedDriver.h).
//
// Input: a 16-bit length and the setup items of the virtual key, a 16-bit length and the calls
// to make, then the driver's answers (honest once they run out).
//
// What every run must show, whatever the driver answers:
//   - nothing is written past a buffer the client sized as the calls promise (AddressSanitizer);
//   - a failing call leaves the client's buffers as they were, and its length unless it reports
//     the size needed;
//   - a success hands back what its call promises (a serial text of the length reported, a
//     certificate that is one DER SEQUENCE, a signature that is not empty or zero, a 220-byte
//     seal record, a picture no longer than the size query answered), and a signature is exactly
//     the bytes the key's signing call wrote;
//   - VerifyUserPin succeeds only when the driver accepted exactly that PIN, and an overlong PIN
//     never reaches the driver;
//   - after every call the key holds nothing open that the driver offers to close;
//   - no log line carries a PIN.
#include "fuzz/ClientRun.h"

#include "PJ_DidoRedoDave.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "api/Library.h"
#include "fuzz/FuzzInput.h"
#include "fuzz/ScriptedDriver.h"
#include "token/OutputShape.h"

namespace {

using pj::fuzz::FuzzInput;
namespace scripted = pj::fuzz::scripted;

constexpr unsigned char kUntouched = 0xA5;
constexpr std::int32_t kLengthUntouched = 0x5A5A5A5A;
constexpr int kMostCalls = 24;
constexpr std::size_t kSerialRoom = 1024;  // what a GetSerial buffer must hold
constexpr std::uint32_t kLargestPicture = 1u << 20;

// The plain, PJ_ and ZR_ entry of an export, as the high bits of a handle choice pick them.
template <typename Fn>
Fn Variant(std::uint8_t choice, Fn plain, Fn pj, Fn zr) {
    switch ((choice >> 2) % 3) {
        case 1: return pj;
        case 2: return zr;
        default: return plain;
    }
}

bool Untouched(const std::vector<unsigned char>& bytes, std::size_t from = 0) {
    for (std::size_t i = from; i < bytes.size(); ++i) {
        if (bytes[i] != kUntouched) return false;
    }
    return true;
}

std::size_t Occurrences(const std::uint8_t* data, std::size_t size, const std::string& text) {
    if (text.empty() || text.size() > size) return 0;
    std::size_t count = 0;
    for (std::size_t i = 0; i + text.size() <= size; ++i) count += std::memcmp(data + i, text.data(), text.size()) == 0;
    return count;
}

// A PIN is watched for in the log when no text of the library's own can hold it (it has a control
// byte) and it appears in the input no more often than where it was given, so that no other
// text the driver hands back can carry it.
bool Watchable(const std::string& pin, const std::uint8_t* data, std::size_t size, std::size_t givenTimes) {
    if (pin.size() < 4) return false;
    bool control = false;
    for (unsigned char c : pin) control = control || (c >= 1 && c <= 8);
    return control && Occurrences(data, size, pin) == givenTimes;
}

struct Client {
    std::vector<void*> handles;
    int stranger = 0;  // its address is a handle the library never issued

    // 0 the newest session, 1 the first, 2 none, 3 one never issued.
    void* Handle(std::uint8_t choice) {
        switch (choice % 4) {
            case 0: return handles.empty() ? nullptr : handles.back();
            case 1: return handles.empty() ? nullptr : handles.front();
            case 2: return nullptr;
            default: return &stranger;
        }
    }
    bool Issued(void* handle) const {
        for (void* h : handles) {
            if (h == handle) return true;
        }
        return false;
    }
};

void OpenSession(Client& client, FuzzInput& plan) {
    void* handle = &client.stranger;
    bool opened = false;
    switch (plan.Byte() % 3) {
        case 0: opened = InitialSession(&handle); break;
        case 1: opened = PJ_InitialSession(&handle) == 1; break;
        default: opened = ZR_InitialSession(&handle); break;
    }
    if (!opened) {
        PJ_FUZZ_CHECK(handle == &client.stranger);
        return;
    }
    PJ_FUZZ_CHECK(handle != nullptr && handle != &client.stranger);
    if (client.handles.size() < 4) client.handles.push_back(handle);
}

void CountSeals(Client& client, FuzzInput& plan) {
    const std::uint8_t who = plan.Byte();
    void* handle = client.Handle(who);
    const std::int32_t count = Variant(who, &GetSealCount, &PJ_GetSealCount, &ZR_GetSealCount)(handle);
    if (!client.Issued(handle)) {
        PJ_FUZZ_CHECK(count == -1);
        return;
    }
    PJ_FUZZ_CHECK(count >= 0 && count <= 10);
}

void ReadSeal(Client& client, FuzzInput& plan) {
    const std::uint8_t who = plan.Byte();
    void* handle = client.Handle(who);
    const auto sealInfo = Variant(who, &GetSealInfo, &PJ_GetSealInfo, &ZR_GetSealInfo);
    const std::int32_t sealNumber = static_cast<std::int8_t>(plan.Byte());
    const std::int32_t kind = plan.Byte() % 3;  // 0 the record, 1 the picture, 2 no such output
    const bool twice = plan.Byte() & 1;

    std::int32_t size = kLengthUntouched;
    if (!sealInfo(handle, sealNumber, kind, nullptr, &size)) {
        PJ_FUZZ_CHECK(size == kLengthUntouched);
        return;
    }
    if (twice) {
        // The read then holds what the later query answered.
        std::int32_t again = kLengthUntouched;
        if (!sealInfo(handle, sealNumber, kind, nullptr, &again)) {
            PJ_FUZZ_CHECK(again == kLengthUntouched);
            return;
        }
        size = again;
    }
    PJ_FUZZ_CHECK(client.Issued(handle) && kind != 2);
    if (kind == 0) PJ_FUZZ_CHECK(size == 220);
    PJ_FUZZ_CHECK(size > 0 && static_cast<std::uint32_t>(size) <= kLargestPicture);

    // The buffer holds exactly what the size query answered.
    std::vector<unsigned char> output(static_cast<std::size_t>(size), kUntouched);
    std::int32_t length = kLengthUntouched;
    if (!sealInfo(handle, sealNumber, kind, output.data(), &length)) {
        PJ_FUZZ_CHECK(length == kLengthUntouched);
        PJ_FUZZ_CHECK(Untouched(output));
        return;
    }
    PJ_FUZZ_CHECK(length > 0 && length <= size);
    PJ_FUZZ_CHECK(Untouched(output, static_cast<std::size_t>(length)));
    if (kind == 0) {
        std::int32_t first = 0;
        std::int32_t recordSize = 0;
        std::memcpy(&first, output.data(), 4);
        std::memcpy(&recordSize, output.data() + 4, 4);
        PJ_FUZZ_CHECK(first == 1 && recordSize == 220);
        PJ_FUZZ_CHECK(output[216] == 'Y' && output[217] == 0 && output[218] == 0 && output[219] == 0);
        PJ_FUZZ_CHECK(output[71] == 0 && output[151] == 0 && output[215] == 0);  // texts end inside their fields
    }
}

void CheckPin(Client& client, FuzzInput& plan, const std::string& keyPin, const std::uint8_t* data, std::size_t size,
              bool keyPinGiven) {
    const std::uint8_t who = plan.Byte();
    void* handle = client.Handle(who);
    const std::uint8_t mode = plan.Byte() % 4;
    std::string pin;
    const char* text = nullptr;
    switch (mode) {
        case 0:
            pin = keyPin;
            if (Watchable(pin, data, size, keyPinGiven ? 1 : 0)) scripted::WatchLogFor(pin);
            text = pin.c_str();
            break;
        case 1:
            pin = plan.Text();
            pin = pin.substr(0, pin.find('\0'));
            if (Watchable(pin, data, size, 1)) scripted::WatchLogFor(pin);
            text = pin.c_str();
            break;
        case 2: text = nullptr; break;
        default:
            // Longer than any PIN the library keeps: refused before the key is asked.
            pin.assign(64 + plan.Byte(), 'p');
            text = pin.c_str();
            break;
    }
    scripted::ForgetPin();
    const bool accepted = Variant(who, &VerifyUserPin, &PJ_VerifyUserPin, &ZR_VerifyUserPin)(handle, text);
    const scripted::Observations& seen = scripted::Seen();
    if (mode == 3) PJ_FUZZ_CHECK(!seen.pinPresented && !accepted);
    if (accepted) {
        PJ_FUZZ_CHECK(client.Issued(handle) && text != nullptr);
        PJ_FUZZ_CHECK(seen.pinPresented && seen.pinAccepted && seen.presentedPin == text);
    }
}

void ReadSerial(Client& client, FuzzInput& plan) {
    void* handle = client.Handle(plan.Byte());
    const std::uint8_t mode = plan.Byte();
    auto call = [&mode, handle](char* serial, std::int32_t* length) {
        if (mode & 4) return ZR_GetSerial(handle, serial, length);
        return (mode & 2) ? PJ_GetSerial(handle, serial, length) : GetSerial(handle, serial, length);
    };
    if (mode & 1) {
        std::int32_t size = kLengthUntouched;
        if (call(nullptr, &size)) {
            PJ_FUZZ_CHECK(size > 0 && static_cast<std::size_t>(size) < kSerialRoom);
        } else {
            PJ_FUZZ_CHECK(size == kLengthUntouched);
        }
    }
    std::vector<unsigned char> serial(kSerialRoom, kUntouched);
    std::int32_t length = kLengthUntouched;
    if (!call(reinterpret_cast<char*>(serial.data()), &length)) {
        PJ_FUZZ_CHECK(length == kLengthUntouched && Untouched(serial));
        return;
    }
    // A serial is text: not empty, as long as reported, ended inside the room.
    PJ_FUZZ_CHECK(length > 0 && static_cast<std::size_t>(length) < kSerialRoom);
    PJ_FUZZ_CHECK(strnlen(reinterpret_cast<const char*>(serial.data()), kSerialRoom) == static_cast<std::size_t>(length));
    PJ_FUZZ_CHECK(Untouched(serial, static_cast<std::size_t>(length) + 1));
}

// The capacity a client gives: 0 the documented largest, 1 a size query and then exactly the
// size it answered, 2 a capacity of the plan's.
std::uint32_t Capacity(std::uint8_t mode, std::uint32_t largest, std::uint32_t planned, bool& query) {
    query = mode % 3 == 1;
    if (mode % 3 == 0) return largest;
    if (mode % 3 == 2) return planned;
    return 0;
}

void ReadCertificate(Client& client, FuzzInput& plan) {
    void* handle = client.Handle(plan.Byte());
    bool query = false;
    const std::uint8_t mode = plan.Byte();
    std::uint32_t capacity = Capacity(mode, 10240, plan.U16(), query);
    if (query) {
        std::uint32_t size = 0;
        const bool done = GetSignCert(handle, nullptr, &size);
        PJ_FUZZ_CHECK(!done);  // no room: never a success
        if (size == 0 || size > 10240) return;
        capacity = size;
    }
    std::vector<unsigned char> cert(capacity, kUntouched);
    std::uint32_t length = capacity;
    if (!GetSignCert(handle, cert.data(), &length)) {
        PJ_FUZZ_CHECK(Untouched(cert));
        PJ_FUZZ_CHECK(length == capacity || length > capacity);  // as given, or the size needed
        return;
    }
    PJ_FUZZ_CHECK(client.Issued(handle));
    PJ_FUZZ_CHECK(length > 0 && length <= capacity);
    PJ_FUZZ_CHECK(pj::token::IsDerSequence(cert.data(), length));
    PJ_FUZZ_CHECK(Untouched(cert, length));
}

void Sign(Client& client, FuzzInput& plan) {
    void* handle = client.Handle(plan.Byte());
    const std::string data = plan.Text();
    bool query = false;
    const std::uint8_t mode = plan.Byte();
    std::uint32_t capacity = Capacity(mode, 1024, plan.U16() % 2048, query);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.data());
    const auto dataLength = static_cast<std::uint32_t>(data.size());
    if (query) {
        std::uint32_t size = kLengthUntouched;
        const bool done = RawSignData(handle, bytes, dataLength, nullptr, &size);
        PJ_FUZZ_CHECK(!done);
        if (size == static_cast<std::uint32_t>(kLengthUntouched) || size == 0 || size > 1024) return;
        capacity = size;
    }
    std::vector<unsigned char> signature(capacity, kUntouched);
    std::uint32_t length = capacity;
    scripted::ForgetSignature();
    if (!RawSignData(handle, bytes, dataLength, signature.data(), &length)) {
        PJ_FUZZ_CHECK(Untouched(signature));
        PJ_FUZZ_CHECK(length == capacity || length > capacity);
        return;
    }
    PJ_FUZZ_CHECK(client.Issued(handle));
    PJ_FUZZ_CHECK(length > 0 && length <= capacity && length <= 1024);
    PJ_FUZZ_CHECK(!pj::token::AllZero(signature.data(), length));
    PJ_FUZZ_CHECK(Untouched(signature, length));
    // Exactly what the key signed: a driver that wrote less than it reports, or other bytes than a
    // signature, made no success of ours.
    const scripted::Bytes& written = scripted::Seen().signatureWritten;
    PJ_FUZZ_CHECK(written.size() == length && std::memcmp(written.data(), signature.data(), length) == 0);
}

void Close(Client& client, FuzzInput& plan) {
    const std::uint8_t who = plan.Byte();
    Variant(who, &CloseSession, &PJ_CloseSession, &ZR_CloseSession)(client.Handle(who));
}

}  // namespace

namespace pj::fuzz {

int RunClient(const std::uint8_t* data, std::size_t size, KeyFamily family) {
    FuzzInput in(data, size);
    const std::uint16_t setupLength = in.U16();
    FuzzInput setup = in.Take(setupLength);
    const std::uint16_t planLength = in.U16();
    FuzzInput plan = in.Take(planLength);

    scripted::VirtualKey key = scripted::DefaultKey();
    if (family == KeyFamily::FileApi) {
        // Only the Huada library loads, so the registry selects its operator.
        key.haiTaiLoads = false;
        key.skfAppLoads = false;
        key.fileApiLoads = true;
    }
    const std::string defaultPin = key.userPin;
    scripted::ApplySetup(setup, key);
    const bool keyPinGiven = key.userPin != defaultPin;

    scripted::Begin(key, in);
    // A registry of this run's own, built by the first call as at a library's first use.
    pj::api::InstallRegistry(nullptr);

    const bool closesDevices = scripted::Offers(key, "SKF_DisConnectDev") && scripted::Offers(key, "HSDisconnectDev");
    const bool closesApplications = scripted::Offers(key, "SKF_CloseApplication");
    const bool closesContainers = scripted::Offers(key, "SKF_CloseContainer");
    Client client;
    for (int call = 0; call < kMostCalls && plan.Left() > 0; ++call) {
        switch (plan.Byte() % 8) {
            case 0: OpenSession(client, plan); break;
            case 1: CountSeals(client, plan); break;
            case 2: ReadSeal(client, plan); break;
            case 3: CheckPin(client, plan, key.userPin, data, size, keyPinGiven); break;
            case 4: ReadSerial(client, plan); break;
            case 5: ReadCertificate(client, plan); break;
            case 6: Sign(client, plan); break;
            default: Close(client, plan); break;
        }
        const scripted::Observations& seen = scripted::Seen();
        // Nothing stays open that the driver offers a way to close.
        PJ_FUZZ_CHECK(seen.openDevices == 0 || !closesDevices);
        PJ_FUZZ_CHECK(seen.openApplications == 0 || !closesApplications);
        PJ_FUZZ_CHECK(seen.openContainers == 0 || !closesContainers);
        PJ_FUZZ_CHECK(seen.linesWithWatchedText == 0);
    }

    pj::api::InstallRegistry(nullptr);
    scripted::End();
    return 0;
}

}  // namespace pj::fuzz
