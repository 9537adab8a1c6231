// The library-wide registry behind the exports. It is built on the first export call (never under
// the loader lock) and destroyed when the library is unloaded.
#pragma once

#include <memory>

#include "api/UsbKeyFactory.h"

namespace pj::api {

// The registry, built with the built-in operators on first use.
CUsbKeyFactory& Registry();

// The registry if it has been built, else null; a handle can only be valid once it exists.
CUsbKeyFactory* RegistryIfBuilt();

// Replaces the registry (tests hand it operators of their own); null releases it.
void InstallRegistry(std::unique_ptr<CUsbKeyFactory> registry);

}  // namespace pj::api
