// Captures the debug output lines of the native build (PJ_DEBUG_OUTPUT pointed at a file).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Scratch.h"

namespace pj::testing {

class TraceCapture {
public:
    explicit TraceCapture(const std::string& path);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    // Whether this build's debug output can be read back in-process (natively it goes to a file;
    // on Windows to the debugger, which the Wine suites capture with their own harness).
    static bool Available();

    // The lines written since the capture started (or since the last Clear), without newlines.
    std::vector<std::string> Lines() const;
    void Clear();

private:
    std::string path_;
    std::string previous_;
    bool hadPrevious_ = false;
};

// Expects the captured lines where this build can read them back; elsewhere checks nothing.
inline void ExpectTraceLines(const TraceCapture& traces, const std::vector<std::string>& expected) {
    if (TraceCapture::Available()) {
        EXPECT_EQ(traces.Lines(), expected);
    }
}

}  // namespace pj::testing
