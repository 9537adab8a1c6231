// The seam between the management commands, written once over the operator interface, and the
// two key families: the little that only one family's operator offers, and how the tool words
// what a key said about a PIN.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KeyChoice.h"
#include "token/UsbKeyBase.h"

namespace sealkey {

// What the key said about a PIN it refused.
struct PinVerdict {
    enum class Kind { Unknown, Wrong, Locked } kind = Kind::Unknown;
    long triesLeft = -1;  // -1: not told
    // How a locked PIN of this key is unblocked; null: with sealkey unblock-pin (SKF keys).
    const char* unblock = nullptr;
};

// The key's answer to the last PIN its operator presented, as the tool reports it.
PinVerdict VerdictOf(const pj::token::CUsbKeyBase& key);

// How a locked user PIN of a Huada key is unblocked: its driver has no call for it.
extern const char* const kFileKeyUnblock;
// The same, for a command that is told the driver has no such call.
extern const char* const kFileKeyUnblockBy;

class FamilyKey {
public:
    virtual ~FamilyKey() = default;

    virtual KeyFamily Family() const = 0;
    virtual pj::token::CUsbKeyBase& Operator() = 0;
    // The key's free bytes; false when the key does not tell.
    virtual bool FreeSpace(std::uint32_t& bytes) = 0;
    // The size of the picture file the key holds for a seal id; false when it holds none (or
    // does not tell). A free slot's file is one a write that did not finish left behind.
    virtual bool PictureFileSize(int sealId, std::uint32_t& bytes) = 0;
    // Whether a stored seal picture can be rewritten as the plain GIF, which clients then read
    // without the codec (SKF keys); a Huada key stores every picture through the codec.
    virtual bool RewritesPicturesPlain() const = 0;
    // The rewrite, with the operator's result; a family without it answers kBadArgument.
    virtual int WritePlainPicture(int sealId, const unsigned char* gif, std::uint32_t length) = 0;

};

// The family's operator bound to its driver: an SKF operator to driverPath, the Huada
// operator to the driver it finds by its own name (driverPath is then only shown).
std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath);

}  // namespace sealkey
