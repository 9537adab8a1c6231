# Building soft drivers: run-time loaded libraries that export a vendor's entries beside the
# SoftKey_ control interface, in variants that leave chosen vendor entries out.

# softkey_driver_objects(<target> <sources...>)
# The object library of one driver's code, compiled once and linked into every variant: symbols
# hidden unless marked SOFTKEY_EXPORT, and SOFTKEY_EXPORT itself as the platform wants it.
function(softkey_driver_objects target)
  add_library(${target} OBJECT ${ARGN})
  set_target_properties(${target} PROPERTIES
    C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/softkey ${PROJECT_SOURCE_DIR}/src)
  pj_threadless(store softkey_store)
  target_link_libraries(${target} PRIVATE ${store})
  pj_without_threads_runtime(${target})
  if(WIN32)
    # The .def file of each variant decides what is exported.
    target_compile_definitions(${target} PRIVATE SOFTKEY_EXPORT=)
  else()
    target_compile_definitions(${target} PRIVATE
      "SOFTKEY_EXPORT=__attribute__((visibility(\"default\")))")
  endif()
endfunction()

# softkey_add_driver(<target> <stem> OBJECTS <object libraries...> ENTRIES <vendor names...>
#                    [EXCLUDE <vendor names...>])
# A driver named <stem>.dll / lib<stem>.so built from the object libraries (the shared control
# code is always added) whose export table holds the ENTRIES less those after EXCLUDE, and the
# control interface.
function(softkey_add_driver target stem)
  cmake_parse_arguments(V "" "" "OBJECTS;ENTRIES;EXCLUDE" ${ARGN})
  set(exports ${V_ENTRIES})
  foreach(name ${V_EXCLUDE})
    if(NOT name IN_LIST exports)
      message(FATAL_ERROR "softkey_add_driver(${target}): ${name} is not an entry of the driver")
    endif()
    list(REMOVE_ITEM exports ${name})
  endforeach()
  list(APPEND exports ${SOFTKEY_CONTROL_EXPORTS})

  set(objects "")
  foreach(lib ${V_OBJECTS} softkey_control_objects)
    list(APPEND objects $<TARGET_OBJECTS:${lib}>)
  endforeach()
  pj_add_shared_module(${target} ${stem} ${objects})
  pj_threadless(store softkey_store)
  target_link_libraries(${target} PRIVATE ${store})
  # A product loads and frees its drivers like any vendor's: nothing of them may stay behind.
  pj_without_threads_runtime(${target})
  pj_release_static_runtime(${target})
  pj_without_debug_information(${target})
  # Loaded by path like a vendor driver: no soname, so copies under other names load side by side.
  set_target_properties(${target} PROPERTIES NO_SONAME ON)
  pj_version_info(${target} "PJ_DidoRedoDave software test key: ${stem} (no real key behind it)")

  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_exports)
  if(WIN32)
    set(text "LIBRARY ${stem}.dll\nEXPORTS\n")
    foreach(name ${exports})
      string(APPEND text "  ${name}\n")
    endforeach()
    file(WRITE ${dir}/${stem}.def.in "${text}")
    configure_file(${dir}/${stem}.def.in ${dir}/${stem}.def COPYONLY)
    target_sources(${target} PRIVATE ${dir}/${stem}.def)
    # Keep libgcrypt's and libstdc++'s own symbols out of the export table.
    target_link_options(${target} PRIVATE -Wl,--exclude-all-symbols)
  else()
    set(text "{\n  global:\n")
    foreach(name ${exports})
      string(APPEND text "    ${name};\n")
    endforeach()
    string(APPEND text "  local: *;\n};\n")
    file(WRITE ${dir}/${stem}.map.in "${text}")
    configure_file(${dir}/${stem}.map.in ${dir}/${stem}.map COPYONLY)
    target_link_options(${target} PRIVATE -Wl,--version-script=${dir}/${stem}.map)
    set_target_properties(${target} PROPERTIES LINK_DEPENDS ${dir}/${stem}.map)
    # Never unmapped by dlclose: the driver's state stays valid (and reachable for the leak
    # checker) however often a product loads and unloads it; SoftKey_Reset gives a fresh start.
    target_link_options(${target} PRIVATE -Wl,-z,nodelete)
  endif()
endfunction()
