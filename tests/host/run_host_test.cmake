# Install, configure, build and run the out-of-tree host; any failing step fails the test.
foreach(step_var QERN_BUILD_DIR QERN_HOST_SOURCE_DIR QERN_HOST_WORK_DIR)
  if(NOT ${step_var})
    message(FATAL_ERROR "${step_var} is not set")
  endif()
endforeach()

set(prefix ${QERN_HOST_WORK_DIR}/prefix)
set(host_build ${QERN_HOST_WORK_DIR}/build)
file(REMOVE_RECURSE ${prefix} ${host_build})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
endfunction()

run_step("installing the build tree" ${CMAKE_COMMAND} --install ${QERN_BUILD_DIR} --prefix ${prefix})
run_step("configuring the host" ${CMAKE_COMMAND} -S ${QERN_HOST_SOURCE_DIR} -B ${host_build}
  -G "${QERN_HOST_GENERATOR}"
  -DCMAKE_BUILD_TYPE=${QERN_HOST_BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${QERN_HOST_CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DQERN_HOST_SANITIZE=${QERN_HOST_SANITIZE})
run_step("building the host" ${CMAKE_COMMAND} --build ${host_build})
run_step("running the host" ${host_build}/qern_host_test)
run_step("running the host written with qern.hpp" ${host_build}/qern_layer_host)
