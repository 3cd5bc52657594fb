# Cross-compiling for 64-bit Windows from Debian with MinGW-w64 (packages g++-mingw-w64-x86-64-posix,
# mingw-w64-tools). The POSIX-thread compilers: the plain x86_64-w64-mingw32-g++ is Debian's
# win32-thread one, which has no std::thread. Used by scripts/windows.sh for OpenSSL's
# neighbours, libssh and Qt, and chained by the toolchain file that Qt's install generates
# (preset windows-mingw).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRAVASATORE_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRAVASATORE_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRAVASATORE_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TRAVASATORE_MINGW}-windres)
set(CMAKE_OBJDUMP /usr/bin/${TRAVASATORE_MINGW}-objdump CACHE FILEPATH "")

# Headers and libraries only from the MinGW root and the prefixes named by the caller
# (CMAKE_PREFIX_PATH, CMAKE_FIND_ROOT_PATH); programs from the build machine.
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${TRAVASATORE_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
