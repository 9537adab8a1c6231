// An SKF driver made of plain functions over one scripted key, for the signing sequence. It
// records what it was asked and can be told to misbehave: fail a named call, claim lengths it
// does not deliver, hand back lists without terminators.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "skf/GMKeyDriverHelper.h"
#include "token/SignatureVerifier.h"

namespace pj::testing::fake {

using Bytes = std::vector<unsigned char>;
using skf::ULONG;

// An exported SM2 public key structure: BitLen 256 (little-endian), then fill up to 132 bytes.
inline Bytes SignaturePublicKey(unsigned char fill = 0x4B) {
    Bytes key(132, fill);
    key[0] = 0x00;
    key[1] = 0x01;
    key[2] = 0x00;
    key[3] = 0x00;
    return key;
}

// A signing certificate as a fake container exports it: one DER SEQUENCE of 300 bytes whose
// content is fill.
Bytes SigningCertificate(unsigned char fill = 0x30);

struct FakeContainer {
    std::string name;
    bool opens = true;
    bool hasSignCert = true;
    bool certExportFails = false;  // the size query works, the export itself does not
    Bytes certificate = SigningCertificate();
    bool typeFails = false;
    ULONG type = skf::CONTAINER_TYPE_RSA;
    Bytes rsaSignature = Bytes(128, 0x5A);
    ULONG rsaSizeAnswer = 0;  // 0: the signature's size
    Bytes publicKey = SignaturePublicKey();  // BitLen 256, then 0x4B
    ULONG publicKeyLengthClaim = 0;  // 0: the key's size
};

struct FakeKey {
    std::vector<std::string> devices = {"FAKE-DEVICE"};
    ULONG deviceListSizeClaim = 0;      // 0: the list's size
    bool deviceListUnterminated = false;  // the list is that many bytes of 'D', no NUL
    std::vector<std::string> applications = {"APP"};
    std::vector<FakeContainer> containers;
    std::string userPin;  // signing needs the user PIN verified when set
    ULONG digestLength = 32;
    std::map<std::string, ULONG> failures;  // a call by name answers this code

    // What the driver saw.
    std::vector<std::string> calls;
    std::string connectedName;
    bool connected = false;
    bool applicationOpen = false;
    bool loggedIn = false;
    int openContainers = 0;
    std::vector<std::string> closedContainers;
    ULONG pinType = 0;
    std::string presentedPin;
    Bytes rsaSignedData;
    ULONG digestAlgorithm = 0;
    skf::DEVHANDLE digestDevice = nullptr;
    Bytes digestKey;  // the 132-byte public key structure given to DigestInit
    Bytes digestId;
    Bytes digestedData;
    Bytes eccSignedDigest;

    int Count(const std::string& call) const;
};

// The key every fake entry works on; reset for each test.
FakeKey& Key();
void ResetKey();

// A table with every entry the signing sequence uses.
skf::SkfFunctionTable Table();

// What SKF_DigestFinal answers, and what SKF_ECCSignData fills: r bytes 0x11, s bytes 0x22.
Bytes DigestValue(ULONG length);
Bytes EccSignatureBlob();

// A verifier for signatures of the fake key, which are not real ones: it records what it is asked
// and answers as told.
struct FakeVerifier : token::ISignatureVerifier {
    bool answer = true;
    struct Asked {
        platform::SignatureAlgorithm algorithm;
        Bytes certificate;
        Bytes data;
        Bytes signature;
        Bytes userId;
    };
    mutable std::vector<Asked> asked;

    bool Verify(platform::SignatureAlgorithm algorithm, const unsigned char* certificate, std::size_t certificateLength,
                const unsigned char* data, std::size_t dataLength, const unsigned char* signature,
                std::size_t signatureLength, const unsigned char* userId, std::size_t userIdLength) const override {
        asked.push_back({algorithm, Bytes(certificate, certificate + certificateLength), Bytes(data, data + dataLength),
                         Bytes(signature, signature + signatureLength),
                         userId != nullptr ? Bytes(userId, userId + userIdLength) : Bytes()});
        return answer;
    }
};

// Handles the fake hands out.
skf::DEVHANDLE DeviceHandle();
skf::HAPPLICATION ApplicationHandle();

}  // namespace pj::testing::fake
