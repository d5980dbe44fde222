# Checks one Windows binary against what a PC without the cross compiler offers:
#   cmake -DOBJDUMP=... -DBINARY=... [-DEXPORTS=a;b] -P linkage_check.cmake
# Fails when the binary imports any DLL other than the system's own (a DLL of the compiler's
# runtime such as libstdc++-6.dll, libgcc_s or libwinpthread would be missing there), or, given
# EXPORTS, when its export table is not exactly those names.
cmake_minimum_required(VERSION 3.20)

execute_process(COMMAND "${OBJDUMP}" -p "${BINARY}" OUTPUT_VARIABLE headers RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${BINARY}")
endif()

# Windows' own DLLs, named as the import tables name them (ole32: COM, through which the screen
# backend reaches the Windows Imaging Component).
set(system_dlls advapi32 bcrypt gdi32 kernel32 msvcrt odbc32 ole32 psapi shell32 user32 ws2_32)
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${headers}")
if(NOT imports)
  message(FATAL_ERROR "${BINARY}: no import table found")
endif()
foreach(line IN LISTS imports)
  string(REGEX REPLACE "DLL Name: ([^\n]+)\\.[dD][lL][lL]" "\\1" dll "${line}")
  string(TOLOWER "${dll}" dll)
  if(NOT dll IN_LIST system_dlls)
    message(SEND_ERROR "${BINARY} imports ${dll}.dll, which is not part of Windows")
  endif()
endforeach()

if(DEFINED EXPORTS)
  # The name table lists one "[ n] name" line per exported name.
  string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)*" table "${headers}")
  string(REGEX MATCHALL "\\[ *[0-9]+\\] [A-Za-z_][A-Za-z0-9_@]*" entries "${table}")
  set(names)
  foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${entry}")
    list(APPEND names "${name}")
  endforeach()
  list(SORT names)
  set(wanted ${EXPORTS})
  list(SORT wanted)
  if(NOT names STREQUAL wanted)
    message(SEND_ERROR "${BINARY} exports [${names}], not [${wanted}]")
  endif()
endif()
