// For the DLLs that link the C++ runtime statically and are loaded and freed at will (the
// product, the log library, the soft drivers): see StaticRuntime.cpp.
#pragma once

namespace pj::platform {

// Gives back what the statically linked runtime keeps for the life of the image. Call from the
// entry point when the DLL is freed on its own (not at process exit), after everything that may
// still throw has run.
void ReleaseStaticRuntime();

}  // namespace pj::platform
