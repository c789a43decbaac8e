# cmake -DNM=... -DLIBRARY=libhg_engine.a -P CheckAvx2Unit.cmake
# The engine's AVX2 unit, compiled for AVX2, defines Avx2Kernels() and no other symbol of external
# linkage: a shared inline or template function it defined would be AVX2 code that the linker
# may keep for every unit, and run on a processor without AVX2.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -g --defined-only -C ${LIBRARY} OUTPUT_VARIABLE dump
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -g --defined-only -C ${LIBRARY} failed")
endif()

# The member's part of the listing: from its name to the next blank line.
if(NOT dump MATCHES "\nCoreAvx2\\.cpp\\.(o|obj):\n(([^\n]+\n)*)")
  message(FATAL_ERROR "${LIBRARY} has no member CoreAvx2.cpp.o")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${CMAKE_MATCH_2}")
set(symbols "")
foreach(line IN LISTS lines)
  # ADDRESS TYPE NAME; names may hold blanks.
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  list(APPEND symbols "${symbol}")
endforeach()
if(NOT symbols STREQUAL "Avx2Kernels()")
  list(JOIN symbols "\n  " listed)
  message(FATAL_ERROR "CoreAvx2.cpp must define Avx2Kernels() alone, but defines:\n  ${listed}")
endif()
message(STATUS "CoreAvx2.cpp defines Avx2Kernels() alone")
