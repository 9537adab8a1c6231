#include "support/Environment.h"

#include <cstdlib>

namespace pj::testing {

void SetEnvironment(const char* name, const char* value) {
    if (value != nullptr) {
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

}  // namespace pj::testing
