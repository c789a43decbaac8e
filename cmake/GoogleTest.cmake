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

# hushgrain_test_cases(TARGET [SUFFIX .SUFFIX] [FILTER PATTERN] [PROPERTIES...]): registers the
# cases of the GoogleTest program TARGET (those that PATTERN, a --gtest_filter, selects) with
# CTest. Natively each case is a test of its own, discovered when the tests run, named after the
# case plus SUFFIX. In the cross build a Wine start costs a few tenths of a second, more than most
# cases: the program is one test, TARGET plus SUFFIX, that runs all its cases in one start; its
# output shows each case, and names the failing ones at its end. PROPERTIES are test properties.
function(hushgrain_test_cases target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "SUFFIX;FILTER" "PROPERTIES")
  if(CMAKE_CROSSCOMPILING)
    set(name ${target}${arg_SUFFIX})
    set(filter "")
    if(arg_FILTER)
      set(filter --gtest_filter=${arg_FILTER})
    endif()
    add_test(NAME ${name} COMMAND ${target} ${filter})
    if(arg_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
    hushgrain_wine_test_names(${name})
  else()
    set(options "")
    if(arg_SUFFIX)
      list(APPEND options TEST_SUFFIX ${arg_SUFFIX})
    endif()
    if(arg_FILTER)
      list(APPEND options TEST_FILTER ${arg_FILTER})
    endif()
    if(arg_PROPERTIES)
      list(APPEND options PROPERTIES ${arg_PROPERTIES})
    endif()
    # Test names keep the value's index, not its printed bytes: those hold addresses where a value
    # has pointers or vectors, and a name that changes from one start to the next is not found.
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
      ${options})
  endif()
endfunction()

# hushgrain_add_test(NAME SOURCES... LIBRARIES... [OWN_WINE_PREFIX] [PROPERTIES...]): a GoogleTest
# program, its cases registered by hushgrain_test_cases (under Wine in the cross build); PROPERTIES
# are test properties. OWN_WINE_PREFIX: under Wine the program runs in the prefix apart
# (wineprefix-alone), beside the programs of the main prefix; for cases that open message boxes
# (which take the foreground window of their prefix as owner) or that write the last-used settings
# file. The programs of that prefix share it (a prefix takes some 600 MB) and so run one at a time
# among themselves; each runs its cases one after the other in one process.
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
  hushgrain_test_cases(${name} PROPERTIES ${properties})
endfunction()
