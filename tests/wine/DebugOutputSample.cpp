// A debuggee with known debug output, to hold dbgcapture to exact bytes: GBK text, an empty
// string, control characters, a line longer than any trace buffer; then exit code 7, which
// dbgcapture must hand back.
#include <windows.h>

#include <string>

int main() {
    OutputDebugStringA("plain ascii line");
    OutputDebugStringA("【设备类工厂】添加一个新设备：华大UsbKey");
    OutputDebugStringA("");
    OutputDebugStringA("tab\there, 100% 耗时:%d");
    OutputDebugStringA(("long:" + std::string(3000, 'x')).c_str());
    OutputDebugStringA("last line");
    return 7;
}
