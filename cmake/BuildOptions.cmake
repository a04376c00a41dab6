# The compiler and linker settings our own targets build with, as two interface targets each of them links.

# What every binary of ours and the GoogleTest it links share: sanitizers, and on Windows a C++ and
# thread runtime carried inside each binary, so that the module and the tests load no MinGW DLL.
add_library(qern_runtime_options INTERFACE)
if(QERN_SANITIZE)
  target_compile_options(qern_runtime_options INTERFACE
    -fsanitize=${QERN_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(qern_runtime_options INTERFACE -fsanitize=${QERN_SANITIZE})
endif()
if(WIN32)
  target_link_options(qern_runtime_options INTERFACE -static-libgcc -static-libstdc++ -static)
endif()

# Our own sources: the runtime settings and the warnings we keep clean.
add_library(qern_build_options INTERFACE)
target_compile_options(qern_build_options INTERFACE -Wall -Wextra)
target_link_libraries(qern_build_options INTERFACE qern_runtime_options)
