// The one manner in which the signing sequence calls its driver: a missing entry fails with 1
// and calls nothing; otherwise the call is timed with the tick counter and its duration written
// to the debug output as "VNKEYDRIVERLOG......<name>:<ms>".
#pragma once

#include <cstdint>

#include "diag/Trace.h"
#include "platform/Platform.h"
#include "skf/GMKeyDriverHelper.h"

namespace pj::skf {

// before, when given, is written just before the call is made.
template <typename Fn, typename... Args>
ULONG TimedDriverCall(const char* name, const char* before, Fn fn, Args... args) {
    if (fn == nullptr) return kMissingFunction;
    if (before != nullptr) diag::Trace(before);
    const std::uint32_t start = platform::TickCountMs();
    const ULONG result = fn(args...);
    const std::uint32_t elapsed = platform::TickCountMs() - start;
    diag::TraceFormat(512, "VNKEYDRIVERLOG......%s:%d", name, static_cast<int>(elapsed));
    return result;
}

}  // namespace pj::skf
