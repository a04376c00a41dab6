# Every C++ source file of the tree is named in cmake/Sources.cmake or in the CMakeLists.txt of its
# folder or of a folder above it, so that no file is left out of the build that the lists spell out.
if(NOT QERN_SOURCE_DIR)
  message(FATAL_ERROR "QERN_SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE sources RELATIVE ${QERN_SOURCE_DIR}
  ${QERN_SOURCE_DIR}/codec/*.cpp ${QERN_SOURCE_DIR}/values/*.cpp ${QERN_SOURCE_DIR}/shell/*.cpp
  ${QERN_SOURCE_DIR}/platform/*.cpp ${QERN_SOURCE_DIR}/tools/*.cpp ${QERN_SOURCE_DIR}/tests/*.cpp
  ${QERN_SOURCE_DIR}/bench/*.cpp ${QERN_SOURCE_DIR}/python/*.cpp ${QERN_SOURCE_DIR}/examples/*.cpp)

# Whether `text` names `path` as a whole word of a list: after a space, a parenthesis, a quote or a
# slash of a variable's prefix, and before the same or the end.
function(names_path text path out)
  string(REGEX REPLACE "([][.+*?^$()])" "\\\\\\1" pattern "${path}")
  if(text MATCHES "(^|[ \t\n(\"/])${pattern}([ \t\n)\"]|$)")
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

file(READ ${QERN_SOURCE_DIR}/cmake/Sources.cmake shared_lists)
set(unlisted)
foreach(source IN LISTS sources)
  names_path("${shared_lists}" "${source}" found)
  get_filename_component(folder ${source} DIRECTORY)
  # From the file's own folder up to the root: lists there name it by its path relative to them.
  while(NOT found)
    set(lists ${QERN_SOURCE_DIR}/${folder}/CMakeLists.txt)
    if(folder STREQUAL "")
      set(lists ${QERN_SOURCE_DIR}/CMakeLists.txt)
    endif()
    if(EXISTS ${lists})
      file(READ ${lists} text)
      file(RELATIVE_PATH relative ${QERN_SOURCE_DIR}/${folder} ${QERN_SOURCE_DIR}/${source})
      names_path("${text}" "${relative}" found)
    endif()
    if(folder STREQUAL "")
      break()
    endif()
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  if(NOT found)
    list(APPEND unlisted ${source})
  endif()
endforeach()

if(unlisted)
  string(REPLACE ";" "\n  " unlisted "${unlisted}")
  message(FATAL_ERROR "C++ sources that no CMakeLists.txt names:\n  ${unlisted}")
endif()
list(LENGTH sources count)
message(STATUS "all ${count} C++ sources are listed")
