# parvox_add_test_folder(<name> SOURCES <files...> LIBRARIES <targets...> CLASSES <test classes...>)
#
# Builds one QtTest executable for a library folder and registers each of its
# test classes with CTest as "<name>.<Class>", so classes run (and fail) apart.
function(parvox_add_test_folder name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES;CLASSES" ${ARGN})
  if(NOT ARG_CLASSES)
    message(FATAL_ERROR "parvox_add_test_folder(${name}): no test class listed")
  endif()
  set(exe tst_${name})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE parvox_testsupport ${ARG_LIBRARIES} Qt5::Test)
  foreach(class IN LISTS ARG_CLASSES)
    add_test(NAME ${name}.${class} COMMAND ${exe} ${class})
    set_tests_properties(${name}.${class} PROPERTIES
      ENVIRONMENT "${PARVOX_TEST_ENVIRONMENT}"
      TIMEOUT 300)
  endforeach()
endfunction()
