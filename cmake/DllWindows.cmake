# Run at install time by the MinGW build (cmake/PacchettoWindows.cmake): puts beside the program
# every DLL that it and Qt's plugins need, and those that these need in turn, found by CMake's
# resolution for PE files (the import tables read with MinGW's objdump) in CARTELLE. A DLL is
# Windows' own when MinGW-w64 has an import library for it (libkernel32.a, libws2_32.a, …, in
# LIBRERIE_DI_SISTEMA): those stay out. Any other DLL found nowhere stops the install.
#
# Set by the caller: ESEGUIBILE, MODULI (the plugins), CARTELLE, OBJDUMP, STRIP,
# LIBRERIE_DI_SISTEMA, DESTINAZIONE, INDICE (a folder of its own for the work).
#
# For PE files CMake looks a DLL up by its name in lower case, as Windows would find it in any
# case; on Linux the name must then be the file's: the DLLs of CARTELLE are looked up through
# links in INDICE named in lower case, the first folder that has a name winning, as in a search
# path.
file(REMOVE_RECURSE "${INDICE}")
file(MAKE_DIRECTORY "${INDICE}")
foreach(cartella IN LISTS CARTELLE)
    file(GLOB dll_cartella LIST_DIRECTORIES false "${cartella}/*.[Dd][Ll][Ll]")
    foreach(dll IN LISTS dll_cartella)
        cmake_path(GET dll FILENAME nome)
        string(TOLOWER "${nome}" nome)
        if(NOT EXISTS "${INDICE}/${nome}")
            file(CREATE_LINK "${dll}" "${INDICE}/${nome}" SYMBOLIC)
        endif()
    endforeach()
endforeach()

set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${OBJDUMP}")
file(GET_RUNTIME_DEPENDENCIES
     EXECUTABLES "$ENV{DESTDIR}${ESEGUIBILE}"
     MODULES ${MODULI}
     DIRECTORIES "${INDICE}"
     PRE_EXCLUDE_REGEXES "^[Aa][Pp][Ii]-[Mm][Ss]-" "^[Ee][Xx][Tt]-[Mm][Ss]-"
     RESOLVED_DEPENDENCIES_VAR trovate
     UNRESOLVED_DEPENDENCIES_VAR non_trovate)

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

# Each with its own name, from its own folder.
set(file_dll)
foreach(collegamento IN LISTS trovate)
    file(REAL_PATH "${collegamento}" dll)
    list(APPEND file_dll "${dll}")
endforeach()
list(SORT file_dll)
foreach(dll IN LISTS file_dll)
    message(STATUS "DLL: ${dll}")
endforeach()
file(INSTALL ${file_dll} DESTINATION "$ENV{DESTDIR}${DESTINAZIONE}")
# Without their symbols: Debian's libstdc++-6.dll alone carries over 20 MB of them.
foreach(dll IN LISTS file_dll)
    cmake_path(GET dll FILENAME nome)
    execute_process(COMMAND "${STRIP}" --strip-unneeded "$ENV{DESTDIR}${DESTINAZIONE}/${nome}"
                    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
