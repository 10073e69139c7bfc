# SPDX-License-Identifier: MIT
# varnel_folder_headers(target [PRIVATE] [FOLDER folder]): the headers of one
# folder (the calling one unless FOLDER names another, from the source
# root), included as "<folder>/name.h", for `target` and, unless PRIVATE,
# what links it; for nothing else. The include directory holds a link to
# each header of that folder and none to its subfolders, which are other
# libraries: a library reaches the headers of the libraries it links and no
# others, and the layers are held by the build (build.include_wall shows it).
function(varnel_folder_headers target)
  cmake_parse_arguments(H "PRIVATE" "FOLDER" "" ${ARGN})
  if(H_FOLDER)
    set(folder ${H_FOLDER})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" key ${folder})
  set(dir ${PROJECT_BINARY_DIR}/include/${key})
  set(links ${dir}/${folder})
  # A header added or removed configures again.
  file(GLOB headers CONFIGURE_DEPENDS RELATIVE ${PROJECT_SOURCE_DIR}/${folder} ${PROJECT_SOURCE_DIR}/${folder}/*.h)
  # An older build linked the whole folder.
  if(IS_SYMLINK ${links})
    file(REMOVE ${links})
  endif()
  file(MAKE_DIRECTORY ${links})
  file(GLOB present RELATIVE ${links} ${links}/*)
  foreach(name IN LISTS present)
    if(NOT name IN_LIST headers)
      file(REMOVE ${links}/${name})
    endif()
  endforeach()
  foreach(name IN LISTS headers)
    if(NOT IS_SYMLINK ${links}/${name})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder}/${name} ${links}/${name} SYMBOLIC)
    endif()
  endforeach()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE ${dir})
  elseif(H_PRIVATE)
    target_include_directories(${target} PRIVATE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
