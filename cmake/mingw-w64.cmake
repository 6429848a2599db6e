# Cross-builds the Windows program with Debian's mingw-w64 (x86-64). The
# "posix" compilers are used: the "win32" ones of GCC 12 lack std::thread and
# std::mutex. Programs are linked statically, so they need only the DLLs of
# Windows itself, and run here under wine through tests/windows/wine-run.sh.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VORLIND_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VORLIND_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VORLIND_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VORLIND_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VORLIND_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

get_filename_component(CMAKE_CROSSCOMPILING_EMULATOR
                       ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh ABSOLUTE)
