// Setting environment variables from a test, on either build.
#pragma once

#include <string>
#include <vector>

namespace pj::testing {

// Sets the variable, or removes it when value is null.
void SetEnvironment(const char* name, const char* value);

// Variables set for a while (one test, say) and removed again when the guard goes.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (const std::string& name : names_) SetEnvironment(name.c_str(), nullptr);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value) {
        SetEnvironment(name.c_str(), value.c_str());
        names_.push_back(name);
    }

private:
    std::vector<std::string> names_;
};

}  // namespace pj::testing
