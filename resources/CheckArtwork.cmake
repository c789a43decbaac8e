# cmake -DGENERATOR=hushgrain-artwork -DFOLDER=scratch -DCOMMITTED=resources -P CheckArtwork.cmake
# Draws the pictures anew and fails unless every file equals the committed one.
file(REMOVE_RECURSE "${FOLDER}")
file(MAKE_DIRECTORY "${FOLDER}")
execute_process(COMMAND "${GENERATOR}" "${FOLDER}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the artwork generator failed: ${status}")
endif()
foreach(name Splash.bmp Bands.bmp Logo.ico)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${FOLDER}/${name}"
    "${COMMITTED}/${name}" RESULT_VARIABLE different)
  if(NOT different EQUAL 0)
    message(FATAL_ERROR "${name} differs from the generator's output; regenerate it with "
      "hushgrain-artwork ${COMMITTED}")
  endif()
endforeach()
