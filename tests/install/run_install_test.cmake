# Run by CTest: install into a scratch directory and move the installation
# elsewhere, so that only run paths relative to the binaries can work. Then,
# with LD_LIBRARY_PATH unset: every installed binary resolves the framework's
# libraries inside the moved prefix, the installed zorvlogdemo runs, and a
# consumer project built against the prefix with find_package(ZORV) runs.
#
# Inputs: ZORV_BUILD_DIR, ZORV_CONSUMER_SOURCE, ZORV_SCRATCH, ZORV_CXX_COMPILER,
# ZORV_CONSUMER_CXX_FLAGS and ZORV_CONSUMER_LINK_FLAGS (the build's sanitizer
# flags, which the consumer needs as well).
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${ZORV_SCRATCH}")
set(installed "${ZORV_SCRATCH}/installed")
set(prefix "${ZORV_SCRATCH}/prefix")
set(run_clean ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH)

execute_process(COMMAND ${CMAKE_COMMAND} --install "${ZORV_BUILD_DIR}" --prefix "${installed}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
file(RENAME "${installed}" "${prefix}")

# Every framework library that a binary needs must come from the prefix, never
# from the build tree or the system.
file(GLOB framework_libraries RELATIVE "${prefix}/lib" "${prefix}/lib/*.so.*")
function(check_framework_libraries binary)
    execute_process(COMMAND ${run_clean} ldd "${binary}"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0 OR out MATCHES "not found")
        message(FATAL_ERROR "ldd ${binary}:\n${out}${err}")
    endif()
    string(REPLACE "\n" ";" ldd_lines "${out}")
    foreach(line IN LISTS ldd_lines)
        if(line MATCHES "^[ \t]*([^ \t]+) => ([^ \t]+)")
            set(needed "${CMAKE_MATCH_1}")
            file(REAL_PATH "${CMAKE_MATCH_2}" found)
            file(REAL_PATH "${prefix}/lib/${needed}" expected)
            if(needed IN_LIST framework_libraries AND NOT found STREQUAL expected)
                message(FATAL_ERROR "${binary} loads ${needed} from ${found}, not from ${prefix}/lib")
            endif()
        endif()
    endforeach()
endfunction()

file(GLOB binaries "${prefix}/bin/*" "${prefix}/lib/*.so.*.*.*")
if(NOT binaries)
    message(FATAL_ERROR "nothing was installed into ${prefix}")
endif()
foreach(binary IN LISTS binaries)
    check_framework_libraries("${binary}")
endforeach()

# The installed demo program, in an empty working directory: the built-in
# console configuration.
file(MAKE_DIRECTORY "${ZORV_SCRATCH}/demo")
execute_process(COMMAND ${run_clean} "${prefix}/bin/zorvlogdemo" WORKING_DIRECTORY "${ZORV_SCRATCH}/demo"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0 OR NOT out MATCHES "FATAL Gui.MOX \\|#\\| Gui.MOX - FATAL"
        OR NOT err MATCHES "Using default logging to stdout")
    message(FATAL_ERROR "the installed zorvlogdemo failed (${rc}):\n${out}${err}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${ZORV_CONSUMER_SOURCE}" -B "${ZORV_SCRATCH}/build"
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
        "-DCMAKE_CXX_COMPILER=${ZORV_CXX_COMPILER}"
        "-DCMAKE_CXX_FLAGS=${ZORV_CONSUMER_CXX_FLAGS}"
        "-DCMAKE_EXE_LINKER_FLAGS=${ZORV_CONSUMER_LINK_FLAGS}"
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${ZORV_SCRATCH}/build" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()

check_framework_libraries("${ZORV_SCRATCH}/build/consumer")
execute_process(COMMAND ${run_clean} "${ZORV_SCRATCH}/build/consumer"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "consumer stdout: ${out}")
message(STATUS "consumer stderr: ${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer failed: ${rc}")
endif()
if(NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "the consumer did not report success")
endif()
