find_package(Qt6 REQUIRED COMPONENTS Test)

# Tests that bind 127.0.0.1:8765 or run the stop script (which kills by process pattern and by
# port) run through tests/fixtures/in-private-namespace.sh. As root, with namespaces at hand,
# each gets a PID and network namespace of its own, so they may run side by side; elsewhere
# they share the host's port and processes, and this lock runs them one at a time.
execute_process(COMMAND id -u OUTPUT_VARIABLE LUMAPAD_TEST_UID OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND unshare --pid --fork --mount-proc --net true
    RESULT_VARIABLE LUMAPAD_UNSHARE_RESULT OUTPUT_QUIET ERROR_QUIET)
if(LUMAPAD_TEST_UID STREQUAL "0" AND LUMAPAD_UNSHARE_RESULT EQUAL 0)
    set(LUMAPAD_PORT_LOCK "")
else()
    set(LUMAPAD_PORT_LOCK port8765)
endif()

set(LUMAPAD_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "LC_ALL=C.UTF-8"
    "LUMAPAD_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "LUMAPAD_BINARY_DIR=${PROJECT_BINARY_DIR}"
    # QtTest's own watchdog (5 minutes a function) would cut a slow machine's run short.
    "QTEST_FUNCTION_TIMEOUT=${LUMAPAD_HANG_GUARD}000")

# lumapad_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...]
#                  [RESOURCE_LOCK ...] [TIMEOUT seconds] [COMMAND_PREFIX ...] [ARGS ...])
# One QtTest executable registered with CTest. Every test gets the offscreen Qt platform and
# knows where the sources and the build are (tests read fixtures from there).
# Labels: unit, scenario, runner, qt, linux, e2e; "tsan" marks what the thread-sanitizer build
# runs; "root" marks tests that skip themselves without root.
function(lumapad_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT"
        "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK;COMMAND_PREFIX;ARGS" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE Qt6::Test lumapad_fakes ${T_LIBS})
    target_compile_definitions(${name} PRIVATE
        LUMAPAD_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
        LUMAPAD_BINARY_DIR="${PROJECT_BINARY_DIR}")
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    add_test(NAME ${name} COMMAND ${T_COMMAND_PREFIX} $<TARGET_FILE:${name}> ${T_ARGS})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT ${LUMAPAD_HANG_GUARD})
    endif()
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "${LUMAPAD_TEST_ENVIRONMENT};${T_ENVIRONMENT}")
    if(T_RESOURCE_LOCK)
        set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${T_RESOURCE_LOCK}")
    endif()
endfunction()
