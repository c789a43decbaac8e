# cmake -P packaging/ModulesArchive.cmake [-DWIN32_BUILD=DIR] [-DWIN64_BUILD=DIR] [-DOUTPUT_DIR=DIR]
# The zip of both modules, stripped, with the install text and the licences:
# OUTPUT_DIR/Hushgrain-VERSION-windows.zip, from the builds of the win32 and win64 presets
# (defaults: build/win32, build/win64 and build, relative to the source folder).
get_filename_component(source ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
foreach(setting_and_default "WIN32_BUILD|build/win32" "WIN64_BUILD|build/win64" "OUTPUT_DIR|build")
  string(REPLACE "|" ";" setting_and_default "${setting_and_default}")
  list(GET setting_and_default 0 setting)
  list(GET setting_and_default 1 default)
  if(NOT DEFINED ${setting})
    set(${setting} ${default})
  endif()
  get_filename_component(${setting} ${${setting}} ABSOLUTE BASE_DIR ${source})
endforeach()

file(STRINGS ${source}/base/Version.h version REGEX "HUSHGRAIN_VERSION_STRING")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" VERSION "${version}")
set(name Hushgrain-${VERSION}-windows)
set(stage ${OUTPUT_DIR}/${name})
file(REMOVE_RECURSE ${stage})
file(REMOVE ${OUTPUT_DIR}/${name}.zip)

# Each build installs its module under plug-ins/BITNESS and the licences beside plug-ins.
foreach(pair "${WIN32_BUILD}|win32" "${WIN64_BUILD}|win64")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 build)
  list(GET pair 1 bitness)
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${build} --prefix ${stage} --strip
                  RESULT_VARIABLE status OUTPUT_QUIET)
  if(NOT status EQUAL 0 OR NOT EXISTS ${stage}/plug-ins/${bitness}/Hushgrain.8bf)
    message(FATAL_ERROR "no ${bitness} module from ${build}: build the ${bitness} preset first")
  endif()
endforeach()
configure_file(${CMAKE_CURRENT_LIST_DIR}/INSTALL-Windows.txt ${stage}/INSTALL.txt @ONLY
               NEWLINE_STYLE CRLF)

execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${name}.zip --format=zip ${name}
                WORKING_DIRECTORY ${OUTPUT_DIR} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "could not write ${OUTPUT_DIR}/${name}.zip")
endif()
message(STATUS "${OUTPUT_DIR}/${name}.zip")
