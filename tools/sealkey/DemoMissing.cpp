// A build without the soft key parts has no key to demonstrate on.
#include "Commands.h"
#include "ExitCodes.h"

namespace sealkey {

int RunDemo(const Globals&, const ParsedArgs&) {
    return Fail(kExitUsage, "this sealkey was built without the soft key (softkey/), so it has no demo");
}

}  // namespace sealkey
