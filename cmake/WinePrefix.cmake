# Wine prefixes of the build's own, for the Windows build's tests. Creating one takes Wine several
# seconds, so the build creates them, side by side with compiling, before the tests need them.
find_program(HUSHGRAIN_WINE wine)

# hushgrain_wine_prefix(TARGET PREFIX): TARGET's programs run in PREFIX, created before TARGET.
function(hushgrain_wine_prefix target prefix)
  if(NOT HUSHGRAIN_WINE)
    return()
  endif()
  file(RELATIVE_PATH name ${CMAKE_BINARY_DIR} ${prefix})
  string(MAKE_C_IDENTIFIER "wine_${name}" prefix_target)
  if(NOT TARGET ${prefix_target})
    add_custom_command(OUTPUT ${prefix}/system.reg
      COMMAND ${HUSHGRAIN_WINE_RUN} ${prefix} cmd /c exit
      COMMENT "Creating the Wine prefix ${prefix}")
    add_custom_target(${prefix_target} DEPENDS ${prefix}/system.reg)
  endif()
  add_dependencies(${target} ${prefix_target})
endfunction()

# hushgrain_wine_test_names(TEST...): each test's name in its environment as HUSHGRAIN_TEST, by
# which cmake/wine-run names the test when it had to start a program twice.
function(hushgrain_wine_test_names)
  foreach(test IN LISTS ARGN)
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "HUSHGRAIN_TEST=set:${test}")
  endforeach()
endfunction()
