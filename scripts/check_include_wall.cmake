# SPDX-License-Identifier: MIT
# The include wall: a source reaches the headers of its own library's folder
# and of the libraries it links, and no others, not even those of a
# subfolder. The include directories of each library's compile command
# (compile_commands.json) are held against the table of what it may reach.
# Each case then plants one include at the top of a copy of a real source
# and compiles the copy with that source's own command: an include across
# the wall must fail for want of the header, one through it must build. Then every include of the tree is
# looked at: it names its header from the source root, so that the folder
# of the including file (which the compiler searches first) lends it
# nothing.
#   cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P check_include_wall.cmake

# source | planted include | fails or builds
set(cases
  "kit/screen.cpp|kit/term/ncurses_terminal.h|fails"
  "kit/screen.cpp|kit/testing/scripted_terminal.h|fails"
  "kit/screen.cpp|kit/window.h|builds"
  "shell/commands/disk_commands.cpp|shell/environment.h|fails"
  "shell/commands/disk_commands.cpp|mount/ui/mount_ui.h|fails"
  "shell/commands/disk_commands.cpp|mount/mount.h|builds"
  "catalogue/catalogue.cpp|catalogue/ui/selection.h|fails"
  "catalogue/catalogue.cpp|kit/ui.h|fails"
  "mount/mount.cpp|mount/ui/mount_ui.h|fails"
  "mount/mount.cpp|mount/media/media_file.h|fails"
  "mount/media/reconcile.cpp|mount/ui/mount_ui.h|fails"
  "mount/media/reconcile.cpp|mount/mount.h|builds"
  "mount/ui/forms.cpp|shell/app.h|fails"
  "mount/ui/forms.cpp|catalogue/catalogue.h|builds"
  "bbs/paths.cpp|catalogue/catalogue.h|fails"
  "list/list_groups.cpp|kit/screen.h|fails"
  "list/list_groups.cpp|cp437/cp437.h|builds"
  "shell/app.cpp|kit/term/ncurses_terminal.h|fails"
  "shell/main.cpp|kit/term/ncurses_terminal.h|builds"
  "kit/term/ncurses_terminal.cpp|signals/signals.h|builds"
  "shell/commands/disk_commands.cpp|signals/signals.h|builds"
  "kit/screen.cpp|signals/signals.h|fails"
  "shell/app.cpp|signals/signals.h|fails"
  "signals/signals.cpp|kit/screen.h|fails")

# library or program | the folders whose headers its sources reach: its own
# and those of what it links, and of what those link publicly (docs/developers.md
# "How the code is arranged" says the same)
set(reach
  "cp437|cp437"
  "bbs|bbs"
  "kit|kit"
  "signals|signals"
  "kit_term|cp437 kit kit/term signals"
  "catalogue|bbs catalogue"
  "catalogue_ui|bbs catalogue catalogue/ui kit"
  "mount|bbs catalogue mount"
  "mount_ui|bbs catalogue kit mount mount/ui"
  "mount_media|bbs catalogue cp437 mount mount/media"
  "attributes|attributes bbs catalogue kit"
  "shell|attributes bbs catalogue catalogue/ui kit mount mount/media mount/ui shell"
  "disk_commands|bbs catalogue cp437 mount mount/media shell/commands signals"
  "varnel|attributes bbs catalogue catalogue/ui kit kit/term mount mount/media mount/ui shell shell/commands signals"
  "listing|bbs cp437 list"
  "varlist|bbs list")

if(NOT SOURCE_DIR OR NOT BINARY_DIR)
  message(FATAL_ERROR "usage: cmake -DSOURCE_DIR=... -DBINARY_DIR=... -P check_include_wall.cmake")
endif()
file(READ ${BINARY_DIR}/compile_commands.json commands)
string(JSON count LENGTH "${commands}")
math(EXPR last "${count} - 1")

# The command and directory that compile `source`, in <out> and <out>_DIR.
function(compile_command source out)
  foreach(i RANGE ${last})
    string(JSON file GET "${commands}" ${i} file)
    if(file STREQUAL "${SOURCE_DIR}/${source}")
      string(JSON command GET "${commands}" ${i} command)
      string(JSON dir GET "${commands}" ${i} directory)
      set(${out} "${command}" PARENT_SCOPE)
      set(${out}_DIR "${dir}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "${source} is not in ${BINARY_DIR}/compile_commands.json")
endfunction()

# What each library's sources reach, read from the include directories of
# the command that compiles the first of them: each holds one folder.
set(failures 0)
foreach(entry IN LISTS reach)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 target)
  list(GET fields 1 expected)
  set(command "")
  foreach(i RANGE ${last})
    string(JSON command GET "${commands}" ${i} command)
    if(command MATCHES " -o [^ ]*CMakeFiles/${target}\\.dir/")
      break()
    endif()
    set(command "")
  endforeach()
  if(command STREQUAL "")
    message(SEND_ERROR "no source of ${target} in compile_commands.json")
    math(EXPR failures "${failures} + 1")
    continue()
  endif()
  separate_arguments(args UNIX_COMMAND "${command}")
  set(folders "")
  foreach(arg IN LISTS args)
    if(arg MATCHES "^-I(${BINARY_DIR}/include/[^ ]+)$")
      set(dir ${CMAKE_MATCH_1})
      file(GLOB_RECURSE links LIST_DIRECTORIES false RELATIVE ${dir} ${dir}/*)
      foreach(link IN LISTS links)
        get_filename_component(folder ${link} DIRECTORY)
        list(APPEND folders ${folder})
      endforeach()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  string(REPLACE ";" " " folders "${folders}")
  if(folders STREQUAL expected)
    message(STATUS "${target} reaches ${folders}")
  else()
    message(SEND_ERROR "${target} reaches the headers of ${folders}, not of ${expected}")
    math(EXPR failures "${failures} + 1")
  endif()
endforeach()

set(work ${BINARY_DIR}/include_wall)
file(REMOVE_RECURSE ${work})
file(MAKE_DIRECTORY ${work})
set(n 0)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 source)
  list(GET fields 1 header)
  list(GET fields 2 expected)
  math(EXPR n "${n} + 1")
  compile_command(${source} command)
  get_filename_component(ext ${source} EXT)
  set(copy ${work}/planted_${n}${ext})
  file(READ ${SOURCE_DIR}/${source} text)
  file(WRITE ${copy} "#include \"${header}\"\n${text}")
  string(REPLACE "${SOURCE_DIR}/${source}" "${copy}" command "${command}")
  separate_arguments(args UNIX_COMMAND "${command}")
  # Compiled, not kept.
  list(FIND args -o o)
  if(o GREATER -1)
    math(EXPR object "${o} + 1")
    list(REMOVE_AT args ${o} ${object})
  endif()
  execute_process(COMMAND ${args} -fsyntax-only WORKING_DIRECTORY ${command_DIR}
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(expected STREQUAL "builds")
    if(status EQUAL 0)
      message(STATUS "builds, as it must: ${source} including ${header}")
    else()
      message(SEND_ERROR "${source} including ${header} must build, and does not:\n${output}")
      math(EXPR failures "${failures} + 1")
    endif()
  else()
    # The one failure that counts is the planted header not found (as GCC
    # and as clang say it), not one that it includes.
    string(FIND "${output}" "${header}: No such file or directory" gcc_says)
    string(FIND "${output}" "'${header}' file not found" clang_says)
    if(status EQUAL 0)
      message(SEND_ERROR "${source} including ${header} builds: the wall has a gap")
      math(EXPR failures "${failures} + 1")
    elseif(gcc_says EQUAL -1 AND clang_says EQUAL -1)
      message(SEND_ERROR "${source} including ${header} fails, but not for want of the header:\n${output}")
      math(EXPR failures "${failures} + 1")
    else()
      message(STATUS "fails, as it must: ${source} including ${header}")
    endif()
  endif()
endforeach()

# Every include of the tree from the source root: no "..", no absolute
# path, nothing found beside the including file. Build directories inside
# the tree (those with a CMakeCache.txt) are not the tree's.
file(GLOB_RECURSE caches LIST_DIRECTORIES false ${SOURCE_DIR}/*/CMakeCache.txt)
set(pruned "")
foreach(cache IN LISTS caches)
  get_filename_component(d ${cache} DIRECTORY)
  list(APPEND pruned "${d}/")
endforeach()
file(GLOB_RECURSE files LIST_DIRECTORIES false
     ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.c)
set(looked 0)
foreach(file IN LISTS files)
  set(skip FALSE)
  foreach(d IN LISTS pruned ITEMS "${SOURCE_DIR}/.git/")
    string(FIND "${file}" "${d}" at)
    if(at EQUAL 0)
      set(skip TRUE)
    endif()
  endforeach()
  if(skip)
    continue()
  endif()
  math(EXPR looked "${looked} + 1")
  get_filename_component(here ${file} DIRECTORY)
  file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
  file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[\"<]([^\">]*)[\">].*$" "\\1" included "${line}")
    if(included MATCHES "(^|/)\\.\\.(/|$)" OR included MATCHES "^/")
      message(SEND_ERROR "${name}: ${line}: an include names its header from the source root")
      math(EXPR failures "${failures} + 1")
    elseif(line MATCHES "\"" AND EXISTS ${here}/${included})
      message(SEND_ERROR "${name}: ${line}: found beside the including file, past the include wall")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(looked EQUAL 0)
  message(SEND_ERROR "no source file found under ${SOURCE_DIR}")
endif()

if(failures GREATER 0)
  message(FATAL_ERROR "${failures} breach(es) of the include wall")
endif()
message(STATUS "the include wall holds: ${n} planted includes, ${looked} files looked at")
