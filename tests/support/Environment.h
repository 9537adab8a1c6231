// Setting environment variables from a test, on either build.
#pragma once

namespace pj::testing {

// Sets the variable, or removes it when value is null.
void SetEnvironment(const char* name, const char* value);

}  // namespace pj::testing
