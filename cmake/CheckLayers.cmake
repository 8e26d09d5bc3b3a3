# Fails when a library's source includes a header of a library above it (see VARN_SUBSYSTEMS in
# the top-level CMakeLists.txt). A file's layer is the folder it lies in, whatever its name. The
# link catches most upward calls; this catches the rest, header-only ones included.
#   cmake -DSOURCE_DIR=<root> "-DFOLDERS=<layers from the bottom up>" -P CheckLayers.cmake
# A layer is a folder, or several joined by "+" when one library's sources lie in each.

# The layer of a path inside the tree: the layer of its longest folder prefix, else -1.
function(layer_of path out)
  set(best -1)
  set(bestLength 0)
  set(index 0)
  foreach(layer IN LISTS FOLDERS)
    string(REPLACE "+" ";" folders "${layer}")
    foreach(folder IN LISTS folders)
      string(LENGTH "${folder}/" length)
      string(SUBSTRING "${path}" 0 ${length} prefix)
      if(prefix STREQUAL "${folder}/" AND length GREATER bestLength)
        set(best ${index})
        set(bestLength ${length})
      endif()
    endforeach()
    math(EXPR index "${index} + 1")
  endforeach()
  set(${out} ${best} PARENT_SCOPE)
endfunction()

# Every folder of every layer.
set(ALL_FOLDERS "")
foreach(layer IN LISTS FOLDERS)
  string(REPLACE "+" ";" folders "${layer}")
  list(APPEND ALL_FOLDERS ${folders})
endforeach()

set(problems "")
foreach(folder IN LISTS ALL_FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    layer_of(${file} own)
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"[^\"]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" header "${line}")
      # A path written from the including file's folder ("../ui/X.h") counts where it lands.
      if(header MATCHES "^\\.\\.?/")
        get_filename_component(folderOfFile ${file} DIRECTORY)
        get_filename_component(landed "${SOURCE_DIR}/${folderOfFile}/${header}" ABSOLUTE)
        file(RELATIVE_PATH header ${SOURCE_DIR} ${landed})
      endif()
      layer_of(${header} used)
      if(used GREATER own)
        list(GET FOLDERS ${own} ownFolder)
        list(GET FOLDERS ${used} usedFolder)
        string(APPEND problems "\n  ${file} (${ownFolder}/) includes ${header} (${usedFolder}/, a layer above)")
      endif()
    endforeach()
  endforeach()
endforeach()

# A document's concrete insert chain comes from InsertChain::of, the one cast in plugins/.
foreach(folder IN LISTS ALL_FOLDERS)
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file IN LISTS files)
    if(NOT file MATCHES "^plugins/")
      file(STRINGS ${SOURCE_DIR}/${file} casts REGEX "dynamic_(pointer_)?cast<(const )?InsertChain[*>]")
      if(casts)
        string(APPEND problems "\n  ${file} casts to InsertChain: use InsertChain::of")
      endif()
    endif()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Libraries depend only on those below them:${problems}")
endif()
