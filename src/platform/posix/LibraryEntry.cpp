// Unload of the shared object: release what the library holds. Run both at dlclose and at
// process exit; the libraries the registry loaded are still mapped then.
#include "platform/LibraryEntry.h"

namespace {
__attribute__((destructor)) void PjLibraryUnload() { pj::platform::OnLibraryUnload(false); }
}  // namespace
