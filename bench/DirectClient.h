// The smallest honest client of the soft SKF driver that hands back what the product's exports
// hand back: the seal count, the 220-byte seal information record, the picture (and the picture
// file beside it), the serial, the signing certificate and the signature. It remembers the
// device, application and container names across calls, reads each file once with its size
// from the file information, and makes no size query its own buffers cover. The benchmarks run
// it beside the product to show what the product's own work costs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/softkey/SoftKeyInstall.h"
#include "token/SealCodec.h"

namespace pj::bench {

class DirectClient {
public:
    explicit DirectClient(testing::SoftSkf& driver) : d_(driver) {}

    bool Open();
    std::int32_t SealCount();
    // kind 0: the record; kind 1: the picture. A null output asks for the length only.
    bool SealInfo(int sealNumber, int kind, unsigned char* output, std::int32_t* length);
    bool VerifyUserPin(const char* pin);
    bool Serial(char* output, std::int32_t* length);
    // Capacity in, length out; a capacity too small fails with the length needed.
    bool SignCert(unsigned char* output, std::uint32_t* length);
    bool Sign(const unsigned char* data, std::uint32_t size, unsigned char* output, std::uint32_t* length);

private:
    struct Connection;
    bool Connect(Connection& c, bool openApp);
    bool ReadKeyInfo(Connection& c, unsigned char* image);
    bool OpenSigningContainer(Connection& c, void** container);

    struct Codec {
        Codec();
        token::PFN_VNStrToGif strToGif = nullptr;
    };

    testing::SoftSkf& d_;
    Codec codec_;
    std::string device_, app_, container_;
    std::string pin_;  // the PIN the key last accepted, for signing
    std::int32_t storedCount_ = 0;
};

}  // namespace pj::bench
