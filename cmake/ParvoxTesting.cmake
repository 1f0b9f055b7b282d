# parvox_add_test_folder(<name> SOURCES <files...> LIBRARIES <targets...> CLASSES <test classes...>
#                        [DATA_FOLDER PER_CLASS|SHARED])
#
# Builds one QtTest executable for a library folder and registers each of its
# test classes with CTest as "<name>.<Class>", so classes run (and fail) apart.
#
# DATA_FOLDER: the engine takes its data folder from XDG_DATA_HOME before
# main() runs, before the test runner isolates the environment, so it is set
# per test to a folder in the build tree: "xdg-data-<Class>" for PER_CLASS,
# one "xdg-data" for SHARED.
function(parvox_add_test_folder name)
  cmake_parse_arguments(ARG "" "DATA_FOLDER" "SOURCES;LIBRARIES;CLASSES" ${ARGN})
  if(NOT ARG_CLASSES)
    message(FATAL_ERROR "parvox_add_test_folder(${name}): no test class listed")
  endif()
  if(ARG_DATA_FOLDER AND NOT ARG_DATA_FOLDER MATCHES "^(PER_CLASS|SHARED)$")
    message(FATAL_ERROR "parvox_add_test_folder(${name}): DATA_FOLDER is PER_CLASS or SHARED")
  endif()
  set(exe tst_${name})
  add_executable(${exe} ${ARG_SOURCES})
  target_link_libraries(${exe} PRIVATE parvox_testsupport ${ARG_LIBRARIES} Qt5::Test)
  foreach(class IN LISTS ARG_CLASSES)
    set(environment ${PARVOX_TEST_ENVIRONMENT})
    if(ARG_DATA_FOLDER STREQUAL "PER_CLASS")
      list(APPEND environment "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-data-${class}")
    elseif(ARG_DATA_FOLDER STREQUAL "SHARED")
      list(APPEND environment "XDG_DATA_HOME=${CMAKE_CURRENT_BINARY_DIR}/xdg-data")
    endif()
    add_test(NAME ${name}.${class} COMMAND ${exe} ${class})
    set_tests_properties(${name}.${class} PROPERTIES
      ENVIRONMENT "${environment}"
      TIMEOUT 300)
  endforeach()
endfunction()
