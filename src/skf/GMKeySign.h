// The raw signing sequence over an SKF driver: OpenDevice (enumerate and connect the first
// device, or the one the operator chose), SignMessage (open the first application, choose the
// first container that holds a signing certificate, sign with RSA or SM2, and check the
// signature against that certificate) and CloseDevice. It makes its own connection and leaves
// the device disconnected, whatever the handles held before.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Platform.h"
#include "skf/GMKeyDriverHelper.h"
#include "skf/DriverCallPath.h"
#include "skf/NameList.h"
#include "token/RawSigner.h"
#include "token/SignatureVerifier.h"

namespace pj::skf {

// What the sequence works with: a driver's function table and the connection fields of the
// operator it runs for.
struct SigningDevice {
    const SkfFunctionTable& functions;
    DEVHANDLE& device;
    HAPPLICATION& application;
    NameList& keptDevices;
    std::function<void()> markDisconnected;
    // The driver-call path of the operator's binding (the default sequences unless given).
    DriverCallPath& path = DefaultCallPath::Shared();
    // The device the operator chose (connected only when listed), or empty for the first listed.
    std::string chosenDevice{};
    // Where a failing driver call is kept, or null.
    token::DriverFailureRecord* failures = nullptr;
};

constexpr std::uint32_t kSignatureCapacity = token::kRawSignatureCapacity;

class SignSequence {
public:
    // Every signature is checked by verifier against the chosen container's signing certificate
    // before it is returned.
    explicit SignSequence(SigningDevice device,
                          const token::ISignatureVerifier& verifier = token::PlatformSignatureVerifier())
        : device_(std::move(device)), verifier_(verifier) {}

    // Signs data into signature (kSignatureCapacity bytes), setting *signatureLength. pin, when
    // not null, is presented as the user PIN before a container is chosen; it is never traced.
    // pinKeySerial, when not null, is the serial the connected key must have for the PIN to be
    // presented (SKF_GetDevInfo on the signing connection); on another key the signing fails.
    // Every exit after the device was connected closes what is open.
    bool SignMessage(const unsigned char* data, std::uint32_t dataLength, const char* pin, unsigned char* signature,
                     std::uint32_t* signatureLength, const char* pinKeySerial = nullptr);
    // As SignMessage, for an SM2 key's 32-byte e the caller computed (SM3 of Z and the message):
    // the key signs it as given, with no digest steps on the driver, and the signature is checked
    // over it. A key whose signing container is RSA signs nothing.
    bool SignSm2Digest(const unsigned char* e, std::uint32_t eLength, const char* pin, unsigned char* signature,
                       std::uint32_t* signatureLength, const char* pinKeySerial = nullptr);

    bool OpenDevice();
    void CloseDevice();

private:
    // What is signed: the message, or an SM2 key's e.
    enum class Input { Message, Sm2Digest };
    bool Sign(Input input, const unsigned char* data, std::uint32_t dataLength, const char* pin, unsigned char* signature,
              std::uint32_t* signatureLength, const char* pinKeySerial);
    bool OpenFirstApplication();
    bool VerifyPin(const char* pin);
    // True when the connected key's serial is serial.
    bool OnKey(const char* serial);
    // The first container, in list order, that holds a signing certificate and tells its type.
    bool ChooseContainer(const NameList& containers, HCONTAINER* container, ULONG* type);
    bool SignRsa(HCONTAINER container, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength);
    bool SignSm2(HCONTAINER container, const unsigned char* data, std::uint32_t dataLength,
                 unsigned char* signature, std::uint32_t* signatureLength);
    // Signs e as given and checks the signature over it.
    bool SignSm2Digest(HCONTAINER container, const unsigned char* e, std::uint32_t eLength, unsigned char* signature,
                       std::uint32_t* signatureLength);
    // The driver's ECCSignData over e, the signature checked under algorithm (over checkedData).
    bool SignE(HCONTAINER container, unsigned char* e, std::uint32_t eLength, platform::SignatureAlgorithm algorithm,
               const unsigned char* checkedData, std::uint32_t checkedLength, unsigned char* signature,
               std::uint32_t* signatureLength);
    void CloseContainer(HCONTAINER container);
    ULONG EnumContainers(LPSTR list, ULONG* size);
    // True when signature verifies for data under the kept signing certificate; otherwise
    // writes refusedTrace and gives false.
    bool VerifiedByCertificate(platform::SignatureAlgorithm algorithm, const unsigned char* data,
                               std::uint32_t dataLength, const unsigned char* signature, std::uint32_t signatureLength,
                               const char* refusedTrace) const;

    SigningDevice device_;
    const token::ISignatureVerifier& verifier_;
    // The signing certificate of the chosen container, as it was exported to choose it.
    std::vector<BYTE> certificate_;
};

}  // namespace pj::skf
