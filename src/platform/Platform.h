// Every service the library needs from the operating system, behind one interface. Exactly one
// backend is compiled per build: win32/ (the real Windows calls) or posix/ (dlopen, clock_gettime
// and small layers of our own where POSIX has nothing). Nothing above this folder branches on
// the platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace pj::platform {

// ---- libraries -------------------------------------------------------------------------------

using LibraryHandle = void*;

// Loads a library by bare name or by path; null when it cannot be loaded. A bare name is looked
// for first in the folder of the module that holds the core (the product library itself), then
// in the application's folder (Windows) and the system folders, natively then through the normal
// dlopen search; never in the current directory. A path is loaded from there only, so that the
// library's own dependencies beside it are found.
LibraryHandle LoadLibraryByName(const char* nameOrPath);

// The address of an exported symbol, or null.
void* LookupSymbol(LibraryHandle library, const char* name);

void FreeLibraryHandle(LibraryHandle library);

// The file LoadLibraryByName loads for a name or path. Windows keeps it as given; natively a
// name ending in ".dll" is the shared object lib<stem>.so (found by the same search, or in the
// same folder for a path) and backslashes become slashes: "C:\x\GEA.dll" -> "C:/x/libGEA.so".
// The texts the logic keeps and compares ("SKF_APP.dll", a driver path) stay as given.
std::string LoadedLibraryName(const char* nameOrPath);

// ---- time ------------------------------------------------------------------------------------

// Milliseconds since an arbitrary start, wrapping at 2^32 like the system tick counter.
std::uint32_t TickCountMs();

struct LocalTime {
    int year;
    int month;  // 1 to 12
    int day;    // 1 to 31
    int hour;
    int minute;
    int second;
};
LocalTime CurrentLocalTime();

// ---- diagnostics -----------------------------------------------------------------------------

// Writes one line to the debugger output channel in one write.
void DebugOutputLine(const char* line);

// False when a debug-output line would go nowhere, so a caller need not build one. The setting
// behind it is read once, when the library is loaded.
bool DebugOutputEnabled();

// Reads the debug-output setting again (natively PJ_DEBUG_OUTPUT), for programs that change it
// while they run, as test programs do; the library itself never calls it.
void RereadDebugOutputSetting();

// ---- system folders --------------------------------------------------------------------------

// The processor architecture of the machine, with the Windows PROCESSOR_ARCHITECTURE_* values
// (0 x86, 6 IA-64, 9 x64).
int NativeProcessorArchitecture();

enum class ProgramFilesKind { Native, X86 };
// The Program Files folder, without a trailing separator; empty when the system has none.
std::string ProgramFilesFolder(ProgramFilesKind kind);

// The user's temporary folder, with a trailing separator.
std::string TemporaryFolder();

// ---- files -----------------------------------------------------------------------------------

// Creates or truncates the file and writes all bytes. Never follows a link planted at the path.
bool WriteWholeFile(const std::string& path, const void* data, std::size_t length);

// ---- pictures and the screen -------------------------------------------------------------------

// The width and height in pixels of the picture held in the bytes, recognised by its content
// (GIF at least). A picture that does not decode measures 0 x 0 and gives false.
bool DecodePictureSize(const unsigned char* data, std::size_t length, int* width, int* height);

struct ScreenMetrics {
    int width;   // primary screen, pixels
    int height;
    int dpiX;    // logical resolution across, dots per inch
    int dpiY;    // and down
};
ScreenMetrics CurrentScreenMetrics();

// ---- digests -----------------------------------------------------------------------------------

// MD5 of the bytes into digest[16]. 0 on success; otherwise the system's error code of the
// failing step, and *failedStep tells which: 2 acquiring the provider, 3 creating the hash,
// 4 hashing the data, 5 reading the value.
unsigned long Md5Digest(const void* data, std::size_t length, unsigned char digest[16], int* failedStep);

// ---- signatures --------------------------------------------------------------------------------

enum class SignatureAlgorithm {
    // PKCS#1 v1.5 type-1 padding over the data exactly as given: no hash, no DigestInfo.
    RsaPkcs1,
    // SM2 over SM3(Z || data), Z from the user ID and the public key; the signature is r then s,
    // each half of it, big-endian.
    Sm2WithSm3,
    // SM2 over data taken as the 32-byte e itself (the caller hashed Z and the message); no user
    // ID; the signature as for Sm2WithSm3.
    Sm2OverDigest,
};

struct SignatureCheck {
    SignatureAlgorithm algorithm;
    const unsigned char* certificate;  // X.509, DER: its subject public key is the one checked
    std::size_t certificateLength;
    const unsigned char* data;
    std::size_t dataLength;
    const unsigned char* signature;
    std::size_t signatureLength;
    const unsigned char* userId;  // SM2 only
    std::size_t userIdLength;
};

// True only when the signature verifies under the certificate's public key for the algorithm;
// a certificate that does not parse, or holds a key of another kind, gives false.
bool VerifySignature(const SignatureCheck& check);

// ---- the library lock --------------------------------------------------------------------------

// One lock for the whole library, usable from the first call on (no setup at load time): every
// export holds it for its whole run, so concurrent callers get the results serial calls give.
// It is not recursive; nothing that holds it takes it again.
void LockLibrary();
void UnlockLibrary();

// Holds the library lock for a scope.
class LibraryLockHolder {
public:
    LibraryLockHolder() { LockLibrary(); }
    ~LibraryLockHolder() { UnlockLibrary(); }
    LibraryLockHolder(const LibraryLockHolder&) = delete;
    LibraryLockHolder& operator=(const LibraryLockHolder&) = delete;
};

}  // namespace pj::platform
