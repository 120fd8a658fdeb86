# norvane_add_test(NAME SOURCES... [LIBS ...]): one QtTest executable registered with ctest.
# Tests run with a private user files directory and the offscreen platform.
function(norvane_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE norvane_core norvane_testfakes Qt6::Test norvane_flags ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE NORVANE_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1"
    TIMEOUT 300)
endfunction()
