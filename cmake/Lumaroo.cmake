# Helpers that keep every area's CMakeLists.txt a few lines long.

set(LUMAROO_PCH_HEADERS
    <QtCore/QByteArray> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash>
    <QtCore/QObject>
    <algorithm> <cstdint> <functional> <memory> <optional> <string> <utility> <variant> <vector>)

# Every folder below src/ or tests/ that holds a CMakeLists.txt is added, in name order.
function(lumaroo_add_subdirectories)
    file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
    list(SORT children)
    foreach(child IN LISTS children)
        if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
            add_subdirectory(${child})
        endif()
    endforeach()
endfunction()

# lumaroo_add_library(NAME name [DEPS targets...] [RESOURCES qrc files...] [COMPONENTS folders...])
# Builds lumaroo_<name> from every .cpp and .h in the calling folder and its component folders, or only
# in the COMPONENTS named, for an area that builds more than one library.
function(lumaroo_add_library)
    cmake_parse_arguments(ARG "" "NAME" "DEPS;RESOURCES;COMPONENTS" ${ARGN})
    if(ARG_COMPONENTS)
        set(sources "")
        foreach(component IN LISTS ARG_COMPONENTS)
            file(GLOB_RECURSE component_sources CONFIGURE_DEPENDS
                ${CMAKE_CURRENT_SOURCE_DIR}/${component}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/${component}/*.h)
            list(APPEND sources ${component_sources})
        endforeach()
    else()
        file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    endif()
    set(target lumaroo_${ARG_NAME})
    if(NOT sources)
        # An area without code yet still exists as a target, so that its dependants link.
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(${target} INTERFACE ${ARG_DEPS})
        return()
    endif()
    add_library(${target} STATIC ${sources} ${ARG_RESOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${ARG_DEPS})
    target_precompile_headers(${target} PRIVATE ${LUMAROO_PCH_HEADERS})
endfunction()

# lumaroo_add_test_suite(NAME name [GUI] [DEPS targets...] [EXCLUDE regex])
# One GoogleTest executable per area from every .cpp in the calling folder and its component folders,
# less the files whose path matches EXCLUDE (helper programs with a main of their own). GUI suites get a
# QApplication, the others a QCoreApplication; both run with a private HOME and XDG folders.
function(lumaroo_add_test_suite)
    cmake_parse_arguments(ARG "GUI" "NAME;TIMEOUT;EXCLUDE" "DEPS" ${ARGN})
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
    if(ARG_EXCLUDE)
        list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
    endif()
    if(NOT sources)
        return()
    endif()
    set(target lumaroo_${ARG_NAME}_tests)
    add_executable(${target} ${sources})
    if(ARG_GUI)
        target_link_libraries(${target} PRIVATE lumaroo_test_main_gui)
    else()
        target_link_libraries(${target} PRIVATE lumaroo_test_main_core)
    endif()
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_precompile_headers(${target} PRIVATE ${LUMAROO_PCH_HEADERS} <gtest/gtest.h>)
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 300)
    endif()
    gtest_discover_tests(${target}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60
        PROPERTIES TIMEOUT ${ARG_TIMEOUT} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# lumaroo_add_benchmark(NAME name SOURCES files... [DEPS targets...])
function(lumaroo_add_benchmark)
    cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
    set(target bench_${ARG_NAME})
    add_executable(${target} ${ARG_SOURCES})
    target_link_libraries(${target} PRIVATE ${ARG_DEPS} benchmark::benchmark)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/bench)
    set_property(GLOBAL APPEND PROPERTY LUMAROO_BENCHMARKS ${target})
endfunction()
