# Cross-building for 64-bit Windows with Debian's mingw-w64 (posix threads), everything linked
# statically, the tests run through Wine. The libraries Debian has no mingw build of come from
# the cache that scripts/windows-deps fills (TRIAGE_WINDOWS_DEPS, default
# ~/.cache/triage-windows-deps).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triage_mingw x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${triage_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triage_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${triage_mingw}-windres)

if(DEFINED ENV{TRIAGE_WINDOWS_DEPS})
  set(triage_windows_deps "$ENV{TRIAGE_WINDOWS_DEPS}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
  set(triage_windows_deps "$ENV{XDG_CACHE_HOME}/triage-windows-deps")
else()
  set(triage_windows_deps "$ENV{HOME}/.cache/triage-windows-deps")
endif()
set(CMAKE_FIND_ROOT_PATH /usr/${triage_mingw} ${triage_windows_deps}/${triage_mingw})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No DLL of the compiler's runtime beside the programs: libstdc++, libgcc and winpthread are
# linked in, and the search for any library ends on its static form.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
set(CMAKE_LINK_SEARCH_START_STATIC ON)
set(CMAKE_LINK_SEARCH_END_STATIC ON)

find_program(TRIAGE_WINE NAMES wine64 PATHS /usr/lib/wine /usr/lib64/wine NO_CMAKE_FIND_ROOT_PATH)
if(TRIAGE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TRIAGE_WINE})
endif()
