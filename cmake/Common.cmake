# Options shared by every target of the project.

# Byte texts stay bytes: sources are UTF-8, narrow literals become the GBK byte strings the
# target systems expect (traces, provider names, platform names).
# clang knows no execution character set but UTF-8: the fuzzing build (clang only) keeps the
# literals as written, which changes which bytes the texts hold but none of the code reading them.
if(PJ_FUZZ)
  add_compile_options(-finput-charset=UTF-8)
else()
  add_compile_options(-finput-charset=UTF-8 -fexec-charset=GBK)
endif()
add_compile_options(-Wall -Wextra)
# A CI build (CI set in the environment, as scripts/test.sh sets it) fails on any warning.
if(DEFINED ENV{CI})
  set(pj_werror_default ON)
else()
  set(pj_werror_default OFF)
endif()
option(PJ_WERROR "Treat compiler warnings as errors" ${pj_werror_default})
if(PJ_WERROR)
  add_compile_options(-Werror)
endif()

if(WIN32)
  # The DLL, the drivers and the test programs need nothing but system DLLs.
  add_compile_definitions(WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  add_link_options(-static -static-libgcc -static-libstdc++)
endif()

if(PJ_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

if(PJ_FUZZ)
  # Every object of the fuzzing build carries the coverage the fuzzer steers by and the
  # sanitizers that make a fault visible; the targets link the fuzzer itself.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Run-time loaded libraries carry the platform's naming: X.dll, or libX.so.
if(WIN32)
  set(PJ_LIBRARY_PREFIX "")
else()
  set(PJ_LIBRARY_PREFIX "lib")
endif()

# pj_without_debug_information(<targets...>)
# Test programs and soft drivers of the Windows builds are linked without their debug
# information: the tests run them under Wine, which reads none of it, and a soft driver is copied
# into the folder of every test that installs one (20 MB a copy with it, 3 MB without). Natively
# valgrind and the sanitizers name source lines from it, so there it stays.
function(pj_without_debug_information)
  if(WIN32)
    foreach(target ${ARGN})
      target_link_options(${target} PRIVATE -Wl,--strip-debug)
    endforeach()
  endif()
endfunction()

# pj_add_shared_module(<target> <output-stem> <sources...>): a run-time loaded library named
# <stem>.dll on Windows and lib<stem>.so elsewhere, with no symbol exported by default.
function(pj_add_shared_module target stem)
  add_library(${target} SHARED ${ARGN})
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${stem}
    PREFIX "${PJ_LIBRARY_PREFIX}"
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    # stdcall entry points keep their plain names in the export table.
    target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,--kill-at)
  endif()
endfunction()

# pj_without_threads_runtime(<targets...>)
# The libraries a client loads and unloads at will (the product, the companions, the soft drivers)
# must not bring the POSIX-threads runtime of the -posix compilers: statically linked, it adopts
# the loading thread at attach and leaks an event, a thread handle and memory at every load and
# unload. Their code is compiled against the win32 thread model's C++ headers (so std::mutex,
# std::thread and the like do not compile there) and linked with that model's libstdc++ and
# libgcc, which synchronise through Windows itself. Code built so must never be linked into a
# -posix program (the two runtimes' classes differ inside): a static library that both need has
# a twin for the DLLs (pj_add_threadless_twin). Elsewhere this does nothing.
function(pj_without_threads_runtime)
  if(NOT WIN32)
    return()
  endif()
  if(NOT PJ_MINGW_WIN32_RUNTIME_DIR OR NOT PJ_MINGW_TRIPLET)
    execute_process(COMMAND ${PJ_MINGW_WIN32_THREADS_CXX} -print-libgcc-file-name
      OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${libgcc}")
      message(FATAL_ERROR "pj_without_threads_runtime: ${PJ_MINGW_WIN32_THREADS_CXX} is needed (package g++-mingw-w64-i686-win32 or g++-mingw-w64-x86-64-win32)")
    endif()
    get_filename_component(dir "${libgcc}" DIRECTORY)
    set(PJ_MINGW_WIN32_RUNTIME_DIR "${dir}" CACHE INTERNAL "The win32 thread model's C++ runtime")
    # The target's own folder of the C++ headers (i686-w64-mingw32, x86_64-w64-mingw32).
    execute_process(COMMAND ${PJ_MINGW_WIN32_THREADS_CXX} -dumpmachine
      OUTPUT_VARIABLE triplet OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT IS_DIRECTORY "${dir}/include/c++/${triplet}")
      message(FATAL_ERROR "pj_without_threads_runtime: no C++ headers for '${triplet}' in ${dir}")
    endif()
    set(PJ_MINGW_TRIPLET "${triplet}" CACHE INTERNAL "The MinGW target of the win32 thread model's runtime")
  endif()
  set(dir ${PJ_MINGW_WIN32_RUNTIME_DIR})
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++/${PJ_MINGW_TRIPLET}>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++/backward>)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      # Searched before the -posix compiler's own folder.
      target_link_options(${target} PRIVATE -L${dir})
    endif()
  endforeach()
endfunction()

# pj_add_threadless_twin(<static library>)
# In the Windows build, <library>_threadless: the same sources, settings and usage requirements,
# built by pj_without_threads_runtime, and linking the twins of the libraries the original links
# where they exist. Call it in the original's own directory (source file properties are kept).
# pj_threadless(<var> <library>) names the one a client-loaded DLL links: the twin where there is
# one, else the library itself.
function(pj_add_threadless_twin name)
  if(NOT WIN32)
    return()
  endif()
  set(twin ${name}_threadless)
  get_target_property(sources ${name} SOURCES)
  get_target_property(dir ${name} SOURCE_DIR)
  set(files "")
  foreach(source ${sources})
    if(IS_ABSOLUTE "${source}" OR source MATCHES "^\\$<")
      list(APPEND files "${source}")
    else()
      list(APPEND files "${dir}/${source}")
    endif()
  endforeach()
  add_library(${twin} STATIC ${files})
  foreach(property INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES INTERFACE_SYSTEM_INCLUDE_DIRECTORIES
                   COMPILE_DEFINITIONS INTERFACE_COMPILE_DEFINITIONS COMPILE_OPTIONS INTERFACE_COMPILE_OPTIONS
                   CXX_VISIBILITY_PRESET C_VISIBILITY_PRESET VISIBILITY_INLINES_HIDDEN)
    get_target_property(value ${name} ${property})
    if(value)
      set_property(TARGET ${twin} PROPERTY ${property} "${value}")
    endif()
  endforeach()
  get_target_property(links ${name} LINK_LIBRARIES)
  if(links)
    foreach(link ${links})
      if(TARGET ${link}_threadless)
        set(link ${link}_threadless)
      endif()
      target_link_libraries(${twin} PUBLIC ${link})
    endforeach()
  endif()
  pj_without_threads_runtime(${twin})
endfunction()

function(pj_threadless var name)
  if(TARGET ${name}_threadless)
    set(${var} ${name}_threadless PARENT_SCOPE)
  else()
    set(${var} ${name} PARENT_SCOPE)
  endif()
endfunction()

# pj_release_static_runtime(<shared libraries...>)
# A DLL loaded and freed at will gives back at unload what its statically linked runtime keeps
# (src/platform/win32/StaticRuntime.cpp): the image's CreateSemaphoreW, CloseHandle, TlsAlloc and
# TlsFree go through functions that note what is outstanding, and the DLL's entry point calls
# ReleaseStaticRuntime.
# Elsewhere this does nothing.
function(pj_release_static_runtime)
  if(NOT WIN32)
    return()
  endif()
  # The import slots' link names: decorated stdcall on x86, plain on x64 (one convention there).
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(slots __imp_CreateSemaphoreW __imp_CloseHandle __imp_TlsAlloc __imp_TlsFree)
  else()
    set(slots _imp__CreateSemaphoreW@16 _imp__CloseHandle@4 _imp__TlsAlloc@0 _imp__TlsFree@4)
  endif()
  set(wraps "")
  foreach(slot ${slots})
    list(APPEND wraps -Wl,--wrap=${slot})
  endforeach()
  foreach(target ${ARGN})
    target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/platform/win32/StaticRuntime.cpp)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
    target_link_options(${target} PRIVATE ${wraps})
  endforeach()
endfunction()
