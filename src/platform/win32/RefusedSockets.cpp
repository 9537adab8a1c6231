// The Winsock calls of the static libgpg-error, answered without Winsock. Its log sink can write
// to a TCP socket and its streams can wrap sockets; the library uses neither, and linking
// WS2_32.dll for them would load Winsock into every process that loads the DLL. The copy of the
// archive the DLL links (cmake/GcryptStatic.cmake) takes its socket imports from the pointers
// below instead: pj_refused_<name> for the import __imp_<name>. Every call fails as Winsock
// fails for a socket that cannot be made (WSAEAFNOSUPPORT, or WSAENOTSOCK for a handle).
#include <winsock2.h>
#include <windows.h>

namespace {

SOCKET WSAAPI Socket(int, int, int) {
    SetLastError(WSAEAFNOSUPPORT);
    return INVALID_SOCKET;
}
int WSAAPI Connect(SOCKET, const sockaddr*, int) {
    SetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
}
int WSAAPI Send(SOCKET, const char*, int, int) {
    SetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
}
int WSAAPI Recv(SOCKET, char*, int, int) {
    SetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
}
int WSAAPI CloseSocket(SOCKET) {
    SetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
}
int WSAAPI IoctlSocket(SOCKET, long, u_long*) {
    SetLastError(WSAENOTSOCK);
    return SOCKET_ERROR;
}
// Pure conversions: done here as Winsock does them.
u_short WSAAPI Htons(u_short value) { return static_cast<u_short>((value >> 8) | (value << 8)); }
unsigned long WSAAPI InetAddr(const char*) { return INADDR_NONE; }

}  // namespace

extern "C" {
void* pj_refused_socket = reinterpret_cast<void*>(&Socket);
void* pj_refused_connect = reinterpret_cast<void*>(&Connect);
void* pj_refused_send = reinterpret_cast<void*>(&Send);
void* pj_refused_recv = reinterpret_cast<void*>(&Recv);
void* pj_refused_closesocket = reinterpret_cast<void*>(&CloseSocket);
void* pj_refused_ioctlsocket = reinterpret_cast<void*>(&IoctlSocket);
void* pj_refused_htons = reinterpret_cast<void*>(&Htons);
void* pj_refused_inet_addr = reinterpret_cast<void*>(&InetAddr);
}
