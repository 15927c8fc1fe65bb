# The Windows system libraries that Setup and mksetup link, and how they are
# linked: both programs load libraries from System32 only, never from the
# folder they were started from.
#
# At load time, before WinMain can call SetDefaultDllDirectories, the loader
# resolves an executable's imports with the standard search order, which
# starts with the folder the program was started from (usually Downloads).
# Only the KnownDLLs are exempt: the loader maps them from System32 whatever
# is beside the program. So an executable imports at load time only KnownDLLs
# (the names of HKLM\System\CurrentControlSet\Control\Session Manager\KnownDLLs
# on Windows 10; tests/win/resources_test.cpp holds the list and checks both
# executables against it). Every other system library is delay-imported: the
# first call of one of its functions loads it, through the CRT's
# __delayLoadHelper2 (mingw-w64's libmingwex), long after WinMain made
# System32 the only folder searched; the notification hook of
# src/common/library_search_win.cpp asks for System32 explicitly as well.
#
# binutils links delay imports from a delay-import library that dlltool makes
# (--output-delaylib) from a module definition file. Debian's mingw-w64 ships
# no .def files, so the list of exports is read at configure time from the
# ordinary import library: every "__imp_NAME" symbol is one export. The
# functions are then imported by name.
#
# Careful with a new delay-imported function: dlltool's x86-64 trampoline
# keeps RCX, RDX, R8 and R9 across the helper but not XMM0-XMM3, so the first
# call of a function that takes a float or double among its first four
# arguments would get clobbered values. None of the functions used so far
# (WinINet, InitCommonControlsEx, SetWindowTheme, DwmSetWindowAttribute,
# BCryptGenRandom) takes one.

set(SETUP_KNOWN_DLL_LIBRARIES shell32 shlwapi ole32 oleaut32 advapi32 user32 gdi32)
set(SETUP_DELAY_LOADED_LIBRARIES wininet comctl32 uxtheme dwmapi msimg32 bcrypt version)

# Makes lib<NAME>_delay.a for <NAME>.dll in the build tree and sets
# SETUP_DELAY_IMPORT_<NAME> (in the caller's scope) to its path.
function(setup_make_delay_import_library name)
  find_library(SETUP_IMPORT_LIBRARY_${name} NAMES ${name} REQUIRED)
  set(importLibrary ${SETUP_IMPORT_LIBRARY_${name}})
  set(directory ${CMAKE_BINARY_DIR}/delay_imports)
  set(definitions ${directory}/${name}.def)
  set(output ${directory}/lib${name}_delay.a)
  file(MAKE_DIRECTORY ${directory})

  execute_process(COMMAND ${CMAKE_NM} -g --defined-only ${importLibrary}
                  OUTPUT_VARIABLE symbols ERROR_QUIET RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${CMAKE_NM} could not read ${importLibrary}")
  endif()
  string(REGEX MATCHALL "[0-9a-fA-F]+ I __imp_[A-Za-z0-9_@?$]+" imports "${symbols}")
  set(exports)
  foreach(line IN LISTS imports)
    string(REGEX REPLACE "^.* I __imp_" "" function "${line}")
    list(APPEND exports "${function}")
  endforeach()
  list(REMOVE_DUPLICATES exports)
  list(SORT exports)
  if(NOT exports)
    message(FATAL_ERROR "${importLibrary} names no functions to import")
  endif()
  list(JOIN exports "\n  " exportLines)
  file(WRITE ${definitions}.new "LIBRARY ${name}.dll\nEXPORTS\n  ${exportLines}\n")
  file(COPY_FILE ${definitions}.new ${definitions} ONLY_IF_DIFFERENT)
  file(REMOVE ${definitions}.new)

  if(NOT EXISTS ${output} OR ${definitions} IS_NEWER_THAN ${output})
    execute_process(COMMAND ${CMAKE_DLLTOOL} --input-def ${definitions} --dllname ${name}.dll
                            --output-delaylib ${output}
                    RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "${CMAKE_DLLTOOL} could not make ${output}: ${errors}")
    endif()
  endif()
  set(SETUP_DELAY_IMPORT_${name} ${output} PARENT_SCOPE)
endfunction()

if(WIN32)
  if(NOT CMAKE_DLLTOOL)
    message(FATAL_ERROR "The Windows build needs dlltool (binutils-mingw-w64) for delay imports")
  endif()
  foreach(name IN LISTS SETUP_DELAY_LOADED_LIBRARIES)
    setup_make_delay_import_library(${name})
  endforeach()

  # What setup_win links: the KnownDLLs as usual, everything else delayed.
  add_library(windows_system_libraries INTERFACE)
  foreach(name IN LISTS SETUP_DELAY_LOADED_LIBRARIES)
    target_link_libraries(windows_system_libraries INTERFACE ${SETUP_DELAY_IMPORT_${name}})
  endforeach()
  target_link_libraries(windows_system_libraries INTERFACE ${SETUP_KNOWN_DLL_LIBRARIES} uuid)
endif()
