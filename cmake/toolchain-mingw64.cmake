# Cross-compiling for 64-bit Windows with MinGW-w64 (Debian: g++-mingw-w64-x86-64 and
# binutils-mingw-w64-x86-64). Only the Windows host layer builds this way: the project's top
# CMakeLists stops after it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LODGERA_MINGW_PREFIX x86_64-w64-mingw32)

# The POSIX-threads flavour of the Debian compiler, when present, gives std::thread.
find_program(CMAKE_C_COMPILER NAMES ${LODGERA_MINGW_PREFIX}-gcc-posix ${LODGERA_MINGW_PREFIX}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${LODGERA_MINGW_PREFIX}-g++-posix ${LODGERA_MINGW_PREFIX}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${LODGERA_MINGW_PREFIX}-windres REQUIRED)

set(CMAKE_FIND_ROOT_PATH /usr/${LODGERA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
