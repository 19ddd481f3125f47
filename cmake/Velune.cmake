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

# One precompiled header for every target, made once by velune_pch_host: Qt's headers dominate
# compile time, and a header per target cost each target a quarter of a minute to make. The host
# has only the definitions every target shares, since GCC refuses a header made with a macro the
# unit using it lacks. The checkout paths' declarations are in it too: a forced include ahead of
# the header would keep GCC from using it.
set(VELUNE_CHECKOUT_PATHS_HEADER ${CMAKE_BINARY_DIR}/velune_checkout_paths.h)
set(VELUNE_PCH_HEADERS
  <QObject> <QString> <QByteArray> <QVariant> <QVariantMap> <QHash> <QList>
  <QJsonObject> <QJsonArray> <QJsonDocument> <QDateTime>
  <memory> <functional> <vector> <string> <optional> <mutex>
  "${VELUNE_CHECKOUT_PATHS_HEADER}")

# Called once the Qt packages are found.
function(velune_add_pch_host)
  if(VELUNE_NO_PCH)
    return()
  endif()
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/velune_pch_host.cpp CONTENT "")
  add_library(velune_pch_host OBJECT ${CMAKE_BINARY_DIR}/velune_pch_host.cpp)
  target_link_libraries(velune_pch_host PRIVATE Qt6::Core)
  set_target_properties(velune_pch_host PROPERTIES AUTOMOC OFF AUTORCC OFF)
  target_compile_options(velune_pch_host PRIVATE -pthread)
  target_precompile_headers(velune_pch_host PRIVATE ${VELUNE_PCH_HEADERS})
endfunction()

function(velune_pch target)
  get_target_property(done ${target} VELUNE_PCH)
  if(NOT VELUNE_NO_PCH AND NOT done)
    set_target_properties(${target} PROPERTIES VELUNE_PCH ON)
    # Some targets get -pthread from their libraries; GCC refuses the header on that difference.
    target_compile_options(${target} PRIVATE -pthread)
    target_precompile_headers(${target} REUSE_FROM velune_pch_host)
  endif()
endfunction()

# Test binaries and benchmarks need line tables for their stacks, not full debug info, which
# costs a fifth of their compile time.
function(velune_lean_debug_info target)
  target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-g1>)
endfunction()

# velune_unity(target batch): compiles the target's sources in batches of that many (VELUNE_UNITY=OFF
# compiles each alone). Most of a unit's time goes to the headers and the template code they
# bring, which a batch makes once.
option(VELUNE_UNITY "Compile each target's sources in batches" ON)
set(VELUNE_TEST_BATCH 16 CACHE STRING "Sources per batch in the test binaries")
function(velune_unity target batch)
  if(VELUNE_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # In a batch each source is an included file, so GCC warns of every test fixture in an
    # anonymous namespace as if it were in a header.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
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

# velune_add_test(name LABEL label SOURCES ... [DEPS ...] [WIDGETS]): one gtest binary per
# subsystem, compiled in batches: sources whose file-local helpers share names keep them in a
# namespace named after the file.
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
  velune_lean_debug_info(${name})
  velune_unity(${name} ${VELUNE_TEST_BATCH})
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

# velune_clang_objects(out dir SOURCES ... FLAGS ... [DEPENDS ...]): one clang object per
# source through ccache, so only what changed is rebuilt.
function(velune_clang_objects out dir)
  cmake_parse_arguments(O "" "" "SOURCES;FLAGS;DEPENDS" ${ARGN})
  set(objects)
  foreach(source IN LISTS O_SOURCES)
    get_filename_component(name ${source} NAME)
    set(object ${dir}/${name}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CCACHE_PROGRAM} ${VELUNE_CLANGXX} ${O_FLAGS} -c ${source} -o ${object}
      DEPENDS ${source} ${O_DEPENDS}
      COMMENT "clang: ${name} for the protocol fuzzers"
      COMMAND_EXPAND_LISTS VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  set(${out} ${objects} PARENT_SCOPE)
endfunction()

# velune_add_clang_fuzzer(binary TEST name LABEL label SOURCES ... [DEPENDS ...])
# A libFuzzer target over the protocol messages, built by clang in steps of its own beside the
# g++ build, with the generated protocol sources (compiled once for every such fuzzer), protobuf
# and Qt Core; ctest runs it for 10 s.
function(velune_add_clang_fuzzer binary)
  cmake_parse_arguments(F "" "TEST;LABEL" "SOURCES;DEPENDS" ${ARGN})
  find_package(Protobuf 3.21 REQUIRED)
  set(gen ${CMAKE_BINARY_DIR}/gen/proto)
  file(GLOB proto_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/proto/*.proto)
  set(proto_sources ${CMAKE_SOURCE_DIR}/proto/PbMessage.cpp ${CMAKE_SOURCE_DIR}/proto/PbEnums.cpp)
  set(proto_headers ${CMAKE_SOURCE_DIR}/proto/PbMessage.h ${CMAKE_SOURCE_DIR}/proto/PbEnums.h)
  foreach(proto_file IN LISTS proto_files)
    get_filename_component(stem ${proto_file} NAME_WE)
    list(APPEND proto_sources ${gen}/${stem}.pb.cc)
    list(APPEND proto_headers ${gen}/${stem}.pb.h)
  endforeach()
  set(werror)
  if(VELUNE_WERROR)
    set(werror -Werror)
  endif()
  set(flags -std=c++20 -O1 -g -fPIC -DNDEBUG ${werror} -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=undefined -I${CMAKE_BINARY_DIR}/gen -I${CMAKE_SOURCE_DIR} -I${CMAKE_SOURCE_DIR}/src
    "-I$<JOIN:$<TARGET_PROPERTY:Qt6::Core,INTERFACE_INCLUDE_DIRECTORIES>,$<SEMICOLON>-I>")
  get_property(proto_objects GLOBAL PROPERTY VELUNE_CLANG_PROTO_OBJECTS)
  if(NOT proto_objects)
    velune_clang_objects(proto_objects ${CMAKE_BINARY_DIR}/clang_proto_objects
      SOURCES ${proto_sources} FLAGS ${flags} DEPENDS ${proto_headers})
    add_custom_target(velune_clang_proto DEPENDS ${proto_objects})
    add_dependencies(velune_clang_proto velune_proto)
    set_property(GLOBAL PROPERTY VELUNE_CLANG_PROTO_OBJECTS ${proto_objects})
  endif()
  velune_clang_objects(objects ${CMAKE_CURRENT_BINARY_DIR}/${binary}_objects
    SOURCES ${F_SOURCES} FLAGS ${flags} DEPENDS ${F_DEPENDS} ${proto_headers})
  list(APPEND objects ${proto_objects})
  set(bin ${CMAKE_CURRENT_BINARY_DIR}/${binary})
  add_custom_command(OUTPUT ${bin}
    COMMAND ${VELUNE_CLANGXX} -fsanitize=fuzzer,address,undefined ${objects} -o ${bin}
            $<TARGET_LINKER_FILE:protobuf::libprotobuf> $<TARGET_LINKER_FILE:Qt6::Core> -lpthread
    DEPENDS ${objects}
    COMMENT "Linking ${binary} with clang"
    VERBATIM)
  add_custom_target(${binary}_build ALL DEPENDS ${bin})
  add_dependencies(${binary}_build velune_proto velune_clang_proto)
  add_test(NAME ${F_TEST} COMMAND ${bin} -max_total_time=10 -rss_limit_mb=1024)
  set_tests_properties(${F_TEST} PROPERTIES LABELS ${F_LABEL} TIMEOUT 120)
  velune_fuzz_manifest(${F_TEST} ${bin} -rss_limit_mb=1024)
endfunction()

# velune_fuzz_manifest(test binary [corpus folders...]): records a fuzz target for
# scripts/fuzz.sh, which runs every recorded target for longer than ctest does.
function(velune_fuzz_manifest test binary)
  string(JOIN " " corpus ${ARGN})
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz-targets/${test}.txt CONTENT "${binary}\n${corpus}\n")
endfunction()

# velune_add_fuzzer(binary TEST name LABEL label SOURCES ... [DEPS ...] [SEEDS folder] [ARGS ...])
# A libFuzzer target whose SOURCES (the driver and the parsers it drives) are compiled by clang
# with coverage, ASan and UBSan through cmake/clang-fuzz.sh; everything else comes from the g++
# libraries in DEPS, whose usage requirements give the include folders and the link line. ctest
# runs it for a few seconds from the SEEDS corpus; what it finds new goes to a corpus in the build.
function(velune_add_fuzzer binary)
  cmake_parse_arguments(F "" "TEST;LABEL;SEEDS" "SOURCES;DEPS;ARGS" ${ARGN})
  find_program(VELUNE_CLANGXX NAMES clang++ clang++-14)
  if(NOT VELUNE_CLANGXX)
    return()
  endif()
  add_executable(${binary} ${F_SOURCES})
  target_link_libraries(${binary} PRIVATE ${F_DEPS})
  target_include_directories(${binary} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  set(launcher ${CMAKE_SOURCE_DIR}/cmake/clang-fuzz.sh)
  set_target_properties(${binary} PROPERTIES
    AUTOMOC OFF
    RULE_LAUNCH_COMPILE "${launcher} compile ${CMAKE_CXX_COMPILER} ${VELUNE_CLANGXX}"
    RULE_LAUNCH_LINK "${launcher} link ${CMAKE_CXX_COMPILER} ${VELUNE_CLANGXX}")
  set(corpus ${CMAKE_CURRENT_BINARY_DIR}/${binary}_corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(dirs ${corpus})
  if(F_SEEDS)
    list(APPEND dirs ${F_SEEDS})
  endif()
  add_test(NAME ${F_TEST} COMMAND ${binary} -max_total_time=5 -rss_limit_mb=2048 -timeout=30 ${F_ARGS} ${dirs})
  set_tests_properties(${F_TEST} PROPERTIES LABELS "${F_LABEL}" TIMEOUT 120
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;VELUNE_TESTING=1")
  velune_fuzz_manifest(${F_TEST} $<TARGET_FILE:${binary}> ${F_ARGS} ${dirs})
endfunction()

# velune_path_definitions(target NAME path [NAME path ...]): macros naming this checkout's absolute
# paths (generator expressions allowed). A string-literal define would differ in every checkout
# and so keep ccache from sharing any object of the target; these macros name constant arrays
# instead, defined in one generated source per target and declared in one header for the whole
# build (in the precompiled header, or forced in without it), whose text is the same everywhere.
# Use them as const char*, not as string literals.
function(velune_path_definitions target)
  set(args ${ARGN})
  set(definitions "#include \"${VELUNE_CHECKOUT_PATHS_HEADER}\"\n")
  set(macros "")
  while(args)
    list(POP_FRONT args name value)
    set_property(GLOBAL APPEND PROPERTY VELUNE_CHECKOUT_PATH_NAMES ${name})
    string(APPEND definitions "extern \"C\" const char velune_path_${name}[] = \"${value}\";\n")
    list(APPEND macros "${name}=velune_path_${name}")
  endwhile()
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_paths)
  file(GENERATE OUTPUT ${dir}/paths.cpp CONTENT "${definitions}")
  target_sources(${target} PRIVATE ${dir}/paths.cpp)
  set_source_files_properties(${dir}/paths.cpp PROPERTIES SKIP_PRECOMPILE_HEADERS ON SKIP_UNITY_BUILD_INCLUSION ON)
  target_compile_definitions(${target} PRIVATE ${macros})
  if(VELUNE_NO_PCH)
    target_compile_options(${target} PRIVATE "SHELL:-include ${VELUNE_CHECKOUT_PATHS_HEADER}")
  else()
    velune_pch(${target})
  endif()
endfunction()

# Declares every checkout path any target names; called after the last folder is added.
function(velune_write_checkout_paths)
  get_property(names GLOBAL PROPERTY VELUNE_CHECKOUT_PATH_NAMES)
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(declarations "#pragma once\n")
  foreach(name IN LISTS names)
    string(APPEND declarations "extern \"C\" const char velune_path_${name}[];\n")
  endforeach()
  file(GENERATE OUTPUT ${VELUNE_CHECKOUT_PATHS_HEADER} CONTENT "${declarations}")
endfunction()
