# The module's resources on POSIX: the registry script (REGISTRY 101) and the project name (string 100),
# compiled into qern_core from a source generated out of shell/qern.rgs. Windows builds take them from shell/qern.rc.
if(NOT WIN32)
  set(QERN_RGS_FILE ${CMAKE_CURRENT_SOURCE_DIR}/shell/qern.rgs)
  set(QERN_RGS_RESOURCE_SOURCE ${CMAKE_CURRENT_BINARY_DIR}/generated/qern_rgs_resource.cpp)
  add_custom_command(OUTPUT ${QERN_RGS_RESOURCE_SOURCE}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${QERN_RGS_FILE} -DOUTPUT=${QERN_RGS_RESOURCE_SOURCE}
            -DRESOURCE_ID=101 -DSTRING_ID=100 -DSTRING_TEXT=QERN
            -P ${CMAKE_CURRENT_LIST_DIR}/EmbedShellResources.cmake
    DEPENDS ${QERN_RGS_FILE} ${CMAKE_CURRENT_LIST_DIR}/EmbedShellResources.cmake
    COMMENT "Embedding the registry script"
    VERBATIM)
  target_sources(qern_core PRIVATE ${QERN_RGS_RESOURCE_SOURCE})
endif()
