// The default user PIN whose digest key initialisation stores, shared by both key families. It
// is a setting (PJ_DEFAULT_USER_PIN), "470295" unless configured; the digest covers six bytes,
// so a configured value of any other length is refused.
#pragma once

#include <string>

namespace pj::token {

constexpr std::size_t kDefaultUserPinLength = 6;

// False (and pin left empty) when the configured value does not have six characters.
bool DefaultUserPin(std::string* pin);

}  // namespace pj::token
