# hushgrain_headers(TARGET FOLDER): the users of TARGET (and TARGET itself) include FOLDER's
# headers as "FOLDER/NAME.h". Each target gets an include folder of its own in the build holding a
# link to just its folder, so that a unit sees the headers of what it links and no others: the
# engine, which links neither the host layer nor Windows, cannot include their headers. Every
# library has its folder to itself.
function(hushgrain_headers target folder)
  set(root ${CMAKE_BINARY_DIR}/include/${target})
  # What an earlier configuration linked: a link to the folder, or a folder of links to files. Links
  # are removed as links, never followed.
  if(IS_SYMLINK ${root}/${folder})
    file(REMOVE ${root}/${folder})
  elseif(IS_DIRECTORY ${root}/${folder})
    file(GLOB links LIST_DIRECTORIES true ${root}/${folder}/*)
    foreach(link IN LISTS links)
      if(IS_SYMLINK ${link})
        file(REMOVE ${link})
      endif()
    endforeach()
    file(REMOVE_RECURSE ${root}/${folder})
  endif()
  get_filename_component(parent ${root}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
