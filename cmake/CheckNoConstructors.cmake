# cmake -DOBJDUMP=<objdump> -DARCHIVE=<archive> -P CheckNoConstructors.cmake
# Fails when a member of the archive still carries a .ctors section.
execute_process(COMMAND ${OBJDUMP} -h ${ARCHIVE} OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot read ${ARCHIVE}")
endif()
if(headers MATCHES "\\.ctors")
  message(FATAL_ERROR "${ARCHIVE} still has a load-time constructor")
endif()
if(NOT headers MATCHES "\\.text")
  message(FATAL_ERROR "${ARCHIVE} has no code at all")
endif()
message(STATUS "${ARCHIVE}: no constructors")
