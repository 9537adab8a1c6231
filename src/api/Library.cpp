#include "api/Library.h"

#include "platform/LibraryEntry.h"
#include "token/DriverCalls.h"

namespace pj::api {

namespace {
// A plain pointer, not a static object: its lifetime follows the library's load and unload, and
// at process exit it is deliberately left alone.
CUsbKeyFactory* g_registry = nullptr;
}  // namespace

CUsbKeyFactory& Registry() {
    if (g_registry == nullptr) {
        // The driver-call setting is read here, once, and handed to the operators.
        const token::DriverCalls calls = token::DriverCallsSetting();
        g_registry = new CUsbKeyFactory([calls] { return BuildBuiltInOperators(calls); });
    }
    return *g_registry;
}

CUsbKeyFactory* RegistryIfBuilt() { return g_registry; }

void InstallRegistry(std::unique_ptr<CUsbKeyFactory> registry) {
    delete g_registry;
    g_registry = registry.release();
}

}  // namespace pj::api

namespace pj::platform {

void OnLibraryUnload(bool processExiting) {
    // At process exit the drivers may already be unloaded; freeing them again could crash.
    if (processExiting) return;
    api::InstallRegistry(nullptr);
}

}  // namespace pj::platform
