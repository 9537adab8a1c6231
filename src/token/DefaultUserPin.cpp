/*
 * Looks the setting up anew on each call and empties the output before the length check, so a
 * refusal leaves no earlier PIN behind.
 */
#include "token/DefaultUserPin.h"

#include <cstdlib>
#include <cstring>

namespace pj::token {

bool DefaultUserPin(std::string* pin) {
    const char* configured = std::getenv("PJ_DEFAULT_USER_PIN");
    const char* value = configured != nullptr ? configured : "470295";
    pin->clear();
    if (std::strlen(value) != kDefaultUserPinLength) return false;
    pin->assign(value);
    return true;
}

}  // namespace pj::token
