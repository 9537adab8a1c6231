// The companion log library's printf-style entry ExtendOutputDebugString, or a stand-by that
// does nothing. Logging never changes what a call does.
#pragma once

namespace pj::diag {

// C variadic convention: the caller removes the arguments.
using LogSink = void (*)(const char* format, ...);

// Loads "REVuz.dll" by name and looks the entry up; the no-op when either is missing. The
// library is never released, so the entry found first is the one every later resolution would
// find: it is kept, and only a resolution that found nothing loads again.
LogSink ResolveLogSink();

// The stand-by itself, so callers and tests can tell which one they hold.
void NoOpLogSink(const char* format, ...);

}  // namespace pj::diag
