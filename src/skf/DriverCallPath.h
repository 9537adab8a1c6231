// The one object an SKF binding asks for the driver call to make: the default path makes every
// call as it is asked for, call for call; the lean path (skf/LeanCalls.h) may answer from what
// it holds or remembers instead. Each request carries the real call it stands for, made in the
// caller's own manner (the binding's timed trace, or the signing sequence's), so a path decides
// only whether and when the driver is asked.
//
// The operations above the binding never learn which path runs: what a path remembers between
// calls (the signing container's name, the file-naming scheme) they ask of it in terms that hold
// on both, the default path remembering nothing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "skf/SkfTypes.h"
#include "token/DriverCalls.h"

namespace pj::skf {

class DriverCallPath {
public:
    using ListFn = std::function<ULONG(LPSTR, ULONG*)>;
    using ConnectFn = std::function<ULONG(LPSTR, DEVHANDLE*)>;
    using DeviceFn = std::function<ULONG(DEVHANDLE)>;
    using OpenAppFn = std::function<ULONG(LPSTR, HAPPLICATION*)>;
    using AppFn = std::function<ULONG(HAPPLICATION)>;
    using OpenContainerFn = std::function<ULONG(LPSTR, HCONTAINER*)>;
    using ContainerFn = std::function<ULONG(HCONTAINER)>;
    using BytesFn = std::function<ULONG(BYTE*, ULONG*)>;

    virtual ~DriverCallPath() = default;

    // Bounds of one exported call; calls nest, the outermost one counts. End closes what the
    // path held through the call, with the given driver calls (containers, then application,
    // then the device).
    virtual void Begin() = 0;
    virtual void End(const AppFn& closeApplication, const DeviceFn& disconnect, const ContainerFn& closeContainer) = 0;
    // The device the operator chose by name (empty: the first listed).
    virtual void ChooseDevice(const std::string& name) = 0;

    // Each takes the real driver call(s) it stands for.
    virtual ULONG EnumDev(LPSTR list, ULONG* size, const ListFn& real) = 0;
    virtual ULONG ConnectDev(LPSTR name, DEVHANDLE* device, const ConnectFn& real, const ListFn& realList) = 0;
    virtual ULONG DisConnectDev(DEVHANDLE device, const DeviceFn& real) = 0;
    virtual ULONG EnumApplication(LPSTR list, ULONG* size, const ListFn& real) = 0;
    virtual ULONG OpenApplication(LPSTR name, HAPPLICATION* application, const OpenAppFn& real,
                                  const ListFn& realList) = 0;
    virtual ULONG CloseApplication(HAPPLICATION application, const AppFn& real) = 0;
    virtual ULONG EnumContainer(LPSTR list, ULONG* size, const ListFn& real) = 0;
    virtual ULONG OpenContainer(LPSTR name, HCONTAINER* container, const OpenContainerFn& real) = 0;
    virtual ULONG CloseContainer(HCONTAINER container, const ContainerFn& real) = 0;
    virtual ULONG EnumFiles(LPSTR list, ULONG* size, const ListFn& real) = 0;
    virtual ULONG ExportCertificate(HCONTAINER container, BYTE* out, ULONG* length, const BytesFn& real) = 0;
    virtual ULONG RSASignData(HCONTAINER container, const BYTE* data, ULONG dataLength, BYTE* out, ULONG* length,
                              const BytesFn& real) = 0;
    virtual ULONG DigestFinal(HANDLE hash, BYTE* out, ULONG* length, const BytesFn& real) = 0;

    // True when the container list of this call came from memory: a walk over it that found
    // nothing forgets the name (ForgetContainer returns it) and lists afresh, passing over the
    // container it has tried already.
    virtual bool ContainerListFromMemory() const = 0;
    virtual std::string ForgetContainer() = 0;

    // The file-naming scheme, as the file layer decided it (0: none known, list the files).
    virtual int RememberedScheme() const = 0;
    virtual void RememberScheme(int scheme) = 0;
    virtual void ForgetScheme() = 0;
};

// The default sequences: every request is the driver call itself, nothing is held or
// remembered.
class DefaultCallPath final : public DriverCallPath {
public:
    // It holds nothing, so one serves every caller that has no path of its own.
    static DefaultCallPath& Shared() {
        static DefaultCallPath path;
        return path;
    }

    void Begin() override {}
    void End(const AppFn&, const DeviceFn&, const ContainerFn&) override {}
    void ChooseDevice(const std::string&) override {}

    ULONG EnumDev(LPSTR list, ULONG* size, const ListFn& real) override { return real(list, size); }
    ULONG ConnectDev(LPSTR name, DEVHANDLE* device, const ConnectFn& real, const ListFn&) override {
        return real(name, device);
    }
    ULONG DisConnectDev(DEVHANDLE device, const DeviceFn& real) override { return real(device); }
    ULONG EnumApplication(LPSTR list, ULONG* size, const ListFn& real) override { return real(list, size); }
    ULONG OpenApplication(LPSTR name, HAPPLICATION* application, const OpenAppFn& real, const ListFn&) override {
        return real(name, application);
    }
    ULONG CloseApplication(HAPPLICATION application, const AppFn& real) override { return real(application); }
    ULONG EnumContainer(LPSTR list, ULONG* size, const ListFn& real) override { return real(list, size); }
    ULONG OpenContainer(LPSTR name, HCONTAINER* container, const OpenContainerFn& real) override {
        return real(name, container);
    }
    ULONG CloseContainer(HCONTAINER container, const ContainerFn& real) override { return real(container); }
    ULONG EnumFiles(LPSTR list, ULONG* size, const ListFn& real) override { return real(list, size); }
    ULONG ExportCertificate(HCONTAINER, BYTE* out, ULONG* length, const BytesFn& real) override {
        return real(out, length);
    }
    ULONG RSASignData(HCONTAINER, const BYTE*, ULONG, BYTE* out, ULONG* length, const BytesFn& real) override {
        return real(out, length);
    }
    ULONG DigestFinal(HANDLE, BYTE* out, ULONG* length, const BytesFn& real) override { return real(out, length); }

    bool ContainerListFromMemory() const override { return false; }
    std::string ForgetContainer() override { return std::string(); }
    int RememberedScheme() const override { return 0; }
    void RememberScheme(int) override {}
    void ForgetScheme() override {}
};

// The path the setting chose.
std::unique_ptr<DriverCallPath> MakeDriverCallPath(token::DriverCalls calls);

}  // namespace pj::skf
