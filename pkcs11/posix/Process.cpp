// The calling process, to tell a forked child from the process that initialised the module.
#include <unistd.h>

#include "Module.h"

namespace pj::pkcs11 {

unsigned long CurrentProcess() { return static_cast<unsigned long>(getpid()); }

}  // namespace pj::pkcs11
