# cmake -DINPUT=PiPL.txt -DOUTPUT=Hushgrain-PiPL.rc -DMACHINE=x86|x86_64 -P GeneratePiPL.cmake
# Turns the readable PiPL description into a resource script of raw data for windres, for the
# module of one machine: the description's `code` key becomes that machine's code property.

if(NOT DEFINED INPUT OR NOT DEFINED OUTPUT OR NOT DEFINED MACHINE)
  message(FATAL_ERROR
    "usage: cmake -DINPUT=description -DOUTPUT=script.rc -DMACHINE=x86|x86_64 -P GeneratePiPL.cmake")
endif()
if(MACHINE STREQUAL "x86")
  set(code_key wx86)
elseif(MACHINE STREQUAL "x86_64")
  set(code_key 8664)
else()
  message(FATAL_ERROR "MACHINE is x86 or x86_64, not '${MACHINE}'")
endif()

# The bytes of a string as a list of two-digit hexadecimal values.
function(string_bytes text out)
  string(HEX "${text}" hex)
  string(REGEX MATCHALL ".." bytes "${hex}")
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()

function(hex_byte value out)
  math(EXPR value "${value}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${value}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  if(length EQUAL 1)
    set(digits "0${digits}")
  endif()
  set(${out} ${digits} PARENT_SCOPE)
endfunction()

# A 32-bit integer as four little-endian bytes.
function(int32_bytes value out)
  set(bytes "")
  foreach(shift 0 8 16 24)
    math(EXPR byte "(${value} >> ${shift}) & 0xFF")
    hex_byte(${byte} digits)
    list(APPEND bytes ${digits})
  endforeach()
  set(${out} ${bytes} PARENT_SCOPE)
endfunction()

# A four-character code as a resource-script integer constant (first character high).
function(fourcc_constant code out)
  string(LENGTH "${code}" length)
  if(NOT length EQUAL 4)
    message(FATAL_ERROR "${INPUT}: '${code}' is not a four-character code")
  endif()
  string(HEX "${code}" hex)
  string(TOUPPER "${hex}" hex)
  set(${out} "0x${hex}L" PARENT_SCOPE)
endfunction()

# Bytes as a resource-script string: printable characters as they are, the rest as octal escapes.
function(bytes_literal out)
  set(text "")
  foreach(byte ${ARGN})
    math(EXPR value "0x${byte}")
    if(value GREATER_EQUAL 32 AND value LESS 127 AND NOT value EQUAL 34 AND NOT value EQUAL 92)
      string(ASCII ${value} char)
      string(APPEND text "${char}")
    else()
      math(EXPR high "${value} / 64")
      math(EXPR middle "(${value} / 8) % 8")
      math(EXPR low "${value} % 8")
      string(APPEND text "\\${high}${middle}${low}")
    endif()
  endforeach()
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

file(STRINGS "${INPUT}" lines)
set(properties "")
set(count 0)
set(resource "")
foreach(line IN LISTS lines)
  if(line MATCHES "^[ \t]*(#|$)")
    continue()
  endif()
  if(line MATCHES "^resource[ \t]+([A-Za-z0-9]+)[ \t]+([0-9]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]+(0x[0-9A-Fa-f]+)[ \t]*$")
    set(resource "${CMAKE_MATCH_2} ${CMAKE_MATCH_1}\nLANGUAGE ${CMAKE_MATCH_3}, ${CMAKE_MATCH_4}\n")
    continue()
  endif()
  if(NOT line MATCHES "^([^ \t]+)[ \t]+([^ \t]+)[ \t]+([a-z0-9]+)[ \t]+(.*[^ \t])[ \t]*$")
    message(FATAL_ERROR "${INPUT}: cannot read the line '${line}'")
  endif()
  set(vendor "${CMAKE_MATCH_1}")
  set(key "${CMAKE_MATCH_2}")
  set(format "${CMAKE_MATCH_3}")
  set(value "${CMAKE_MATCH_4}")
  if(key STREQUAL "code")
    set(key ${code_key})
  endif()

  if(format STREQUAL "fourcc")
    string_bytes("${value}" data)
    list(REVERSE data)
  elseif(format STREQUAL "int32")
    int32_bytes("${value}" data)
  elseif(format STREQUAL "pstring" OR format STREQUAL "pstring0")
    string(LENGTH "${value}" length)
    if(length GREATER 255)
      message(FATAL_ERROR "${INPUT}: '${value}' is longer than 255 characters")
    endif()
    hex_byte(${length} data)
    string_bytes("${value}" characters)
    list(APPEND data ${characters})
    if(format STREQUAL "pstring0")
      list(APPEND data 00)
    endif()
  elseif(format STREQUAL "cstring")
    string_bytes("${value}" data)
    list(APPEND data 00)
  elseif(format STREQUAL "bytes")
    string(REGEX REPLACE "[ \t]+" ";" data "${value}")
    foreach(byte ${data})
      if(NOT byte MATCHES "^[0-9A-Fa-f][0-9A-Fa-f]$")
        message(FATAL_ERROR "${INPUT}: '${byte}' in property ${key} is not a hexadecimal byte")
      endif()
    endforeach()
  else()
    message(FATAL_ERROR "${INPUT}: unknown format '${format}' of property ${key}")
  endif()

  # The data, zero-padded to a multiple of 4. The stored length counts the padding: hosts that
  # step to the next property by the length as stored then find it, and hosts that round the
  # length up find the same place.
  list(LENGTH data length)
  set(padded ${data})
  math(EXPR padding "(4 - ${length} % 4) % 4")
  foreach(i RANGE 1 ${padding})
    if(padding GREATER 0)
      list(APPEND padded 00)
    endif()
  endforeach()
  list(LENGTH padded storedLength)
  fourcc_constant("${vendor}" vendorConstant)
  fourcc_constant("${key}" keyConstant)
  bytes_literal(literal ${padded})
  string(APPEND properties
    "  /* ${vendor} ${key}, ${length} bytes of data and ${padding} of padding */\n"
    "  ${vendorConstant}, ${keyConstant}, 0L, ${storedLength}L,\n"
    "  ${literal},\n")
  math(EXPR count "${count} + 1")
endforeach()

if(resource STREQUAL "")
  message(FATAL_ERROR "${INPUT}: no 'resource' line")
endif()
# The list ends without a separator after its last item.
string(REGEX REPLACE ",\n$" "\n" properties "${properties}")
file(WRITE "${OUTPUT}"
  "/* Generated from ${INPUT} for ${MACHINE} by GeneratePiPL.cmake. */\n"
  "${resource}"
  "BEGIN\n"
  "  /* list signature, version and property count */\n"
  "  1, 0L, ${count}L,\n"
  "${properties}"
  "END\n")
