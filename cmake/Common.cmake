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
# libgcc, which synchronise through Windows itself. The two models' runtimes share one ABI; only
# their threading support differs, so these objects also link into the -posix test programs.
# Elsewhere this does nothing.
function(pj_without_threads_runtime)
  if(NOT WIN32)
    return()
  endif()
  if(NOT PJ_MINGW_WIN32_RUNTIME_DIR)
    execute_process(COMMAND ${PJ_MINGW_WIN32_THREADS_CXX} -print-libgcc-file-name
      OUTPUT_VARIABLE libgcc OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0 OR NOT EXISTS "${libgcc}")
      message(FATAL_ERROR "pj_without_threads_runtime: ${PJ_MINGW_WIN32_THREADS_CXX} is needed (package g++-mingw-w64-i686-win32)")
    endif()
    get_filename_component(dir "${libgcc}" DIRECTORY)
    set(PJ_MINGW_WIN32_RUNTIME_DIR "${dir}" CACHE INTERNAL "The win32 thread model's C++ runtime")
  endif()
  set(dir ${PJ_MINGW_WIN32_RUNTIME_DIR})
  foreach(target ${ARGN})
    target_compile_options(${target} PRIVATE
      $<$<COMPILE_LANGUAGE:CXX>:-nostdinc++>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++/i686-w64-mingw32>
      $<$<COMPILE_LANGUAGE:CXX>:-isystem${dir}/include/c++/backward>)
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      # Searched before the -posix compiler's own folder.
      target_link_options(${target} PRIVATE -L${dir})
    endif()
  endforeach()
endfunction()
