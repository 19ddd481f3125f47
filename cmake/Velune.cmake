include(GoogleTest)

# Shared helpers for Velune's targets.

function(velune_add_subdirectories pattern)
  file(GLOB dirs LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/${pattern})
  list(SORT dirs)
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/${dir} AND EXISTS ${CMAKE_SOURCE_DIR}/${dir}/CMakeLists.txt)
      get_property(done GLOBAL PROPERTY VELUNE_ADDED_${dir})
      if(NOT done)
        set_property(GLOBAL PROPERTY VELUNE_ADDED_${dir} TRUE)
        add_subdirectory(${dir})
      endif()
    endif()
  endforeach()
endfunction()

function(velune_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One precompiled header set for all targets; Qt's headers dominate compile time.
set(VELUNE_PCH_HEADERS
  <QObject> <QString> <QByteArray> <QVariant> <QVariantMap> <QHash> <QList>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QDateTime>
  <memory> <functional> <vector> <string> <optional> <mutex>)

function(velune_pch target)
  if(NOT VELUNE_NO_PCH)
    target_precompile_headers(${target} PRIVATE ${VELUNE_PCH_HEADERS})
  endif()
endfunction()

# velune_add_library(name SOURCES ... [DEPS ...]): one static library per subsystem.
function(velune_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  velune_warnings(${name})
  velune_pch(${name})
endfunction()

# velune_add_test(name LABEL label SOURCES ... [DEPS ...] [WIDGETS]): one gtest binary per subsystem.
function(velune_add_test name)
  cmake_parse_arguments(ARG "WIDGETS" "LABEL;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE velune_test_main_widgets)
  else()
    target_link_libraries(${name} PRIVATE velune_test_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  velune_warnings(${name})
  velune_pch(${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  # Each test case runs as its own ctest entry so ctest -j spreads them over the cores.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
               ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELUNE_TESTING=1;QTWEBENGINE_DISABLE_SANDBOX=1")
endfunction()
