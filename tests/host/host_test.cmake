# A ctest that installs this build to a prefix of its own, builds the hosts of tests/host against it and runs them.
add_test(NAME host.installed_package
  COMMAND ${CMAKE_COMMAND}
    -DQERN_BUILD_DIR=${CMAKE_BINARY_DIR}
    -DQERN_HOST_SOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/host
    -DQERN_HOST_WORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/host
    "-DQERN_HOST_GENERATOR=${CMAKE_GENERATOR}"
    -DQERN_HOST_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DQERN_HOST_CXX_COMPILER=${CMAKE_CXX_COMPILER}
    -DQERN_HOST_SANITIZE=${QERN_SANITIZE}
    -DQERN_READELF=${CMAKE_READELF}
    -P ${CMAKE_CURRENT_SOURCE_DIR}/host/run_host_test.cmake)
set_tests_properties(host.installed_package PROPERTIES TIMEOUT 600 LABELS host)
