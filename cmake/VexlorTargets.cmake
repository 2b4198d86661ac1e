# Shared settings and the helpers every folder uses to declare its targets.

# g++ 12 reports false maybe-uninitialized warnings inside standard algorithms at -O2/-O3: optimised
# builds keep that one a warning instead of an error.
set(VEXLOR_WARNINGS -Wall -Wextra -Wpedantic -Werror -Wno-error=deprecated-declarations
  $<$<AND:$<NOT:$<CONFIG:Debug>>,$<CXX_COMPILER_ID:GNU>>:-Wno-error=maybe-uninitialized>)
# The g++ builds keep the tree free of warnings; clang's own further warnings must not stop a
# fuzz build.
if(VEXLOR_FUZZ)
  list(REMOVE_ITEM VEXLOR_WARNINGS -Werror)
endif()
set(VEXLOR_QT_DEFINES
  QT_NO_CAST_FROM_ASCII QT_NO_URL_CAST_FROM_STRING QT_NO_FOREACH QT_NO_KEYWORDS
  QT_NO_CAST_TO_ASCII QT_USE_QSTRINGBUILDER)

function(vexlor_apply_settings target)
  target_compile_options(${target} PRIVATE ${VEXLOR_WARNINGS})
  target_compile_definitions(${target} PRIVATE ${VEXLOR_QT_DEFINES})
  vexlor_check_moc_includes(${target})
endfunction()

# ---- moc output ----
# A header that declares a QObject, gadget or Qt namespace (Q_OBJECT, Q_GADGET, Q_NAMESPACE) has its
# moc output compiled inside its own source: Foo.cpp ends with
#     #include "moc_Foo.cpp"
# AUTOMOC then leaves that output out of the target's mocs_compilation.cpp, and the moc code shares
# the parse of Qt, QCoro and the model's headers that Foo.cpp (and the other files of its unity
# batch) made anyway, instead of a separate translation unit parsing them all again (up to a minute
# of a cold Debug build for one target). The output holds only names made from the class's own, so
# files of one batch never clash over it. A QObject declared in a .cpp includes "Foo.moc" at its
# end as before. Configuring checks the rule: a source Foo.cpp next to such a Foo.h without the
# include stops it with the line to add. (A header without a Foo.cpp of its own is compiled in
# mocs_compilation.cpp as before.)
function(vexlor_check_moc_includes target)
  get_target_property(sources ${target} SOURCES)
  get_target_property(dir ${target} SOURCE_DIR)
  foreach(source ${sources})
    if(NOT source MATCHES "\\.cpp$" OR source MATCHES "^\\$<")
      continue()
    endif()
    cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${dir})
    cmake_path(REPLACE_EXTENSION source .h OUTPUT_VARIABLE header)
    if(NOT EXISTS ${header})
      continue()
    endif()
    file(STRINGS ${header} declares REGEX "^[ \t]*(Q_OBJECT|Q_GADGET|Q_NAMESPACE)([ \t]|$)" LIMIT_COUNT 1)
    if(NOT declares)
      continue()
    endif()
    cmake_path(GET source STEM base)
    file(STRINGS ${source} included REGEX "^#include \"moc_${base}\\.cpp\"" LIMIT_COUNT 1)
    if(NOT included)
      message(FATAL_ERROR "${source}: ${base}.h declares a QObject; end the source with\n"
        "  #include \"moc_${base}.cpp\"\n(see cmake/VexlorTargets.cmake, moc output)")
    endif()
  endforeach()
endfunction()

# ---- build time ----
# Every test program links most of the tree with its debug and sanitizer data; mold (or else lld)
# links that in a fraction of the default linker's time.
set(VEXLOR_LINKER "auto" CACHE STRING "Linker for -fuse-ld: auto (mold, else lld, else the default), or a name")
if(VEXLOR_LINKER STREQUAL "auto")
  include(CheckLinkerFlag)
  foreach(linker mold lld)
    check_linker_flag(CXX -fuse-ld=${linker} VEXLOR_HAS_LINKER_${linker})
    if(VEXLOR_HAS_LINKER_${linker})
      add_link_options(-fuse-ld=${linker})
      break()
    endif()
  endforeach()
elseif(VEXLOR_LINKER)
  add_link_options(-fuse-ld=${VEXLOR_LINKER})
endif()

# A source of ours costs far more in what its headers instantiate (Qt, QCoro, simdjson, the model's
# coding templates) than in its own code, so each library and test program compiles as "unity"
# sources of up to 8 of its files: about a third of the CPU time of compiling them one by one.
# Configure with -DVEXLOR_UNITY=OFF for a quicker edit-compile loop on a single file.
# The files of one batch share one translation unit: two helpers of the same name in the anonymous
# namespaces (or `static`) of two files of one target clash ("redefinition of '…{anonymous}::x'"),
# or worse, overload each other: a call of one file's start(qint64) silently takes another file's
# start(int). Which files share a batch changes whenever a file is added, so every file of a
# target must fit with every other: give the helper a distinct name, or, in a test file whose
# helpers and fixtures have the usual names (projectId, seed, Rows…), keep the whole file after
# its includes in a namespace named after it (`namespace long_conversation_test {`; its own
# helpers then hide every other file's, and GoogleTest's names do not change). A file kept out of
# the batches (SKIP_UNITY_BUILD_INCLUSION) costs about as much as a batch of eight on its own:
# only a test program's main in a static library, which must stay an archive member of its own, is.
option(VEXLOR_UNITY "Compile each library in batches of its sources" ON)

function(vexlor_apply_unity target)
  if(VEXLOR_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
    # Inside a batch every file but the first is an included one, and g++ then takes the
    # anonymous-namespace awaiters of a coroutine's frame for a header's. Configure with
    # -DVEXLOR_UNITY=OFF to have the warning look at the headers again.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# Each of some thirty test programs links most of the tree: as static libraries, a sanitizer build
# holds the tree's code and its sanitizer data thirty times over (several gigabytes). The test
# build links them as shared libraries instead, once on disk; the app itself stays one program.
option(VEXLOR_SHARED_LIBS "Build the subsystem libraries as shared libraries (for the test build)" OFF)

# vexlor_add_library(<name> SOURCES <files…> HEADERS <files…> DEPS <targets…>)
# One library per subsystem folder, static unless VEXLOR_SHARED_LIBS. Headers are included as
# "VexlorOS/<folder>/<File>.h".
function(vexlor_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;HEADERS;DEPS" ${ARGN})
  if(VEXLOR_SHARED_LIBS)
    add_library(${name} SHARED ${ARG_SOURCES})
  else()
    add_library(${name} STATIC ${ARG_SOURCES})
  endif()
  target_sources(${name} PUBLIC FILE_SET HEADERS BASE_DIRS ${PROJECT_SOURCE_DIR} FILES ${ARG_HEADERS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  vexlor_apply_settings(${name})
  vexlor_apply_unity(${name})
endfunction()

# vexlor_add_test(<name> LABELS <labels…> SOURCES <files…> DEPS <targets…> [ENVIRONMENT <k=v…>])
# One GoogleTest program per area, run by CTest with the offscreen Qt platform, compiled in batches
# like the libraries.
function(vexlor_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;SOURCES;DEPS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE vexlor_test_support ${ARG_DEPS})
  vexlor_apply_settings(${name})
  vexlor_apply_unity(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    LABELS "${ARG_LABELS}"
    TIMEOUT ${ARG_TIMEOUT}
    # Programs that start the app would otherwise register it in the user's own desktop files.
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/config;${ARG_ENVIRONMENT}")
endfunction()

# vexlor_add_desktop_run(<test program> FILTER <gtest filter>)
# Runs the named tables of a UI test program once more on a private Xvfb with the X11 platform and
# the desktop's default fonts (tests/support/with-xvfb), where text is measured and drawn as in the
# real window; offscreen, with its pinned font, some wrap and size faults never show. Calls for one
# program add to its one desktop run.
function(vexlor_add_desktop_run target)
  cmake_parse_arguments(ARG "" "FILTER" "" ${ARGN})
  get_property(filters DIRECTORY PROPERTY VEXLOR_DESKTOP_FILTERS_${target})
  if(NOT filters)
    # A deferred call reads its arguments when it runs: bake the name in now.
    cmake_language(EVAL CODE "cmake_language(DEFER CALL _vexlor_add_desktop_test [[${target}]])")
  endif()
  list(APPEND filters ${ARG_FILTER})
  set_property(DIRECTORY PROPERTY VEXLOR_DESKTOP_FILTERS_${target} "${filters}")
endfunction()

function(_vexlor_add_desktop_test target)
  get_property(filters DIRECTORY PROPERTY VEXLOR_DESKTOP_FILTERS_${target})
  list(JOIN filters ":" filter)
  add_test(NAME ${target}_desktop
    COMMAND ${PROJECT_SOURCE_DIR}/tests/support/with-xvfb $<TARGET_FILE:${target}> --gtest_filter=${filter})
  set_tests_properties(${target}_desktop PROPERTIES
    LABELS "ui"
    TIMEOUT 300
    ENVIRONMENT "XDG_DATA_HOME=${PROJECT_BINARY_DIR}/test-home/data;XDG_CONFIG_HOME=${PROJECT_BINARY_DIR}/test-home/config")
endfunction()

# vexlor_add_fuzzer(<name> SOURCES <files…> DEPS <targets…>)
# One libFuzzer program (VEXLOR_FUZZ builds only); scripts/fuzz builds and runs every one.
function(vexlor_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  vexlor_apply_settings(${name})
  if(NOT TARGET vexlor_fuzzers)
    add_custom_target(vexlor_fuzzers)
  endif()
  add_dependencies(vexlor_fuzzers ${name})
endfunction()

# vexlor_add_bench(<name> SOURCES <files…> DEPS <targets…>)
function(vexlor_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  # bench/BenchSmoke.h, also for a benchmark that links none of the product's libraries.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  vexlor_apply_settings(${name})
  set_property(GLOBAL APPEND PROPERTY VEXLOR_BENCH_TARGETS ${name})
endfunction()
