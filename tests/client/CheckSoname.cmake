# cmake -DOBJDUMP=... -DLIBRARY=... -DCLIENT=... -DVERSION=x.y.z -P CheckSoname.cmake
# The library file carries the whole version and the major one as its SONAME, and a client
# linked against it asks for that SONAME. The library carries no run path.
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
get_filename_component(file_name ${LIBRARY} NAME)
if(NOT file_name STREQUAL "libPJ_DidoRedoDave.so.${VERSION}")
  message(FATAL_ERROR "the library file is ${file_name}, not libPJ_DidoRedoDave.so.${VERSION}")
endif()
foreach(object ${LIBRARY} ${CLIENT})
  execute_process(COMMAND ${OBJDUMP} -p ${object} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -p ${object} failed")
  endif()
  if(object STREQUAL LIBRARY)
    # No run path: an empty entry in one means the current directory to the loader, and the
    # library finds what it names without a folder by its own search.
    if(headers MATCHES "(RUNPATH|RPATH) +[^\n]*\n")
      message(FATAL_ERROR "${object} carries a run path: ${CMAKE_MATCH_0}")
    endif()
    set(tag SONAME)
  else()
    set(tag NEEDED)
  endif()
  if(NOT headers MATCHES "${tag} +libPJ_DidoRedoDave\\.so\\.${major}\n")
    message(FATAL_ERROR "${object}: no ${tag} libPJ_DidoRedoDave.so.${major} in\n${headers}")
  endif()
endforeach()
message(STATUS "SONAME libPJ_DidoRedoDave.so.${major}, file ${file_name}")
