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

# The tests' login shells (bash -l) read no profile of the machine's user: a profile that
# prints, or rehashes a version manager's shims (pyenv races with itself when many shells start
# at once and complains on standard error), would change what the commands print.
set(LUMAPAD_TEST_HOME ${PROJECT_BINARY_DIR}/tests/home)
file(MAKE_DIRECTORY ${LUMAPAD_TEST_HOME})

set(LUMAPAD_TEST_ENVIRONMENT
    "QT_QPA_PLATFORM=offscreen"
    "HOME=${LUMAPAD_TEST_HOME}"
    "LC_ALL=C.UTF-8"
    # The desktop's language list, which would come before LC_ALL: a developer's own (an English
    # desktop) must not turn the suite's texts into English.
    "LANGUAGE="
    "LUMAPAD_SOURCE_DIR=${PROJECT_SOURCE_DIR}"
    "LUMAPAD_BINARY_DIR=${PROJECT_BINARY_DIR}"
    # QtTest's own watchdog (5 minutes a function) would cut a slow machine's run short; its
    # limit stays below CTest's, so that a hang shows where every thread waits.
    "QTEST_FUNCTION_TIMEOUT=${LUMAPAD_FUNCTION_GUARD}000")

# lumapad_add_test(<name> SOURCES ... [LIBS ...] [LABELS ...] [ENVIRONMENT ...]
#                  [RESOURCE_LOCK ...] [TIMEOUT seconds] [COMMAND_PREFIX ...] [ARGS ...])
# One QtTest executable registered with CTest. Every test gets the offscreen Qt platform and
# knows where the sources and the build are (tests read fixtures from there).
# Labels: unit, scenario, runner, qt, linux, e2e; "tsan" marks what the thread-sanitizer build
# runs; "root" marks tests that skip themselves without root.
function(lumapad_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT"
        "SOURCES;LIBS;LABELS;ENVIRONMENT;RESOURCE_LOCK;COMMAND_PREFIX;ARGS" ${ARGN})
    add_executable(${name} ${T_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fakes/TestLanguage.cpp)
    target_link_libraries(${name} PRIVATE Qt6::Test lumapad_fakes ${T_LIBS})
    add_dependencies(${name} lumapad_translations)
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

# lumapad_add_locale_runs(<name> ...): the texts these tests pin are the program's own, which
# every locale but an English one shows unchanged; each runs once more under a Chinese locale and
# under plain C (the suite's own is C.UTF-8), label "locale".
function(lumapad_add_locale_runs)
    foreach(name ${ARGN})
        if(NOT TARGET ${name})
            continue()
        endif()
        foreach(locale zh_TW.UTF-8 C)
            string(REGEX REPLACE "\\..*" "" suffix ${locale})
            add_test(NAME ${name}_${suffix} COMMAND ${name})
            set_tests_properties(${name}_${suffix} PROPERTIES LABELS locale
                TIMEOUT ${LUMAPAD_HANG_GUARD}
                ENVIRONMENT "${LUMAPAD_TEST_ENVIRONMENT};LC_ALL=${locale}")
        endforeach()
    endforeach()
endfunction()

# lumapad_add_scenario(<name>): a delegate scenario, run twice: with the serial queues on the
# test's thread (deterministic order, label "scenario"), and on real threads (also "tsan", which
# the thread-sanitizer build runs).
function(lumapad_add_scenario name)
    lumapad_add_test(${name} SOURCES ${name}.cpp LIBS lumapad_scenario ${ARGN} LABELS scenario)
    add_test(NAME ${name}_threads COMMAND ${name})
    set_tests_properties(${name}_threads PROPERTIES LABELS "scenario;tsan"
        TIMEOUT ${LUMAPAD_HANG_GUARD}
        ENVIRONMENT "${LUMAPAD_TEST_ENVIRONMENT};LUMAPAD_SCENARIO_THREADS=1")
endfunction()

# lumapad_add_fuzzer(<name>): libFuzzer target fuzz_<name>.cpp with <name>.dict and its seeds in
# corpus/<name>, built only in the clang configuration (-DLUMAPAD_FUZZ=ON), where the core is
# compiled with coverage, address and undefined-behaviour checks. scripts/fuzz.sh runs them for
# long; CTest runs each briefly over its seeds (label "fuzz").
function(lumapad_add_fuzzer name)
    if(NOT LUMAPAD_FUZZ)
        return()
    endif()
    add_executable(fuzz_${name} fuzz_${name}.cpp)
    target_link_libraries(fuzz_${name} PRIVATE lumapad_fuzz_support)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_target_properties(fuzz_${name} PROPERTIES AUTOMOC OFF)
    add_dependencies(lumapad_fuzzers fuzz_${name})

    # New inputs go to a scratch folder in the build; the seeds in the tree are only read.
    set(scratch ${CMAKE_CURRENT_BINARY_DIR}/ctest-corpus/${name})
    file(MAKE_DIRECTORY ${scratch} ${CMAKE_CURRENT_BINARY_DIR}/ctest-artifacts)
    add_test(NAME fuzz_${name}
        COMMAND fuzz_${name} -max_total_time=15 -runs=2000000 -print_final_stats=1
                -dict=${CMAKE_CURRENT_SOURCE_DIR}/${name}.dict
                -artifact_prefix=${CMAKE_CURRENT_BINARY_DIR}/ctest-artifacts/${name}-
                ${scratch} ${CMAKE_CURRENT_SOURCE_DIR}/corpus/${name})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT ${LUMAPAD_HANG_GUARD}
        ENVIRONMENT "LC_ALL=C.UTF-8")
endfunction()

# Tests that start the program, or run the stop script, or bind 127.0.0.1:8765 go through the
# private-namespace wrapper: the stop script's pkill and lsof then see only the test's own
# processes, and the port is the test's own. Where the namespaces cannot be made, the wrapper
# runs the test directly and the resource lock keeps them apart.
set(LUMAPAD_IN_PRIVATE_NAMESPACE ${PROJECT_SOURCE_DIR}/tests/fixtures/in-private-namespace.sh)

# lumapad_add_desktop_test(<name> <script> LABELS ... [ARGS ...] [TIMEOUT seconds]): a Python
# test of the built program on a desktop (tests/e2e/desktop.py), with Debian's interpreter (it has
# the dbus, gi and pyatspi modules). desktop.py exits with 77 when a tool of the desktop is
# missing, which CTest reports as a skip.
function(lumapad_add_desktop_test name script)
    cmake_parse_arguments(T "" "TIMEOUT" "LABELS;ARGS;ENVIRONMENT" ${ARGN})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT ${LUMAPAD_HANG_GUARD})
    endif()
    add_test(NAME ${name}
        COMMAND ${LUMAPAD_IN_PRIVATE_NAMESPACE} /usr/bin/python3 ${script} ${T_ARGS})
    set_tests_properties(${name} PROPERTIES
        LABELS "${T_LABELS}"
        TIMEOUT ${T_TIMEOUT}
        RESOURCE_LOCK "${LUMAPAD_PORT_LOCK}"
        SKIP_RETURN_CODE 77
        ENVIRONMENT "LC_ALL=C.UTF-8;LANGUAGE=;PYTHONDONTWRITEBYTECODE=1;LUMAPAD_SOURCE_DIR=${PROJECT_SOURCE_DIR};LUMAPAD_PROGRAM=$<TARGET_FILE:LumapadMenuClient>;${T_ENVIRONMENT}")
endfunction()
