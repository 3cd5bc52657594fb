# Compiles every source file of the program for Windows, syntax only, and fails naming each file
# that does not compile. Run by CTest:
#   cmake -DIMPOSTAZIONI=build-test/tests/windows/programma.cmake -P tests/compila-windows.cmake
# IMPOSTAZIONI is written when the build is generated (tests/CMakeLists.txt): the compiler and,
# for each target of the program, its source files, warnings, definitions and include folders.
include(${IMPOSTAZIONI})

if(NOT EXISTS "${COMPILATORE}")
    message(FATAL_ERROR "Manca x86_64-w64-mingw32-g++-posix (pacchetto g++-mingw-w64-x86-64): "
                        "bash scripts/installa-dipendenze.sh")
endif()

# The options of one target. The project's own folders as given; Qt's and libssh's as the
# system's, as in the real build: their own warnings are not the program's (with -I, Qt's
# dllimport declarations would warn in every file). /usr/include would bring Linux's POSIX
# headers (libssh's alone come through a folder of their own), Qt's mkspecs folder the Linux
# platform definitions.
function(OpzioniDi bersaglio risultato)
    set(opzioni -std=c++${STANDARD_${bersaglio}} -fsyntax-only ${AVVISI_${bersaglio}} -Werror)
    # A library's empty usage requirement (libssh's from pkg-config) leaves an empty item.
    foreach(definizione IN LISTS DEFINIZIONI_${bersaglio})
        if(NOT definizione STREQUAL "")
            list(APPEND opzioni -D${definizione})
        endif()
    endforeach()
    set(proprie)
    set(esterne)
    foreach(cartella IN LISTS INTESTAZIONI_${bersaglio})
        cmake_path(IS_PREFIX CARTELLA_PROGETTO "${cartella}" NORMALIZE del_progetto)
        cmake_path(IS_PREFIX CARTELLA_GENERATI "${cartella}" NORMALIZE della_build)
        if(del_progetto OR della_build)
            list(APPEND proprie ${cartella})
        elseif(NOT cartella MATCHES "/mkspecs/" AND NOT cartella STREQUAL "/usr/include")
            list(APPEND esterne ${cartella})
        endif()
    endforeach()
    list(APPEND esterne ${INTESTAZIONI_LIBSSH})
    list(REMOVE_DUPLICATES proprie)
    list(REMOVE_DUPLICATES esterne)
    foreach(cartella IN LISTS proprie)
        list(APPEND opzioni -I${cartella})
    endforeach()
    foreach(cartella IN LISTS esterne)
        list(APPEND opzioni -isystem ${cartella})
    endforeach()
    set(${risultato} ${opzioni} PARENT_SCOPE)
endfunction()

set(quante 0)
set(falliti)
foreach(bersaglio IN LISTS BERSAGLI)
    OpzioniDi(${bersaglio} opzioni)
    foreach(fonte IN LISTS FONTI_${bersaglio})
        if(NOT fonte MATCHES "\\.(cpp|cxx|cc)$")
            continue()
        endif()
        # Relative names belong to the target's folder; files made by the build (moc, rcc)
        # are Qt's.
        if(NOT IS_ABSOLUTE "${fonte}")
            set(fonte "${CARTELLA_${bersaglio}}/${fonte}")
        endif()
        cmake_path(IS_PREFIX CARTELLA_GENERATI "${fonte}" NORMALIZE generato)
        if(generato)
            continue()
        endif()
        math(EXPR quante "${quante} + 1")
        execute_process(COMMAND "${COMPILATORE}" ${opzioni} "${fonte}"
                        RESULT_VARIABLE esito OUTPUT_VARIABLE uscita ERROR_VARIABLE uscita)
        cmake_path(RELATIVE_PATH fonte BASE_DIRECTORY "${CARTELLA_PROGETTO}" OUTPUT_VARIABLE nome)
        if(esito EQUAL 0)
            message("compila per Windows (${bersaglio}): ${nome}")
        else()
            message("NON compila per Windows (${bersaglio}): ${nome}\n${uscita}")
            list(APPEND falliti "${nome}")
        endif()
    endforeach()
endforeach()

if(quante EQUAL 0)
    message(FATAL_ERROR "Nessun file da compilare: le impostazioni ${IMPOSTAZIONI} sono vuote")
endif()
if(falliti)
    list(JOIN falliti ", " elenco)
    message(FATAL_ERROR "Non compilano per Windows: ${elenco}")
endif()
message("${quante} file di ${BERSAGLI} compilati per Windows con ${COMPILATORE}")
