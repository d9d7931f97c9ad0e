# Shared helpers for the project's targets.

# The fuzz build instruments all our code for coverage and ASan + UBSan, so
# that libFuzzer sees the edges of the parsers and not only of the harness;
# the fuzzer's own main is linked into the fuzz targets alone (fuzz/).
if(TARNWICK_FUZZ)
  if(TARNWICK_SANITIZE)
    message(FATAL_ERROR "TARNWICK_FUZZ brings its own sanitizers: leave TARNWICK_SANITIZE empty")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARNWICK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARNWICK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Our own code builds warning-free in the developer presets and CI
# (TARNWICK_WERROR); a user's or a packager's plain build never fails on a
# warning. Third-party headers come in as system includes.
function(tarnwick_defaults target)
  # -Wrestrict gives false alarms inside libstdc++ at -O3 with GCC 12. Under the
  # sanitizers GCC's flow warnings misfire inside libstdc++ too, so there the
  # warnings are shown but do not fail the build.
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(TARNWICK_WERROR AND NOT TARNWICK_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# tarnwick_test(NAME name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT seconds])
# One GoogleTest program registered with CTest as one test; label "threads"
# marks suites that also run under ThreadSanitizer, "gui" those needing Qt
# widgets (run under offscreen and again under Xvfb). A unit suite has a
# minute; the few that really take longer say so.
function(tarnwick_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 60)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  tarnwick_defaults(${T_NAME})
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TARNWICK_FIXTURES="${PROJECT_SOURCE_DIR}/tests/data"
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    LABELS "${T_LABELS}"
    TIMEOUT ${T_TIMEOUT})
  if("gui" IN_LIST T_LABELS)
    tarnwick_xvfb_test(${T_NAME} ${T_TIMEOUT} "${T_LABELS}")
  endif()
  if("threads" IN_LIST T_LABELS)
    set_property(GLOBAL APPEND PROPERTY TARNWICK_THREAD_SUITES ${T_NAME})
  endif()
endfunction()

# The same widget suite again on a real X server (Xvfb), so that a difference
# between the offscreen and the xcb platform shows up as a failure. Label
# "xvfb"; each run has a server of its own (tests/support/on-xvfb.sh), so
# the suites run side by side.
find_program(TARNWICK_XVFB Xvfb)
function(tarnwick_xvfb_test target timeout labels)
  if(NOT TARNWICK_XVFB)
    return()
  endif()
  list(REMOVE_ITEM labels threads)
  list(APPEND labels xvfb)
  add_test(NAME ${target}_xvfb
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/support/on-xvfb.sh $<TARGET_FILE:${target}> ${ARGN})
  set_tests_properties(${target}_xvfb PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=xcb"
    LABELS "${labels}"
    TIMEOUT ${timeout})
endfunction()

# Programs land in bin/ so that share/tarnwick sits beside them as in an installation.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
