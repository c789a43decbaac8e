# cmake -DBUILD=build-folder -DPREFIX=empty-folder -DMODULE=Hushgrain.8bf -DFOLDER=plug-ins/win64
#       -P CheckInstall.cmake
# `cmake --install` of the build puts the module, unchanged, into the folder of its bitness.
cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "cmake --install ${BUILD} failed")
endif()
set(installed "${PREFIX}/${FOLDER}/Hushgrain.8bf")
if(NOT EXISTS "${installed}")
  message(FATAL_ERROR "no ${FOLDER}/Hushgrain.8bf in the installed tree")
endif()
file(SHA256 "${MODULE}" built)
file(SHA256 "${installed}" copy)
if(NOT built STREQUAL copy)
  message(FATAL_ERROR "${installed} differs from ${MODULE}")
endif()
file(GLOB_RECURSE modules RELATIVE "${PREFIX}" "${PREFIX}/*.8bf")
if(NOT modules STREQUAL "${FOLDER}/Hushgrain.8bf")
  message(FATAL_ERROR "modules installed: ${modules}; expected ${FOLDER}/Hushgrain.8bf alone")
endif()
message(STATUS "installed ${FOLDER}/Hushgrain.8bf")
