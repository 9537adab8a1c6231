// Entry point of the log library: loaded and freed by every registry of the product, it gives
// back what the statically linked C++ runtime keeps when it is freed on its own.
#include <windows.h>

#include "platform/win32/StaticRuntime.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A non-null reserved argument means the process is exiting: its memory goes with it.
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) pj::platform::ReleaseStaticRuntime();
    return TRUE;
}
