// Whole-file writes on Windows.
#include <windows.h>

#include <string>

#include "platform/Platform.h"

namespace pj::platform {

bool WriteWholeFile(const std::string& path, const void* data, std::size_t length) {
    if (path.empty() || (data == nullptr && length != 0)) return false;
    // CREATE_ALWAYS empties an existing file first, so a write that fails later leaves a partial
    // file behind.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < length) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so 600 MiB goes out as 256, 256 and 88.
        const DWORD chunk = static_cast<DWORD>(length - done > 0x10000000 ? 0x10000000 : length - done);
        // Zero bytes written counts as failure, since otherwise the loop would never advance.
        if (!WriteFile(file, bytes + done, chunk, &written, nullptr) || written == 0) {
            ok = false;
            break;
        }
        done += written;
    }
    if (!CloseHandle(file)) ok = false;
    return ok;
}

}  // namespace pj::platform
