# Runs embed_assets only when the inputs differ from those of the last run: the
# files of the dist folder (names and contents), the icon and the tool itself.
# A UI build that writes the same files again costs one hash, not a compression.
#   cmake -DTOOL=<embed_assets> -DDIST=<folder> -DOUT=<file.cpp> -DICON=<png> -P embed_if_changed.cmake
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${DIST} ${DIST}/*)
list(SORT files)
set(digest "")
foreach(f IN LISTS files ITEMS)
  file(SHA256 ${DIST}/${f} h)
  string(APPEND digest "${f} ${h}\n")
endforeach()
file(SHA256 ${ICON} icon_hash)
file(SHA256 ${TOOL} tool_hash)
string(APPEND digest "icon ${icon_hash}\ntool ${tool_hash}\n")
string(SHA256 digest "${digest}")

set(stamp ${OUT}.inputs)
if(EXISTS ${OUT} AND EXISTS ${stamp})
  file(READ ${stamp} last)
  if(last STREQUAL digest)
    return()
  endif()
endif()
execute_process(COMMAND ${TOOL} ${DIST} ${OUT} --icon ${ICON} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(REMOVE ${stamp})
  message(FATAL_ERROR "embed_assets failed (${rc})")
endif()
file(WRITE ${stamp} ${digest})
