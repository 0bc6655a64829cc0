# Helpers that keep every area's CMakeLists.txt a few lines long.

# Two precompiled headers serve the whole tree, each built once and reused by every target of its kind:
# one per target cost about a minute of compile time each, for the same standard and Qt headers. The core
# set is for the libraries without widgets and the benchmarks; the widget set adds QtGui, QtWidgets and
# GoogleTest for the widget libraries and every test. Each holds what more than half of its compilations
# include anyway (counted over the tree's compile commands); no test includes gmock.
#
# GCC takes a precompiled header only into a compilation that defines every macro the header was built
# with, to the same value, and defines none that the header reads but was built without; otherwise it
# quietly parses the headers again (-Winvalid-pch, which CMake adds, says so, and -Werror makes it fail).
# So both are built with Qt Core's definitions alone, which every target carries; the QT_GUI_LIB,
# QT_WIDGETS_LIB, ... that other Qt modules add are read only by QtTest's headers, which stay out.
set(LUMAROO_PCH_CORE_HEADERS
    <QtCore/QByteArray> <QtCore/QString> <QtCore/QStringList> <QtCore/QList> <QtCore/QHash> <QtCore/QSet>
    <QtCore/QMap> <QtCore/QSharedPointer> <QtCore/QObject> <QtCore/QVariant> <QtCore/QDateTime> <QtCore/QUrl>
    <QtCore/QDebug>
    <algorithm> <cstdint> <functional> <memory> <optional> <string> <utility> <variant> <vector>)
set(LUMAROO_PCH_GUI_HEADERS ${LUMAROO_PCH_CORE_HEADERS} <QtGui/QImage> <QtWidgets/QWidget>)

# Builds lumaroo_pch_core and lumaroo_pch_gui; called once from the root, after the packages are found.
function(lumaroo_add_precompiled_headers)
    set(anchor ${CMAKE_BINARY_DIR}/LumarooPrecompiledHeaders.cpp)
    file(CONFIGURE OUTPUT ${anchor} CONTENT "// Only the precompiled header of this target is used.\n")

    add_library(lumaroo_pch_core OBJECT ${anchor})
    target_link_libraries(lumaroo_pch_core PRIVATE Qt6::Core)
    target_precompile_headers(lumaroo_pch_core PRIVATE ${LUMAROO_PCH_CORE_HEADERS})
    set_target_properties(lumaroo_pch_core PROPERTIES AUTOMOC OFF AUTORCC OFF)

    add_library(lumaroo_pch_gui OBJECT ${anchor})
    target_link_libraries(lumaroo_pch_gui PRIVATE Qt6::Core)
    # The include folders of QtGui and QtWidgets without their QT_GUI_LIB and QT_WIDGETS_LIB, which the
    # core test suites that share this header do not define.
    target_include_directories(lumaroo_pch_gui SYSTEM PRIVATE
        $<TARGET_PROPERTY:Qt6::Gui,INTERFACE_INCLUDE_DIRECTORIES>
        $<TARGET_PROPERTY:Qt6::Widgets,INTERFACE_INCLUDE_DIRECTORIES>)
    set(headers ${LUMAROO_PCH_GUI_HEADERS})
    if(TARGET GTest::gtest)
        target_link_libraries(lumaroo_pch_gui PRIVATE GTest::gtest)
        list(APPEND headers <gtest/gtest.h>)
    endif()
    target_precompile_headers(lumaroo_pch_gui PRIVATE ${headers})
    set_target_properties(lumaroo_pch_gui PROPERTIES AUTOMOC OFF AUTORCC OFF)
endfunction()

# lumaroo_use_precompiled_headers(target CORE|GUI)
function(lumaroo_use_precompiled_headers target kind)
    if(kind STREQUAL "GUI")
        target_precompile_headers(${target} REUSE_FROM lumaroo_pch_gui)
        if(TARGET GTest::gtest)
            # GoogleTest's headers read the definitions its package gives the tests; a widget library
            # that shares their precompiled header needs the same ones.
            target_compile_options(${target} PRIVATE $<TARGET_PROPERTY:GTest::gtest,INTERFACE_COMPILE_OPTIONS>)
        endif()
    else()
        target_precompile_headers(${target} REUSE_FROM lumaroo_pch_core)
    endif()
endfunction()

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
    if(Qt6::Widgets IN_LIST ARG_DEPS OR Qt6::WebEngineWidgets IN_LIST ARG_DEPS)
        lumaroo_use_precompiled_headers(${target} GUI)
    else()
        lumaroo_use_precompiled_headers(${target} CORE)
    endif()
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
    lumaroo_use_precompiled_headers(${target} GUI)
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
    lumaroo_use_precompiled_headers(${target} CORE)
    set_property(GLOBAL APPEND PROPERTY LUMAROO_BENCHMARKS ${target})
endfunction()
