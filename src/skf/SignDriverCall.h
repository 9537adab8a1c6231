// The one manner in which the signing sequence calls its driver: a missing entry fails with 1
// and calls nothing; otherwise the call is timed with the tick counter and its duration written
// to the debug output as "VNKEYDRIVERLOG......<name>:<ms>".
#pragma once

#include <cstdint>

#include "diag/Trace.h"
#include "platform/Platform.h"
#include "skf/GMKeyDriverHelper.h"

namespace pj::skf {

// before, when given, is written just before the call is made. A failure (or a missing entry)
// is kept in failures, when given.
template <typename Fn, typename... Args>
ULONG TimedDriverCall(token::DriverFailureRecord* failures, const char* name, const char* before, Fn fn,
                      Args... args) {
    if (fn == nullptr) {
        if (failures != nullptr) failures->Missing(name);
        return kMissingFunction;
    }
    if (before != nullptr) diag::Trace(before);
    const std::uint32_t start = platform::TickCountMs();
    const ULONG result = fn(args...);
    const std::uint32_t elapsed = platform::TickCountMs() - start;
    diag::TraceFormat(512, "VNKEYDRIVERLOG......%s:%d", name, static_cast<int>(elapsed));
    if (failures != nullptr) failures->Result(name, result);
    return result;
}

}  // namespace pj::skf
