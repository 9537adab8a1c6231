#include "support/Environment.h"
#include "support/TraceCapture.h"

#include <windows.h>

#include <cstdlib>
#include <string>

namespace pj::testing {

// Both the C runtime's copy (getenv) and the process block (child processes, GetEnvironment-
// Variable) are set.
void SetEnvironment(const char* name, const char* value) {
    _putenv_s(name, value != nullptr ? value : "");
    SetEnvironmentVariableA(name, value);
}

bool TraceCapture::Available() { return false; }

}  // namespace pj::testing
