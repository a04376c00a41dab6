# Install, build the out-of-tree hosts, run them with no library path set, from the prefix and from a
# moved copy of it, and build one with pkg-config alone; any failing step fails the test.
foreach(step_var QERN_BUILD_DIR QERN_HOST_SOURCE_DIR QERN_HOST_WORK_DIR QERN_READELF)
  if(NOT ${step_var})
    message(FATAL_ERROR "${step_var} is not set")
  endif()
endforeach()

set(prefix ${QERN_HOST_WORK_DIR}/prefix)
set(moved ${QERN_HOST_WORK_DIR}/moved)
set(host_build ${QERN_HOST_WORK_DIR}/build)
file(REMOVE_RECURSE ${prefix} ${moved} ${host_build})

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${what} failed (${result})")
  endif()
endfunction()

# A host program run as a user would start it: no library path in its environment.
function(run_host what)
  run_step("${what}" ${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH ${ARGN})
endfunction()

run_step("installing the build tree" ${CMAKE_COMMAND} --install ${QERN_BUILD_DIR} --prefix ${prefix})
run_step("configuring the hosts" ${CMAKE_COMMAND} -S ${QERN_HOST_SOURCE_DIR} -B ${host_build}
  -G "${QERN_HOST_GENERATOR}"
  -DCMAKE_BUILD_TYPE=${QERN_HOST_BUILD_TYPE}
  -DCMAKE_CXX_COMPILER=${QERN_HOST_CXX_COMPILER}
  -DCMAKE_PREFIX_PATH=${prefix}
  -DQERN_HOST_SANITIZE=${QERN_HOST_SANITIZE})
run_step("building the hosts" ${CMAKE_COMMAND} --build ${host_build})

# The component-only host must depend on the module alone, so that the platform layer is found
# through the module's own run path.
execute_process(COMMAND ${QERN_READELF} -d ${host_build}/qern_component_host OUTPUT_VARIABLE dynamic)
if(NOT dynamic MATCHES "NEEDED[^\n]*libqern\\.so" OR dynamic MATCHES "NEEDED[^\n]*libqernplatform")
  message(FATAL_ERROR "qern_component_host should need libqern.so and not libqernplatform.so:\n${dynamic}")
endif()

run_host("the host using the platform layer" ${host_build}/qern_host_test)
run_host("the component-only host" ${host_build}/qern_component_host)
run_host("the host written with qern.hpp" ${host_build}/qern_layer_host)

# The installed tree moved elsewhere: the module, loaded by its full path, still finds its platform layer.
file(COPY ${prefix}/ DESTINATION ${moved})
file(GLOB module ${moved}/lib*/libqern.so.*.*.*)
run_host("the host loading the moved module by path" ${host_build}/qern_dlopen_host ${module})

# A plain compiler line from qern.pc of the moved tree.
find_program(pkg_config NAMES pkg-config pkgconf REQUIRED)
file(GLOB pc_dir ${moved}/lib*/pkgconfig)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
execute_process(COMMAND ${pkg_config} --cflags --libs qern OUTPUT_VARIABLE pc_flags RESULT_VARIABLE pc_result
  OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${pkg_config} --variable=libdir qern OUTPUT_VARIABLE pc_libdir
  OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT pc_result EQUAL 0)
  message(FATAL_ERROR "pkg-config does not know qern")
endif()
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
set(sanitize_flags)
if(QERN_HOST_SANITIZE)
  set(sanitize_flags -fsanitize=${QERN_HOST_SANITIZE})
endif()
run_step("building a host with pkg-config" ${QERN_HOST_CXX_COMPILER} -std=c++17 ${sanitize_flags}
  ${QERN_HOST_SOURCE_DIR}/host_main.cpp ${pc_flags} -Wl,-rpath,${pc_libdir} -o ${host_build}/qern_pkg_config_host)
run_host("the pkg-config host" ${host_build}/qern_pkg_config_host)
