# GoogleTest from Debian's sources (package googletest), built with the project's own compiler and
# flags, so that the same suites build natively and for Windows.
set(HUSHGRAIN_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest source tree")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
add_subdirectory(${HUSHGRAIN_GTEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
# GoogleTest is not ours to check: it is built without the sanitizers and without debug
# information, which together made it the slowest unit of the native build, ahead of every test.
foreach(target gtest gtest_main)
  get_target_property(options ${target} COMPILE_OPTIONS)
  list(FILTER options EXCLUDE REGEX "^-f(no-)?sanitize|^-fno-omit-frame-pointer$")
  set_target_properties(${target} PROPERTIES COMPILE_OPTIONS "${options};-w;-g0")
endforeach()
if(WIN32)
  # MinGW's win32 thread model has no std::mutex, which GoogleTest's Notification needs.
  target_compile_options(gtest PUBLIC -include ${CMAKE_CURRENT_LIST_DIR}/GTestNotification.h)
endif()

include(GoogleTest)

# hushgrain_add_test(NAME SOURCES... LIBRARIES... [OWN_WINE_PREFIX] [PROPERTIES...]): a GoogleTest
# program whose cases CTest discovers when the tests run (under Wine for the Windows build);
# PROPERTIES are test properties given to every case. OWN_WINE_PREFIX: under Wine the program runs
# in the prefix apart (wineprefix-alone), one case at a time, beside the programs of the main
# prefix; for cases that open message boxes (which take the foreground window of their prefix as
# owner) or that write the last-used settings file. The programs of that prefix share it (a prefix
# takes some 600 MB) and so run one case at a time among themselves.
function(hushgrain_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "OWN_WINE_PREFIX" "" "SOURCES;LIBRARIES;PROPERTIES")
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} gtest_main)
  # Tests include their support as "tests/FOLDER/NAME.h".
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set(properties ${arg_PROPERTIES})
  if(CMAKE_CROSSCOMPILING)
    set(prefix ${CMAKE_BINARY_DIR}/wineprefix)
    if(arg_OWN_WINE_PREFIX)
      set(prefix ${CMAKE_BINARY_DIR}/wineprefix-alone)
      set_target_properties(${name} PROPERTIES
        CROSSCOMPILING_EMULATOR "${HUSHGRAIN_WINE_RUN};${prefix}")
      list(APPEND properties RESOURCE_LOCK ${prefix})
    endif()
    hushgrain_wine_prefix(${name} ${prefix})
  endif()
  if(properties)
    set(properties PROPERTIES ${properties})
  endif()
  # Test names keep the value's index, not its printed bytes: those hold addresses where a value
  # has pointers or vectors, and a name that changes from one start to the next is not found.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
    ${properties})
endfunction()
