# Helpers that keep each subsystem's build description to a line or two.
#
# The core is a set of static libraries, one per subsystem folder, gathered by the
# INTERFACE target quillvex_core. A module compiles every .cpp of its folder (not of
# sub-folders: ui/ belongs to the desktop app), so adding a class needs no build edit.

set_property(GLOBAL PROPERTY QUILLVEX_CORE_MODULES "")

# MSVC spells the usual warning level differently; -Wall there would mean every warning.
if(MSVC)
  set(QUILLVEX_WARNINGS /W4)
else()
  set(QUILLVEX_WARNINGS -Wall -Wextra)
endif()

# A build from scratch (CI, the Windows cross build) spends most of its time parsing the same
# heavy headers (Asio and Beast, nlohmann-json, Qt, GoogleTest) and generating the same
# template code once per source file. Batching a target's sources into a few compiled files
# does that once per batch; it makes rebuilding a single edited file slower, so it is off
# for everyday work and the scripts that build from scratch turn it on.
option(QUILLVEX_UNITY_BUILD "Compile each target's sources in batches (faster from scratch)" OFF)
set(QUILLVEX_UNITY_BATCH_SIZE 8 CACHE STRING "Sources per batch of a unity build")

function(quillvex_batch_sources target)
  if(QUILLVEX_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                          UNITY_BUILD_BATCH_SIZE ${QUILLVEX_UNITY_BATCH_SIZE})
  endif()
endfunction()

# A batch per folder instead, for a target whose folders each name their own namespace alike
# (the view models: `texts` is each subsystem's texts).
function(quillvex_batch_sources_by_folder target)
  if(NOT QUILLVEX_UNITY_BUILD)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(folder ${source} DIRECTORY)
    file(RELATIVE_PATH folder ${CMAKE_SOURCE_DIR} ${folder})
    string(MAKE_C_IDENTIFIER "${folder}" group)
    set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${group})
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
endfunction()

function(quillvex_module name)
  cmake_parse_arguments(ARG "" "" "DEPS;EXTRA_DIRS" ${ARGN})
  set(dirs ${CMAKE_CURRENT_SOURCE_DIR} ${ARG_EXTRA_DIRS})
  set(sources "")
  foreach(dir IN LISTS dirs)
    file(GLOB found CONFIGURE_DEPENDS "${dir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  target_compile_options(${name} PRIVATE ${QUILLVEX_WARNINGS})
  quillvex_batch_sources(${name})
  set_property(GLOBAL APPEND PROPERTY QUILLVEX_CORE_MODULES ${name})
endfunction()

# One GoogleTest binary per test folder, every .cpp in it; each case is its own CTest test
# so `ctest -j` spreads them over the cores. SUBDIRS: sub-folders whose tests join this binary
# (tests mirror src/ by path, and a layer's small sub-folders need no binary of their own).
# MAIN_WITH_SCENARIOS: the binary can also run one of its tests' child scenarios
# (tests/support/ChildScenario.h), with a main of its own.
function(quillvex_test_folder name)
  cmake_parse_arguments(ARG "MAIN_WITH_SCENARIOS" "" "LIBS;PROPERTIES;POSIX_ONLY;SUBDIRS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  foreach(subdir IN LISTS ARG_SUBDIRS)
    file(GLOB found CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/${subdir}/*.cpp")
    list(APPEND sources ${found})
  endforeach()
  # POSIX_ONLY: sources that drive POSIX itself (fork, signals, dlopen, file modes); the
  # Windows build leaves them out. Their call site says why.
  if(WIN32)
    foreach(posix_source IN LISTS ARG_POSIX_ONLY)
      list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/${posix_source}")
    endforeach()
  endif()
  if(NOT sources)
    return()
  endif()
  if(ARG_MAIN_WITH_SCENARIOS)
    list(APPEND sources ${CMAKE_SOURCE_DIR}/tests/support/ChildScenarioMain.cpp)
    set(gtest_main GTest::gtest)
  else()
    set(gtest_main GTest::gtest_main)
  endif()
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE quillvex_core quillvex_test_support ${ARG_LIBS}
                        ${gtest_main} GTest::gmock)
  target_compile_options(${name} PRIVATE ${QUILLVEX_WARNINGS})
  quillvex_batch_sources(${name})
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Under an emulator (Wine) each start costs seconds: one CTest test runs the whole binary.
    add_test(NAME ${name} COMMAND ${name})
    if(ARG_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${ARG_PROPERTIES})
    endif()
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES ${ARG_PROPERTIES})
  endif()
endfunction()
