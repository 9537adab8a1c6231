// Entry point of the module DLL. Nothing is built here (drivers are loaded at the first call
// that needs them, never under the loader lock). At an unload that is not the process's end,
// what the core and the statically linked runtime keep is given back (the module's table goes
// with the DLL's static objects), so loading and freeing the module again and again leaves
// nothing behind.
#include <windows.h>

#include "platform/LibraryEntry.h"
#include "platform/win32/StaticRuntime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH) {
        // A non-null reserved argument means the process is exiting.
        pj::platform::OnLibraryUnload(reserved != nullptr);
        if (reserved == nullptr) pj::platform::ReleaseStaticRuntime();
    }
    return TRUE;
}
