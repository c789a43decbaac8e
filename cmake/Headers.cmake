# hushgrain_headers(TARGET FOLDER [FILE...]): the users of TARGET (and TARGET itself) include
# FOLDER's headers as "FOLDER/NAME.h": every header of FOLDER, or only the FILEs given. Each
# target gets an include folder of its own in the build holding links to just those headers, so
# that a unit sees the headers of what it links and no others: the engine, which links neither
# the host layer nor Windows, cannot include their headers. The portable layers and the host
# services, whose folders they share with the layers above, name their files; a Windows layer
# that has its folder to itself (or is the top) exposes the whole folder.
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
  if(ARGN)
    file(MAKE_DIRECTORY ${root}/${folder})
    foreach(file IN LISTS ARGN)
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${file} ${root}/${folder}/${file} SYMBOLIC)
    endforeach()
  else()
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${root})
  else()
    target_include_directories(${target} PUBLIC ${root})
  endif()
endfunction()
