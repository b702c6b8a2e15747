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
  set_property(GLOBAL APPEND PROPERTY QUILLVEX_CORE_MODULES ${name})
endfunction()

# One GoogleTest binary per test folder, every .cpp in it; each case is its own CTest test
# so `ctest -j` spreads them over the cores.
function(quillvex_test_folder name)
  cmake_parse_arguments(ARG "" "" "LIBS;PROPERTIES;POSIX_ONLY" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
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
  add_executable(${name} ${sources})
  target_link_libraries(${name} PRIVATE quillvex_core quillvex_test_support ${ARG_LIBS}
                        GTest::gtest_main GTest::gmock)
  target_compile_options(${name} PRIVATE ${QUILLVEX_WARNINGS})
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
