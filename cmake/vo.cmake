# Helpers that keep every folder's build description to one line: sources are
# picked up by glob, so adding a unit never means editing a CMakeLists.

# vo_library(<target> <folder> [DEPS ...]): a static library of every .cpp/.h
# under <folder> (relative to the current source dir).
function(vo_library target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc)
  # A folder's main.cpp is its program's entry point, never part of its library.
  list(FILTER _src EXCLUDE REGEX "/main\\.cpp$")
  if(NOT _src)
    set(_stub ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${_stub} "// no units yet\n")
    set(_src ${_stub})
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  vo_precompile(${target} lib)
endfunction()

# vo_program(<name> <folder> DEPS ...): the program whose entry point is
# <folder>/main.cpp, built once that file exists.
function(vo_program name folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
    return()
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/main.cpp)
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  vo_precompile(${name} lib)
endfunction()

# vo_tests(<folder> DEPS ...): one GoogleTest executable for tests/<folder>,
# its tests named "<folder>/Suite.Case" so that `ctest -R '^<folder>/'` runs one area.
function(vo_tests folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.qrc)
  if(NOT _src)
    return()
  endif()
  string(REPLACE "/" "_" _name ${folder})
  set(target vo_tests_${_name})
  add_executable(${target} ${_src})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} vo_testsupport vo_testmain)
  vo_precompile(${target} tests)
  gtest_discover_tests(${target}
    TEST_PREFIX "${folder}/"
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES TIMEOUT 300)
endfunction()

# Precompiled headers: the standard and Qt headers nearly every unit includes,
# parsed once. The libraries share one precompiled header (made by vo_platform),
# the test programs another (made by vo_testmain, with GoogleTest); a unit whose
# flags do not fit the shared one simply parses the headers itself.
set(VO_PCH_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstdint> <functional> <map> <memory> <mutex>
  <optional> <stdexcept> <string> <thread> <vector>
  <QByteArray> <QDateTime> <QDir> <QFile> <QFileInfo> <QHash> <QList> <QMap> <QObject>
  <QPointer> <QString> <QStringList> <QTimer> <QVariant>
  <QApplication> <QWidget>)

# vo_precompile(<target> <group> [HOST] [EXTRA <header>...]): the first target of
# a group (or the one marked HOST) makes the group's precompiled header, with the
# EXTRA headers; every later target of the group reuses it.
function(vo_precompile target group)
  if(NOT VO_PCH)
    return()
  endif()
  cmake_parse_arguments(ARG "HOST" "" "EXTRA" ${ARGN})
  get_property(_host GLOBAL PROPERTY VO_PCH_HOST_${group})
  # The first target of a group makes its header; clang refuses a precompiled
  # header made with other definitions, so there every target makes its own.
  if(ARG_HOST OR NOT _host OR NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_precompile_headers(${target} PRIVATE ${VO_PCH_HEADERS} ${ARG_EXTRA})
    if(NOT _host)
      set_property(GLOBAL PROPERTY VO_PCH_HOST_${group} ${target})
    endif()
  else()
    target_precompile_headers(${target} REUSE_FROM ${_host})
  endif()
endfunction()
