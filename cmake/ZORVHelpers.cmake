# Run paths of installed binaries: relative to the binary itself, so programs
# and libraries find the framework's own libraries in whatever prefix they are
# installed to (cmake --install --prefix may differ from the configured one).
# A prefix whose library directory the loader searches anyway gets none, as
# distributions want. The build tree keeps CMake's absolute build run paths.
if(CMAKE_INSTALL_FULL_LIBDIR IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
    set(ZORV_LIBRARY_INSTALL_RPATH "")
    set(ZORV_PROGRAM_INSTALL_RPATH "")
else()
    file(RELATIVE_PATH zorv_bin_to_lib "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}")
    set(ZORV_LIBRARY_INSTALL_RPATH "$ORIGIN")
    set(ZORV_PROGRAM_INSTALL_RPATH "$ORIGIN/${zorv_bin_to_lib}")
endif()

# zorv_add_library(<target> SHARED|STATIC
#     SOURCES <files...>
#     [HEADERS <public headers installed flat into include/zorv>]
#     [LINK_PUBLIC <libs...>] [LINK_PRIVATE <libs...>]
#     [EXPORT_BASE <macro prefix>])
# Creates the library, its alias ZORV::<target>, an export header
# <lower-case target>_export.h with <EXPORT_BASE>_EXPORT (default: upper-case
# target name), hidden visibility, version numbers and install rules.
function(zorv_add_library target type)
    cmake_parse_arguments(ARG "" "EXPORT_BASE" "SOURCES;HEADERS;LINK_PUBLIC;LINK_PRIVATE" ${ARGN})
    add_library(${target} ${type} ${ARG_SOURCES} ${ARG_HEADERS})
    add_library(ZORV::${target} ALIAS ${target})
    if(NOT ARG_EXPORT_BASE)
        string(TOUPPER "${target}" ARG_EXPORT_BASE)
    endif()
    string(TOLOWER "${target}" lower)
    set(export_header "${ZORV_GENERATED_INCLUDE_DIR}/${lower}_export.h")
    generate_export_header(${target} BASE_NAME ${ARG_EXPORT_BASE} EXPORT_FILE_NAME "${export_header}")
    if(type STREQUAL "STATIC")
        target_compile_definitions(${target} PUBLIC ${ARG_EXPORT_BASE}_STATIC_DEFINE)
    endif()
    set_target_properties(${target} PROPERTIES
        VERSION ${PROJECT_VERSION}
        SOVERSION ${PROJECT_VERSION_MAJOR}
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        INSTALL_RPATH "${ZORV_LIBRARY_INSTALL_RPATH}"
        EXPORT_NAME ${target})
    target_include_directories(${target} PUBLIC
        "$<BUILD_INTERFACE:${CMAKE_CURRENT_SOURCE_DIR}>"
        "$<BUILD_INTERFACE:${ZORV_GENERATED_INCLUDE_DIR}>"
        "$<INSTALL_INTERFACE:${ZORV_INCLUDE_INSTALL_DIR}>")
    target_link_libraries(${target} PUBLIC ${ARG_LINK_PUBLIC} PRIVATE ${ARG_LINK_PRIVATE})
    install(TARGETS ${target} EXPORT ZORVTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${ARG_HEADERS} "${export_header}" DESTINATION ${ZORV_INCLUDE_INSTALL_DIR})
endfunction()

# zorv_add_program(<target> SOURCES <files...> [LINK <libs...>] [NO_INSTALL])
function(zorv_add_program target)
    cmake_parse_arguments(ARG "NO_INSTALL" "" "SOURCES;LINK" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
    set_target_properties(${target} PROPERTIES INSTALL_RPATH "${ZORV_PROGRAM_INSTALL_RPATH}")
    if(NOT ARG_NO_INSTALL)
        install(TARGETS ${target} EXPORT ZORVTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    endif()
endfunction()

# zorv_add_test(<subsystem> <unit>
#     SOURCES <files...> [LINK <libs...>] [LABELS <labels...>]
#     [ENVIRONMENT <VAR=value...>] [TIMEOUT <seconds>] [CORPUS])
# Builds tst_<unit> and registers it with CTest as <subsystem>-<unit>.
# Tests run with QT_QPA_PLATFORM=offscreen unless labelled "gui".
# CORPUS marks a test that feeds odd inputs to a parser (label "corpus",
# target zorv_corpus_tests), so that a sanitizer build can build and run these
# first: cmake --build <dir> --target zorv_corpus_tests && ctest -L corpus.
if(NOT TARGET zorv_corpus_tests)
    add_custom_target(zorv_corpus_tests)
endif()
function(zorv_add_test subsystem unit)
    cmake_parse_arguments(ARG "CORPUS" "TIMEOUT" "SOURCES;LINK;LABELS;ENVIRONMENT" ${ARGN})
    set(target tst_${unit})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE Qt6::Test ${ARG_LINK})
    target_compile_definitions(${target} PRIVATE
        ZORV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
        ZORV_TEST_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
    add_test(NAME ${subsystem}-${unit} COMMAND ${target})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    if(ARG_CORPUS)
        list(APPEND ARG_LABELS corpus)
        add_dependencies(zorv_corpus_tests ${target})
    endif()
    set(env ${ARG_ENVIRONMENT})
    if(NOT "gui" IN_LIST ARG_LABELS)
        list(APPEND env "QT_QPA_PLATFORM=offscreen")
    endif()
    set_tests_properties(${subsystem}-${unit} PROPERTIES
        TIMEOUT ${ARG_TIMEOUT}
        LABELS "${subsystem};${ARG_LABELS}"
        ENVIRONMENT "${env}")
endfunction()

# zorv_add_test_helper(<target> SOURCES <files...> [LINK <libs...>])
# A small program that a test runs as a child process.
function(zorv_add_test_helper target)
    cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_LINK})
endfunction()
