# Cross-compiling the 64-bit Windows DLL and its tests with MinGW-w64; the tests run under wine64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(QERN_MINGW_TRIPLE x86_64-w64-mingw32)

# The POSIX thread model gives the tests std::thread; its runtime is linked statically into every binary.
find_program(CMAKE_C_COMPILER NAMES ${QERN_MINGW_TRIPLE}-gcc-posix ${QERN_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${QERN_MINGW_TRIPLE}-g++-posix ${QERN_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${QERN_MINGW_TRIPLE}-windres REQUIRED)
find_program(QERN_WIDL NAMES ${QERN_MINGW_TRIPLE}-widl widl REQUIRED)
find_program(CMAKE_CROSSCOMPILING_EMULATOR NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)

set(CMAKE_FIND_ROOT_PATH /usr/${QERN_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Prefixes a configure names in CMAKE_PREFIX_PATH (an installed Windows package) are searched as they
# are, beside the MinGW root.
list(APPEND CMAKE_FIND_ROOT_PATH ${CMAKE_PREFIX_PATH})
