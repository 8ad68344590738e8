# Run by CTest: install into a scratch prefix, then configure, build and run
# the consumer project against that prefix only.
file(REMOVE_RECURSE "${ZORV_SCRATCH}")
set(prefix "${ZORV_SCRATCH}/prefix")

execute_process(COMMAND ${CMAKE_COMMAND} --install "${ZORV_BUILD_DIR}" --prefix "${prefix}"
    RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S "${ZORV_CONSUMER_SOURCE}" -B "${ZORV_SCRATCH}/build"
        -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release
    RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "configuring the consumer failed: ${rc}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build "${ZORV_SCRATCH}/build" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "building the consumer failed: ${rc}")
endif()

# The consumer must run from the installed libraries, not the build tree.
execute_process(COMMAND "${ZORV_SCRATCH}/build/consumer"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message(STATUS "consumer stdout: ${out}")
message(STATUS "consumer stderr: ${err}")
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the consumer failed: ${rc}")
endif()
if(NOT out MATCHES "consumer ok")
    message(FATAL_ERROR "the consumer did not report success")
endif()
