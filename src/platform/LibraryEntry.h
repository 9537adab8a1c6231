// The library's unload hook. The backend's entry point (DllMain on Windows, an ELF destructor
// elsewhere) calls it; the library above the platform implements it.
#pragma once

namespace pj::platform {

// processExiting: the whole process is ending, so other libraries may already be gone and must
// not be freed; otherwise the library is being unloaded on its own and releases everything.
void OnLibraryUnload(bool processExiting);

}  // namespace pj::platform
