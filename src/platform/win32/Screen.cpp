// Screen metrics on Windows: the primary screen's size and the logical resolution of its
// device context.
#include <windows.h>

#include "platform/Platform.h"

namespace pj::platform {

ScreenMetrics CurrentScreenMetrics() {
    ScreenMetrics screen{};
    screen.width = GetSystemMetrics(SM_CXSCREEN);
    screen.height = GetSystemMetrics(SM_CYSCREEN);
    HDC context = GetDC(nullptr);
    if (context != nullptr) {
        screen.dpiX = GetDeviceCaps(context, LOGPIXELSX);
        screen.dpiY = GetDeviceCaps(context, LOGPIXELSY);
        ReleaseDC(nullptr, context);
    }
    return screen;
}

}  // namespace pj::platform
