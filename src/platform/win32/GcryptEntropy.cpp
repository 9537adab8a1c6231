// libgcrypt's entropy gatherer for Windows, in place of the one its static archive carries
// (rndw32), which walks the desktop's windows, the clipboard, the caret and the cursor through
// user32 to stir its pool: linked statically, those imports would come into every process that
// loads the DLL. The DLL links a copy of the archive without that member (cmake/GcryptStatic.cmake)
// and these two functions in its place, with the names and arguments libgcrypt's random pools
// call: the slow poll hands over as many bytes of the system's generator (RtlGenRandom, advapi32)
// as the pool asks for, the fast poll the counters that change from one call to the next.
//
// The library itself only verifies signatures, which needs no random bytes; libgcrypt still
// links its pools and may seed them.
#include <windows.h>
#include <ntsecapi.h>

#include <cstddef>

namespace {

// libgcrypt's "enum random_origins": an int in the C calling convention.
using AddRandom = void (*)(const void* buffer, std::size_t length, int origin);

}  // namespace

extern "C" int _gcry_rndw32_gather_random(AddRandom add, int origin, std::size_t length, int level) {
    if (level == 0) return 0;  // as the original: nothing is asked for at level 0
    unsigned char chunk[64];
    while (length > 0) {
        const std::size_t n = length < sizeof(chunk) ? length : sizeof(chunk);
        if (!RtlGenRandom(chunk, static_cast<ULONG>(n))) {
            SecureZeroMemory(chunk, sizeof(chunk));
            return -1;  // libgcrypt stops: no entropy is better than made-up entropy
        }
        add(chunk, n, origin);
        length -= n;
    }
    SecureZeroMemory(chunk, sizeof(chunk));
    return 0;
}

extern "C" void _gcry_rndw32_gather_random_fast(AddRandom add, int origin) {
    LARGE_INTEGER counter;
    if (QueryPerformanceCounter(&counter)) add(&counter, sizeof(counter), origin);
    const ULONGLONG ticks = GetTickCount64();
    add(&ticks, sizeof(ticks), origin);
    const DWORD ids[2] = {GetCurrentProcessId(), GetCurrentThreadId()};
    add(ids, sizeof(ids), origin);
    FILETIME times[4];
    if (GetThreadTimes(GetCurrentThread(), &times[0], &times[1], &times[2], &times[3])) {
        add(times, sizeof(times), origin);
    }
}
