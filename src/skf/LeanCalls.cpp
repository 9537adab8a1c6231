#include "skf/LeanCalls.h"

#include <algorithm>
#include <cstring>

#include "skf/NameList.h"

namespace pj::skf {

namespace {

// Lengths a driver reports are believed only up to these.
constexpr ULONG kFirstCertificateRoom = 8192;
constexpr ULONG kLargestCertificate = 1u << 20;
constexpr ULONG kFirstSignatureRoom = 4096;
constexpr ULONG kLargestSignature = 1u << 16;
constexpr ULONG kFirstDigestRoom = 256;
constexpr ULONG kLargestDigest = 1024;

}  // namespace

std::string LeanCalls::ListArea::First() const {
    if (!valid || size == 0 || bytes.empty() || bytes[0] == '\0') return std::string();
    const std::size_t limit = std::min<std::size_t>(size, bytes.size());
    return std::string(bytes.data(), strnlen(bytes.data(), limit));
}

ULONG LeanCalls::Fetch(ListArea& area, const ListFn& real) {
    area.Clear();
    ULONG room = kListArea;
    // A driver that keeps saying too small with a larger size each time is asked twice more.
    for (int attempt = 0; attempt < 3; ++attempt) {
        area.bytes.assign(static_cast<std::size_t>(room) + 2, '\0');
        ULONG size = room;
        const ULONG result = real(area.bytes.data(), &size);
        if (result == SAR_OK) {
            area.valid = true;
            area.size = size < room ? size : room;
            return SAR_OK;
        }
        if (result != SAR_BUFFER_TOO_SMALL || size <= room || size > NameList::kMaxListSize) {
            area.Clear();
            return result;
        }
        room = size;
    }
    area.Clear();
    return SAR_BUFFER_TOO_SMALL;
}

void LeanCalls::ListArea::Clear() {
    valid = false;
    fromMemory = false;
    bytes.clear();
    size = 0;
}

void LeanCalls::Remember(ListArea& area, const std::string& name) {
    area.Clear();
    area.valid = true;
    area.fromMemory = true;
    // The name, the NUL that ends it and the empty name that ends the list, then one NUL of our
    // own beyond the reported size: one area of the final length.
    area.bytes.assign(name.size() + 3, '\0');
    std::memcpy(area.bytes.data(), name.data(), name.size());
    area.size = static_cast<ULONG>(name.size() + 2);
}

// The two-call convention answered from an area: a null list asks the size, a short one is told
// the size it needs.
ULONG LeanCalls::Answer(const ListArea& area, LPSTR list, ULONG* size) {
    if (size == nullptr) return SAR_INVALIDPARAMERR;
    if (list == nullptr) {
        *size = area.size;
        return SAR_OK;
    }
    if (*size < area.size) {
        *size = area.size;
        return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(list, area.bytes.data(), area.size);
    *size = area.size;
    return SAR_OK;
}

ULONG LeanCalls::FetchBytes(HeldBytes& held, ULONG firstRoom, ULONG largest, const BytesFn& real) {
    held = HeldBytes();
    ULONG room = firstRoom;
    for (int attempt = 0; attempt < 3; ++attempt) {
        std::vector<BYTE> bytes(room, 0);
        ULONG length = room;
        const ULONG result = real(bytes.data(), &length);
        if (result == SAR_OK) {
            // A driver's length never reaches past the area it was given.
            bytes.resize(length < room ? length : room);
            held.valid = true;
            held.bytes = std::move(bytes);
            return SAR_OK;
        }
        if (result != SAR_BUFFER_TOO_SMALL || length <= room || length > largest) return result;
        room = length;
    }
    return SAR_BUFFER_TOO_SMALL;
}

ULONG LeanCalls::Hand(HeldBytes& held, BYTE* out, ULONG* length) {
    const auto size = static_cast<ULONG>(held.bytes.size());
    if (*length < size) {
        *length = size;
        return SAR_BUFFER_TOO_SMALL;
    }
    std::memcpy(out, held.bytes.data(), size);
    *length = size;
    held = HeldBytes();
    return SAR_OK;
}

void LeanCalls::ResetCall() {
    devices_.Clear();
    applications_.Clear();
    containers_.Clear();
    files_.Clear();
    device_ = nullptr;
    deviceReleased_ = false;
    application_ = nullptr;
    applicationReleased_ = false;
    containerNames_.clear();
    closedContainers_.clear();
    certificates_.clear();
    signatures_.clear();
    digests_.clear();
}

void LeanCalls::End(const AppFn& closeApplication, const DeviceFn& disconnect, const ContainerFn& closeContainer) {
    if (depth_ == 0) return;
    if (--depth_ > 0) return;
    // A connection or application the caller still holds open stays open; it closes it itself,
    // straight through the driver. Containers are closed before their application: nothing in
    // GM/T 0016 makes a driver close them with it, and one that does not would keep a handle
    // for every call.
    const bool applicationCloses = application_ != nullptr && applicationReleased_;
    for (HCONTAINER container : closedContainers_) closeContainer(container);
    if (applicationCloses) closeApplication(application_);
    if (device_ != nullptr && deviceReleased_) disconnect(device_);
    ResetCall();
}

// ---- device --------------------------------------------------------------------------------------

ULONG LeanCalls::EnumDev(LPSTR list, ULONG* size, const ListFn& real) {
    if (!InCall()) return real(list, size);
    if (!devices_.valid) {
        if (!deviceName_.empty()) {
            Remember(devices_, deviceName_);
        } else {
            const ULONG fetched = Fetch(devices_, real);
            if (fetched != SAR_OK) return fetched;
            deviceName_ = devices_.First();
        }
    }
    return Answer(devices_, list, size);
}

ULONG LeanCalls::ConnectDev(LPSTR name, DEVHANDLE* device, const ConnectFn& real, const ListFn& realList) {
    if (!InCall() || device == nullptr) return real(name, device);
    if (device_ != nullptr) {
        *device = device_;
        deviceReleased_ = false;
        return SAR_OK;
    }
    // Every caller connects the first device listed (or the chosen one): a name from an older
    // listing stands for the one listed now.
    std::string chosen = !deviceName_.empty() ? deviceName_ : std::string(name != nullptr ? name : "");
    const bool listedNow = devices_.valid && !devices_.fromMemory;
    ULONG result = chosen.empty() ? SAR_FAIL : real(&chosen[0], device);
    if (result != SAR_OK && !chosenDevice_.empty()) return result;  // no other key stands in for it
    if (result != SAR_OK && !listedNow) {
        // The remembered device is gone: list afresh, once.
        deviceName_.clear();
        if (Fetch(devices_, realList) == SAR_OK) {
            chosen = devices_.First();
            deviceName_ = chosen;
            result = chosen.empty() ? SAR_FAIL : real(&chosen[0], device);
        }
    }
    if (result != SAR_OK) return result;
    deviceName_ = chosen;
    device_ = *device;
    deviceReleased_ = false;
    return SAR_OK;
}

ULONG LeanCalls::DisConnectDev(DEVHANDLE device, const DeviceFn& real) {
    if (InCall() && device != nullptr && device == device_) {
        deviceReleased_ = true;
        return SAR_OK;
    }
    return real(device);
}

// ---- application -----------------------------------------------------------------------------------

ULONG LeanCalls::EnumApplication(LPSTR list, ULONG* size, const ListFn& real) {
    if (!InCall()) return real(list, size);
    if (!applications_.valid) {
        if (!applicationName_.empty()) {
            Remember(applications_, applicationName_);
        } else {
            const ULONG fetched = Fetch(applications_, real);
            if (fetched != SAR_OK) return fetched;
            applicationName_ = applications_.First();
        }
    }
    return Answer(applications_, list, size);
}

ULONG LeanCalls::OpenApplication(LPSTR name, HAPPLICATION* application, const OpenAppFn& real,
                                 const ListFn& realList) {
    if (!InCall() || application == nullptr) return real(name, application);
    if (application_ != nullptr) {
        *application = application_;
        applicationReleased_ = false;
        return SAR_OK;
    }
    std::string chosen = !applicationName_.empty() ? applicationName_ : std::string(name != nullptr ? name : "");
    const bool listedNow = applications_.valid && !applications_.fromMemory;
    ULONG result = chosen.empty() ? SAR_FAIL : real(&chosen[0], application);
    if (result != SAR_OK && !listedNow) {
        applicationName_.clear();
        if (Fetch(applications_, realList) == SAR_OK) {
            chosen = applications_.First();
            applicationName_ = chosen;
            result = chosen.empty() ? SAR_FAIL : real(&chosen[0], application);
        }
    }
    if (result != SAR_OK) return result;
    applicationName_ = chosen;
    application_ = *application;
    applicationReleased_ = false;
    return SAR_OK;
}

ULONG LeanCalls::CloseApplication(HAPPLICATION application, const AppFn& real) {
    if (InCall() && application != nullptr && application == application_) {
        applicationReleased_ = true;
        return SAR_OK;
    }
    return real(application);
}

// ---- containers ----------------------------------------------------------------------------------

ULONG LeanCalls::EnumContainer(LPSTR list, ULONG* size, const ListFn& real) {
    if (!InCall()) return real(list, size);
    if (!containers_.valid) {
        if (!containerName_.empty()) {
            Remember(containers_, containerName_);
        } else {
            const ULONG fetched = Fetch(containers_, real);
            if (fetched != SAR_OK) return fetched;
        }
    }
    return Answer(containers_, list, size);
}

std::string LeanCalls::ForgetContainer() {
    std::string forgotten;
    forgotten.swap(containerName_);
    containers_.Clear();
    return forgotten;
}

ULONG LeanCalls::OpenContainer(LPSTR name, HCONTAINER* container, const OpenContainerFn& real) {
    const ULONG result = real(name, container);
    if (InCall() && result == SAR_OK && container != nullptr && name != nullptr) containerNames_[*container] = name;
    return result;
}

ULONG LeanCalls::CloseContainer(HCONTAINER container, const ContainerFn& real) {
    // A container opened under the application this call holds is closed at the end of the call,
    // before the application.
    if (InCall() && application_ != nullptr && containerNames_.count(container) != 0) {
        closedContainers_.push_back(container);
        certificates_.erase(container);
        signatures_.erase(container);
        return SAR_OK;
    }
    return real(container);
}

ULONG LeanCalls::ExportCertificate(HCONTAINER container, BYTE* out, ULONG* length, const BytesFn& real) {
    if (!InCall() || length == nullptr) return real(out, length);
    HeldBytes& held = certificates_[container];
    if (!held.valid) {
        if (out != nullptr) {
            certificates_.erase(container);
            return real(out, length);
        }
        const ULONG fetched = FetchBytes(held, kFirstCertificateRoom, kLargestCertificate, real);
        if (fetched != SAR_OK) {
            certificates_.erase(container);
            return fetched;
        }
    }
    if (out == nullptr) {
        *length = static_cast<ULONG>(held.bytes.size());
        return SAR_OK;
    }
    const ULONG handed = Hand(held, out, length);
    if (handed == SAR_OK) {
        // The first container that exports a signing certificate is the signing container.
        auto named = containerNames_.find(container);
        if (named != containerNames_.end()) containerName_ = named->second;
    }
    return handed;
}

ULONG LeanCalls::RSASignData(HCONTAINER container, const BYTE* data, ULONG dataLength, BYTE* out, ULONG* length,
                             const BytesFn& real) {
    if (!InCall() || length == nullptr) return real(out, length);
    auto found = signatures_.find(container);
    if (out == nullptr) {
        HeldBytes held;
        const ULONG fetched = FetchBytes(held, kFirstSignatureRoom, kLargestSignature, real);
        if (fetched != SAR_OK) return fetched;
        held.data = data;
        held.dataLength = dataLength;
        *length = static_cast<ULONG>(held.bytes.size());
        signatures_[container] = std::move(held);
        return SAR_OK;
    }
    if (found != signatures_.end() && found->second.data == data && found->second.dataLength == dataLength) {
        const ULONG handed = Hand(found->second, out, length);
        signatures_.erase(container);
        return handed;
    }
    return real(out, length);
}

ULONG LeanCalls::DigestFinal(HANDLE hash, BYTE* out, ULONG* length, const BytesFn& real) {
    if (!InCall() || length == nullptr) return real(out, length);
    auto found = digests_.find(hash);
    if (out == nullptr) {
        HeldBytes held;
        const ULONG fetched = FetchBytes(held, kFirstDigestRoom, kLargestDigest, real);
        if (fetched != SAR_OK) return fetched;
        *length = static_cast<ULONG>(held.bytes.size());
        digests_[hash] = std::move(held);
        return SAR_OK;
    }
    if (found != digests_.end()) {
        const ULONG handed = Hand(found->second, out, length);
        digests_.erase(hash);
        return handed;
    }
    return real(out, length);
}

// ---- files ------------------------------------------------------------------------------------------

ULONG LeanCalls::EnumFiles(LPSTR list, ULONG* size, const ListFn& real) {
    if (!InCall()) return real(list, size);
    if (!files_.valid) {
        const ULONG fetched = Fetch(files_, real);
        if (fetched != SAR_OK) return fetched;
    }
    return Answer(files_, list, size);
}

void LeanCalls::ForgetScheme() {
    scheme_ = 0;
    files_.Clear();
}

}  // namespace pj::skf
