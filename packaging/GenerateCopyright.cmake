# cmake -DLICENSE=LICENSE -DOUTPUT=FILE -P GenerateCopyright.cmake
# The package's copyright file in Debian's machine-readable form: our files under the licence of
# LICENSE (its copyright line and text), with a note on the stb code in the reference tools.
file(STRINGS ${LICENSE} lines)
set(copyright "")
set(text "")
set(in_text FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^Copyright (\\(c\\) )?(.*)$" AND NOT in_text)
    set(copyright "${CMAKE_MATCH_2}")
  elseif(line MATCHES "^Permission")
    set(in_text TRUE)
  endif()
  if(in_text)
    # The text as a field's continuation lines: an empty line becomes " .".
    if(line STREQUAL "")
      string(APPEND text " .\n")
    else()
      string(APPEND text " ${line}\n")
    endif()
  endif()
endforeach()
if(copyright STREQUAL "" OR text STREQUAL "")
  message(FATAL_ERROR "${LICENSE}: no copyright line or no licence text")
endif()
file(WRITE ${OUTPUT} "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: hushgrain
Comment: hushgrain-filter and hushgrain-sample contain the PNG reader and writer
 of stb_image and stb_image_write (Debian's libstb-dev), which their authors put
 in the public domain or, at the user's choice, under the Expat (MIT) licence.
 THIRD-PARTY.md beside this file lists what the programs link.

Files: *
Copyright: ${copyright}
License: Expat
${text}")
