// Screen metrics on POSIX, where there is no one screen to ask: PJ_SCREEN gives them as
// WIDTHxHEIGHT@DPI or WIDTHxHEIGHT@DPIXxDPIY; anything else is the common 1024x768 at 96 dpi.
#include <cstdlib>

#include "platform/Platform.h"

namespace pj::platform {

namespace {

constexpr ScreenMetrics kDefaultScreen{1024, 768, 96, 96};
constexpr long kLargestValue = 1000000;

// A positive decimal number at *text, which is advanced past it; 0 when there is none.
int TakeNumber(const char*& text) {
    long value = 0;
    const char* at = text;
    while (*at >= '0' && *at <= '9') {
        value = value * 10 + (*at - '0');
        if (value > kLargestValue) return 0;
        ++at;
    }
    if (at == text) return 0;
    text = at;
    return static_cast<int>(value);
}

bool ParseScreen(const char* text, ScreenMetrics* screen) {
    ScreenMetrics parsed{};
    parsed.width = TakeNumber(text);
    if (parsed.width == 0 || *text++ != 'x') return false;
    parsed.height = TakeNumber(text);
    if (parsed.height == 0 || *text++ != '@') return false;
    parsed.dpiX = TakeNumber(text);
    if (parsed.dpiX == 0) return false;
    parsed.dpiY = parsed.dpiX;
    if (*text == 'x') {
        ++text;
        parsed.dpiY = TakeNumber(text);
        if (parsed.dpiY == 0) return false;
    }
    if (*text != '\0') return false;
    *screen = parsed;
    return true;
}

}  // namespace

ScreenMetrics CurrentScreenMetrics() {
    ScreenMetrics screen = kDefaultScreen;
    const char* text = std::getenv("PJ_SCREEN");
    if (text != nullptr && !ParseScreen(text, &screen)) screen = kDefaultScreen;
    return screen;
}

}  // namespace pj::platform
