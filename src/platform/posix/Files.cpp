// Whole-file writes on POSIX. The content goes to a private temporary file beside the target,
// which is then renamed over it: a link planted at the target is replaced, never followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/Platform.h"

namespace pj::platform {

bool WriteWholeFile(const std::string& path, const void* data, std::size_t length) {
    if (path.empty() || (data == nullptr && length != 0)) return false;
    std::vector<char> temp(path.begin(), path.end());
    const std::string suffix = ".XXXXXX";
    temp.insert(temp.end(), suffix.begin(), suffix.end());
    temp.push_back('\0');
    const int fd = mkstemp(temp.data());  // created 0600, O_EXCL
    if (fd < 0) return false;
    const char* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    bool ok = true;
    while (done < length) {
        const ssize_t n = write(fd, bytes + done, length - done);
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (close(fd) != 0) ok = false;
    if (ok && rename(temp.data(), path.c_str()) != 0) ok = false;
    if (!ok) unlink(temp.data());
    return ok;
}

}  // namespace pj::platform
