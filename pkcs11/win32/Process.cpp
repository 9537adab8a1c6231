// The calling process (Windows has no fork; the check stays for the shared logic).
#include <windows.h>

#include "Module.h"

namespace pj::pkcs11 {

unsigned long CurrentProcess() { return static_cast<unsigned long>(GetCurrentProcessId()); }

}  // namespace pj::pkcs11
