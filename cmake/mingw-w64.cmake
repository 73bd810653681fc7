# Cross-building for 64-bit Windows with Debian's mingw-w64 (the posix thread model, for
# std::thread and std::mutex). Use with -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake and
# -DWX_CONFIG=<wx-config of a static wxMSW build> (tools/windows-toolkit.sh prints it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(K3XX_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${K3XX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${K3XX_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${K3XX_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${K3XX_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${K3XX_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The programs run on a bare Windows: the C++ runtime, libgcc and winpthread go into the .exe.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test programs run through wine on the build machine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
