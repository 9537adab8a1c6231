/*
 * Sets and removes variables through the POSIX calls, and reports trace output as readable here.
 */
#include "support/Environment.h"
#include "support/TraceCapture.h"

#include <cstdlib>

namespace pj::testing {

void SetEnvironment(const char* name, const char* value) {
    if (value != nullptr) {
        // The 1 overwrites an existing value.
        setenv(name, value, 1);
    } else {
        unsetenv(name);
    }
}

bool TraceCapture::Available() { return true; }

}  // namespace pj::testing
