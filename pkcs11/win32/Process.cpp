// The calling process, to tell a process that loaded the module afresh from the one that
// initialised it.
#include <windows.h>

#include "Module.h"

namespace pj::pkcs11 {

unsigned long CurrentProcess() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace pj::pkcs11
