# cmake -DNM=... -DLIBRARY=libhg_engine.a -DUNIT=CoreAvx2 -DKERNELS=Avx2Kernels \
#   -P CheckVectorUnit.cmake
# An engine unit compiled for a wider instruction set (AVX2, AVX-512) defines its KERNELS() and no
# other symbol of external linkage: a shared inline or template function it defined would be code
# for that instruction set that the linker may keep for every unit, and run on a processor
# without it.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -g --defined-only -C ${LIBRARY} OUTPUT_VARIABLE dump
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${NM} -g --defined-only -C ${LIBRARY} failed")
endif()

# The member's part of the listing: from its name to the next blank line.
if(NOT dump MATCHES "\n${UNIT}\\.cpp\\.(o|obj):\n(([^\n]+\n)*)")
  message(FATAL_ERROR "${LIBRARY} has no member ${UNIT}.cpp.o")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${CMAKE_MATCH_2}")
set(symbols "")
foreach(line IN LISTS lines)
  # ADDRESS TYPE NAME; names may hold blanks.
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" symbol "${line}")
  list(APPEND symbols "${symbol}")
endforeach()
if(NOT symbols STREQUAL "${KERNELS}()")
  list(JOIN symbols "\n  " listed)
  message(FATAL_ERROR "${UNIT}.cpp must define ${KERNELS}() alone, but defines:\n  ${listed}")
endif()
message(STATUS "${UNIT}.cpp defines ${KERNELS}() alone")
