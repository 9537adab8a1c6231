#include "support/TraceCapture.h"

#include "support/Environment.h"

#include "platform/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pj::testing {


TraceCapture::TraceCapture(const std::string& path) : path_(path) {
    if (const char* old = std::getenv("PJ_DEBUG_OUTPUT")) {
        previous_ = old;
        hadPrevious_ = true;
    }
    Clear();
    SetEnvironment("PJ_DEBUG_OUTPUT", path_.c_str());
    // The core linked into this program reads the setting once; a product library loaded later
    // reads it when it loads.
    platform::RereadDebugOutputSetting();
}

TraceCapture::~TraceCapture() {
    SetEnvironment("PJ_DEBUG_OUTPUT", hadPrevious_ ? previous_.c_str() : nullptr);
    platform::RereadDebugOutputSetting();
}

std::vector<std::string> TraceCapture::Lines() const {
    std::vector<std::string> lines;
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

void TraceCapture::Clear() { std::ofstream(path_, std::ios::binary | std::ios::trunc); }

}  // namespace pj::testing
