// The lean driver path of an SKF binding. Inside one exported call it keeps the device
// connection and the application from their first opening to the end of the call, fetches each
// name list once into an area of its own (asking again only when the driver says it is too
// small), and answers a size query from one real read whose bytes it hands over at the next call
// (certificate, RSA signature, digest). Across calls it remembers names only: the device, the
// application, the signing container and the file-naming scheme (the list areas keep their
// storage, empty, for the next call). A remembered name that fails is listed afresh once, so a
// key swapped between two calls is still read correctly.
//
// Outside an exported call every request goes to the driver as it is.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "skf/SkfTypes.h"

namespace pj::skf {

class LeanCalls {
public:
    using ListFn = std::function<ULONG(LPSTR, ULONG*)>;
    using ConnectFn = std::function<ULONG(LPSTR, DEVHANDLE*)>;
    using DeviceFn = std::function<ULONG(DEVHANDLE)>;
    using OpenAppFn = std::function<ULONG(LPSTR, HAPPLICATION*)>;
    using AppFn = std::function<ULONG(HAPPLICATION)>;
    using OpenContainerFn = std::function<ULONG(LPSTR, HCONTAINER*)>;
    using ContainerFn = std::function<ULONG(HCONTAINER)>;
    using BytesFn = std::function<ULONG(BYTE*, ULONG*)>;

    // Room a name list is first fetched into.
    static constexpr ULONG kListArea = 1024;

    // Bounds of one exported call; calls nest, the outermost one counts.
    void Begin() { ++depth_; }
    // Ends the outermost call: what the callers closed during the call is closed now, through
    // the given driver calls (the containers first, then their application).
    void End(const AppFn& closeApplication, const DeviceFn& disconnect, const ContainerFn& closeContainer);
    bool InCall() const { return depth_ > 0; }

    // A device the operator chose by name: listed and connected in its place of the first one,
    // and never replaced by another when it is gone. The empty name goes back to the first.
    void ChooseDevice(const std::string& name) {
        chosenDevice_ = name;
        deviceName_ = name;
    }

    // Each takes the real driver call(s) it stands for; outside a call it only makes them.
    ULONG EnumDev(LPSTR list, ULONG* size, const ListFn& real);
    ULONG ConnectDev(LPSTR name, DEVHANDLE* device, const ConnectFn& real, const ListFn& realList);
    ULONG DisConnectDev(DEVHANDLE device, const DeviceFn& real);
    ULONG EnumApplication(LPSTR list, ULONG* size, const ListFn& real);
    ULONG OpenApplication(LPSTR name, HAPPLICATION* application, const OpenAppFn& real, const ListFn& realList);
    ULONG CloseApplication(HAPPLICATION application, const AppFn& real);
    ULONG EnumContainer(LPSTR list, ULONG* size, const ListFn& real);
    ULONG OpenContainer(LPSTR name, HCONTAINER* container, const OpenContainerFn& real);
    ULONG CloseContainer(HCONTAINER container, const ContainerFn& real);
    ULONG EnumFiles(LPSTR list, ULONG* size, const ListFn& real);
    // The signing certificate of a container: a size query exports it once into our own area.
    ULONG ExportCertificate(HCONTAINER container, BYTE* out, ULONG* length, const BytesFn& real);
    // A size query signs once into our own area; the signature is handed over at the next call
    // for the same container and data.
    ULONG RSASignData(HCONTAINER container, const BYTE* data, ULONG dataLength, BYTE* out, ULONG* length,
                      const BytesFn& real);
    // A size query ends the hash once into our own area.
    ULONG DigestFinal(HANDLE hash, BYTE* out, ULONG* length, const BytesFn& real);

    // The container list of this call came from memory: a walk over it that found nothing
    // forgets the name and lists afresh, passing over the container it has tried already.
    bool ContainerListFromMemory() const { return InCall() && containers_.valid && containers_.fromMemory; }
    // Returns the name forgotten.
    std::string ForgetContainer();

    // The file-naming scheme, as the file layer decided it (0: none yet).
    int RememberedScheme() const { return InCall() ? scheme_ : 0; }
    void RememberScheme(int scheme) { scheme_ = scheme; }
    void ForgetScheme();

private:
    struct ListArea {
        bool valid = false;
        bool fromMemory = false;
        std::vector<char> bytes;  // what the driver reported, ending in NULs of our own
        ULONG size = 0;           // the length the driver reported
        std::string First() const;
        // Empties the area; its storage stays for the next call's list.
        void Clear();
    };
    struct HeldBytes {
        bool valid = false;
        std::vector<BYTE> bytes;
        const BYTE* data = nullptr;  // signatures: the data they were made over
        ULONG dataLength = 0;
    };

    static ULONG Fetch(ListArea& area, const ListFn& real);
    static void Remember(ListArea& area, const std::string& name);
    static ULONG Answer(const ListArea& area, LPSTR list, ULONG* size);
    static ULONG FetchBytes(HeldBytes& held, ULONG firstRoom, ULONG largest, const BytesFn& real);
    static ULONG Hand(HeldBytes& held, BYTE* out, ULONG* length);
    void ResetCall();

    int depth_ = 0;

    // Remembered across calls: names only.
    std::string deviceName_;
    std::string chosenDevice_;
    std::string applicationName_;
    std::string containerName_;
    int scheme_ = 0;

    // Held for one call.
    ListArea devices_, applications_, containers_, files_;
    DEVHANDLE device_ = nullptr;
    bool deviceReleased_ = false;
    HAPPLICATION application_ = nullptr;
    bool applicationReleased_ = false;
    std::map<HCONTAINER, std::string> containerNames_;
    std::vector<HCONTAINER> closedContainers_;
    std::map<HCONTAINER, HeldBytes> certificates_;
    std::map<HCONTAINER, HeldBytes> signatures_;
    std::map<HANDLE, HeldBytes> digests_;
};

}  // namespace pj::skf
