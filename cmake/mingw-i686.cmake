# Cross build of the 32-bit Windows targets with MinGW-w64; the tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

# The -posix compilers: the win32 thread model has no std::mutex, which GoogleTest needs.
set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)
# The win32 thread model's compiler of the same release: the libraries clients load take its C++
# runtime (see pj_without_threads_runtime in Common.cmake).
set(PJ_MINGW_WIN32_THREADS_CXX i686-w64-mingw32-g++-win32)
# The binutils by name: the -posix suffix of the compilers hides their prefix from CMake.
set(CMAKE_NM i686-w64-mingw32-nm CACHE FILEPATH "")
set(CMAKE_OBJCOPY i686-w64-mingw32-objcopy CACHE FILEPATH "")
set(CMAKE_STRIP i686-w64-mingw32-strip CACHE FILEPATH "")
set(CMAKE_DLLTOOL i686-w64-mingw32-dlltool CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests' prefix is made for this architecture (tests/wine/prefix.sh).
set(PJ_WINEARCH win32)
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
