// Entry point of the module DLL. Nothing is built here (drivers are loaded at the first call
// that needs them, never under the loader lock). At an unload that is not the process's end,
// what the core and the statically linked runtime keep is given back, and the module's table
// too when the client finalised it, so loading and freeing the module again and again leaves
// nothing behind.
#include <windows.h>

#include "Module.h"
#include "platform/LibraryEntry.h"
#include "platform/win32/StaticRuntime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved argument means the process is exiting.
        pj::platform::OnLibraryUnload(reserved != nullptr);
        if (reserved == nullptr) {
            pj::pkcs11::Module& module = pj::pkcs11::TheModule();
            // A client that never called C_Finalize may still hold drivers: those are not freed
            // under the loader lock.
            if (!module.initialized && module.slots.empty()) delete &module;
            pj::platform::ReleaseStaticRuntime();
        }
    }
    return TRUE;
}
