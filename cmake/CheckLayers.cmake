# Fails when a library's source includes a header of a library above it (see VARN_SUBSYSTEMS in
# the top-level CMakeLists.txt). The link catches most upward calls; this catches the rest,
# header-only ones included.
#   cmake -DSOURCE_DIR=<root> "-DFOLDERS=<folders from the bottom up>" -P CheckLayers.cmake

# The layer of a path inside the tree: its longest folder prefix in FOLDERS, else -1.
function(layer_of path out)
  set(best -1)
  set(bestLength 0)
  set(index 0)
  foreach(folder IN LISTS FOLDERS)
    string(LENGTH "${folder}/" length)
    string(SUBSTRING "${path}" 0 ${length} prefix)
    if(prefix STREQUAL "${folder}/" AND length GREATER bestLength)
      set(best ${index})
      set(bestLength ${length})
    endif()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

set(problems "")
foreach(folder IN LISTS FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    layer_of(${file} own)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      layer_of(${header} used)
      if(used GREATER own)
        list(GET FOLDERS ${own} ownFolder)
        list(GET FOLDERS ${used} usedFolder)
        string(APPEND problems "\n  ${file} (${ownFolder}/) includes ${header} (${usedFolder}/, a layer above)")
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Libraries depend only on those below them:${problems}")
endif()
