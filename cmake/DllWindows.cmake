# Run at install time by the MinGW build (cmake/PacchettoWindows.cmake): puts beside the program
# every DLL that it and Qt's plugins need, and those that these need in turn, found by CMake's
# resolution for PE files (the import tables read with MinGW's objdump) in CARTELLE. A DLL is
# Windows' own when MinGW-w64 has an import library for it (libkernel32.a, libws2_32.a, …, in
# LIBRERIE_DI_SISTEMA): those stay out. Any other DLL found nowhere stops the install.
#
# Set by the caller: ESEGUIBILE, MODULI (the plugins), CARTELLE, OBJDUMP, LIBRERIE_DI_SISTEMA,
# DESTINAZIONE.
set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES "$ENV{DESTDIR}${ESEGUIBILE}"
     MODULES ${MODULI}
     DIRECTORIES ${CARTELLE}
     PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
     RESOLVED_DEPENDENCIES_VAR trovate
     UNRESOLVED_DEPENDENCIES_VAR non_trovate
     CONFLICTING_DEPENDENCIES_PREFIX doppie)

set(mancanti)
foreach(nome IN LISTS non_trovate)
    string(TOLOWER "${nome}" minuscolo)
    string(REGEX REPLACE "\\.dll$" "" base "${minuscolo}")
    if(NOT EXISTS "${LIBRERIE_DI_SISTEMA}/lib${base}.a")
        list(APPEND mancanti "${nome}")
    endif()
endforeach()
if(mancanti)
    message(FATAL_ERROR "DLL non trovate in ${CARTELLE}: ${mancanti}")
endif()
if(doppie_FILENAMES)
    message(FATAL_ERROR "DLL presenti in più cartelle: ${doppie_FILENAMES}")
endif()

list(SORT trovate)
foreach(dll IN LISTS trovate)
    message(STATUS "DLL: ${dll}")
endforeach()
file(INSTALL ${trovate} DESTINATION "$ENV{DESTDIR}${DESTINAZIONE}")
