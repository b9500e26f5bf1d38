# The includes' check of one part of a folder (see dlv_part in the top
# CMakeLists.txt): no file of the part includes a header of another part of
# the folder that the part does not name below it. Run as
#   cmake -DMAP=<build>/parts/<folder>.cmake -DPART=<part> -DSTAMP=<file> -P check_part_includes.cmake
# MAP sets FOLDER, OWNER_<header> (the part that owns each header of the
# folder, as "<folder>/..."), BELOW_<part> and FILES_<part>. A header of the
# folder that no part owns (its *_state.h) is readable by all. On success
# STAMP is touched; else every offending include is named and the build
# fails.
include(${MAP})
set(_allowed ${PART} ${BELOW_${PART}})
set(_bad "")
foreach(_file ${FILES_${PART}})
  file(STRINGS ${_file} _lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"${FOLDER}/")
  foreach(_line ${_lines})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" _header "${_line}")
    if(DEFINED "OWNER_${_header}")
      set(_owner "${OWNER_${_header}}")
      list(FIND _allowed ${_owner} _at)
      if(_at EQUAL -1)
        string(APPEND _bad "  ${_file} includes ${_header}, of the part ${_owner}\n")
      endif()
    endif()
  endforeach()
endforeach()
if(NOT _bad STREQUAL "")
  list(JOIN _allowed " " _names)
  message(FATAL_ERROR "${FOLDER}/${PART} may include only the headers of the parts ${_names} "
                      "(and the folder's *_state.h):\n${_bad}"
                      "A part calls only the parts below it that it names (dlv_part in src/${FOLDER}/CMakeLists.txt).")
endif()
file(TOUCH ${STAMP})
