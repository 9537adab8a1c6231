// How a session's key connection is closed. Each family closes in its own way, outside the token
// operator interface; the registry picks the way by the session's provider kind.
#pragma once

namespace pj::token {

// SKF keys: close the open application, then disconnect the device, each only if open.
class ISkfConnection {
public:
    virtual void CloseDevice() = 0;

protected:
    ~ISkfConnection() = default;
};

// Provider-based keys: disconnect the device handle, also when it is already clear.
class IProviderConnection {
public:
    virtual void DisconnectDevice() = 0;

protected:
    ~IProviderConnection() = default;
};

}  // namespace pj::token
