# pj_version_info(<target> <description>)
# In the Windows build, gives the target's DLL or EXE the version resource of cmake/VersionInfo.rc.in:
# the project's version, product and company name, copyright, the file's own name and what it
# is. The resource is compiled apart (windres), so the C and C++ options never reach it.
# Elsewhere this does nothing.
function(pj_version_info target description)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(PJ_RC_FILETYPE VFT_APP)
  else()
    set(PJ_RC_FILETYPE VFT_DLL)
  endif()
  set(PJ_RC_DESCRIPTION "${description}")
  set(PJ_RC_FILE_NAME "$<TARGET_FILE_NAME:${target}>")
  set(PJ_RC_INTERNAL_NAME "$<TARGET_FILE_BASE_NAME:${target}>")
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}.version)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/VersionInfo.rc.in ${dir}/VersionInfo.rc.in @ONLY)
  file(GENERATE OUTPUT ${dir}/VersionInfo.rc INPUT ${dir}/VersionInfo.rc.in)
  add_custom_command(OUTPUT ${dir}/VersionInfo.rc.obj
    COMMAND ${CMAKE_RC_COMPILER} -O coff -i ${dir}/VersionInfo.rc -o ${dir}/VersionInfo.rc.obj
    DEPENDS ${dir}/VersionInfo.rc
    COMMENT "Version resource of ${target}")
  set_source_files_properties(${dir}/VersionInfo.rc.obj PROPERTIES EXTERNAL_OBJECT ON GENERATED ON)
  target_sources(${target} PRIVATE ${dir}/VersionInfo.rc.obj)
endfunction()
