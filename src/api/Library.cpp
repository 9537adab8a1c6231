#include "api/Library.h"

#include "platform/LibraryEntry.h"

namespace pj::api {

namespace {
// A plain pointer, not a static object: its lifetime follows the library's load and unload, and
// at process exit it is deliberately left alone.
CUsbKeyFactory* g_registry = nullptr;
}  // namespace

CUsbKeyFactory& Registry() {
    if (g_registry == nullptr) g_registry = new CUsbKeyFactory(&BuildBuiltInOperators);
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
