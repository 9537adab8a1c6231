// Entry point of the product DLL. Nothing is built here: loading driver libraries under the
// loader lock can deadlock, so the registry is built on the first export call instead.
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
