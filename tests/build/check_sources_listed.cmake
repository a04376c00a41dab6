# Every C++ source file of the tree is named in the CMakeLists.txt of its folder or of a folder above
# it, so that no file is left out of the build that the lists spell out.
if(NOT QERN_SOURCE_DIR)
  message(FATAL_ERROR "QERN_SOURCE_DIR is not set")
endif()

file(GLOB_RECURSE sources RELATIVE ${QERN_SOURCE_DIR}
  ${QERN_SOURCE_DIR}/codec/*.cpp ${QERN_SOURCE_DIR}/values/*.cpp ${QERN_SOURCE_DIR}/shell/*.cpp
  ${QERN_SOURCE_DIR}/platform/*.cpp ${QERN_SOURCE_DIR}/tools/*.cpp ${QERN_SOURCE_DIR}/tests/*.cpp
  ${QERN_SOURCE_DIR}/bench/*.cpp ${QERN_SOURCE_DIR}/python/*.cpp ${QERN_SOURCE_DIR}/examples/*.cpp)

set(unlisted)
foreach(source IN LISTS sources)
  get_filename_component(name ${source} NAME)
  get_filename_component(folder ${source} DIRECTORY)
  set(found FALSE)
  # From the file's own folder up to the root, the nearest lists that name it.
  while(NOT found)
    set(lists ${QERN_SOURCE_DIR}/${folder}/CMakeLists.txt)
    if(folder STREQUAL "")
      set(lists ${QERN_SOURCE_DIR}/CMakeLists.txt)
    endif()
    if(EXISTS ${lists})
      file(READ ${lists} text)
      string(FIND "${text}" "${name}" at)
      if(at GREATER -1)
        set(found TRUE)
      endif()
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
