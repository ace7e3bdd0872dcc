# Cross-building the Windows host on Debian with MinGW-w64 (package g++-mingw-w64-x86-64).
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake
# The posix-threads flavour is required: the win32-threads compiler has no std::mutex or std::thread.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NORVANE_MINGW_TRIPLE x86_64-w64-mingw32)
find_program(CMAKE_CXX_COMPILER NAMES ${NORVANE_MINGW_TRIPLE}-g++-posix REQUIRED)
find_program(CMAKE_C_COMPILER NAMES ${NORVANE_MINGW_TRIPLE}-gcc-posix)
find_program(CMAKE_RC_COMPILER NAMES ${NORVANE_MINGW_TRIPLE}-windres)

# Libraries and headers come from the MinGW sysroot only; the build machine's own glibc
# headers must never be seen. The header-only dependencies are exposed separately
# (cmake/header-deps.cmake) through a folder that holds nothing else.
set(CMAKE_FIND_ROOT_PATH /usr/${NORVANE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests that run the cross-built program go through Wine when it is installed.
find_program(NORVANE_WINE NAMES wine wine64)
if(NORVANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${NORVANE_WINE}")
endif()
