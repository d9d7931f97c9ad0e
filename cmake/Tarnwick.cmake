# Shared helpers for the project's targets.

if(TARNWICK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARNWICK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

# Our own code builds warning-free; third-party headers come in as system includes.
function(tarnwick_defaults target)
  # -Wrestrict gives false alarms inside libstdc++ at -O3 with GCC 12. Under the
  # sanitizers GCC's flow warnings misfire inside libstdc++ too, so there the
  # warnings are shown but do not fail the build; the plain builds keep -Werror.
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)
  if(NOT TARNWICK_SANITIZE)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()

# tarnwick_test(NAME name SOURCES ... LIBS ... [LABELS ...])
# One GoogleTest program registered with CTest as one test; label "threads"
# marks suites that also run under ThreadSanitizer, "gui" those needing Qt widgets.
function(tarnwick_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  tarnwick_defaults(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${T_NAME} PRIVATE
    TARNWICK_FIXTURES="${PROJECT_SOURCE_DIR}/../shared/fixtures"
    TARNWICK_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    TARNWICK_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    LABELS "${T_LABELS}"
    TIMEOUT 600)
endfunction()

# Programs land in bin/ so that share/tarnwick sits beside them as in an installation.
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
