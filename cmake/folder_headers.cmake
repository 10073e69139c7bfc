# SPDX-License-Identifier: MIT
# varnel_folder_headers(target [PRIVATE] [FOLDER folder]): the headers of one
# folder (the calling one unless FOLDER names another, from the source
# root), included as "<folder>/name.h", for `target` and, unless PRIVATE,
# what links it; for nothing else. The include directory holds a link to
# that one folder, so a library reaches the headers of the libraries it
# links and no others: the layers are held by the build.
function(varnel_folder_headers target)
  cmake_parse_arguments(H "PRIVATE" "FOLDER" "" ${ARGN})
  if(H_FOLDER)
    set(folder ${H_FOLDER})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  string(REPLACE "/" "_" key ${folder})
  set(dir ${PROJECT_BINARY_DIR}/include/${key})
  get_filename_component(parent ${dir}/${folder} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  if(NOT IS_SYMLINK ${dir}/${folder})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${dir}/${folder} SYMBOLIC)
  endif()
  if(H_PRIVATE)
    target_include_directories(${target} PRIVATE ${dir})
  else()
    target_include_directories(${target} PUBLIC ${dir})
  endif()
endfunction()
