// The key families as sealkey meets them: the family's operator bound to its driver, and how the
// tool words what a key said about a PIN. Every fact of a key comes from the operator interface.
#pragma once

#include <memory>
#include <string>
#include <utility>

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

// A key of one family: the family's operator, which tells every fact of the key.
class FamilyKey {
public:
    FamilyKey(KeyFamily family, std::unique_ptr<pj::token::CUsbKeyBase> keyOperator)
        : family_(family), operator_(std::move(keyOperator)) {}

    KeyFamily Family() const { return family_; }
    pj::token::CUsbKeyBase& Operator() { return *operator_; }

private:
    KeyFamily family_;
    std::unique_ptr<pj::token::CUsbKeyBase> operator_;
};

// The family's operator bound to its driver: an SKF operator to driverPath, the Huada
// operator to the driver it finds by its own name (driverPath is then only shown).
std::unique_ptr<FamilyKey> BindKey(KeyFamily family, const std::string& driverPath);

}  // namespace sealkey
