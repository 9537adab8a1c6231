/* An SKF driver built for the other Windows architecture than the product under test: a process
 * of the product's architecture cannot load it, whatever it exports. */
#include <windows.h>

__declspec(dllexport) ULONG __stdcall SKF_EnumDev(BOOL present, LPSTR names, ULONG* size) {
    (void)present;
    (void)names;
    if (size != NULL) *size = 0;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
