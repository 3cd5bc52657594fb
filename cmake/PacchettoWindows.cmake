# The Windows package: the program with everything it needs in one folder. Two routes:
#  - MinGW-w64 from Debian (preset windows-mingw, scripts/windows.sh): the DLLs found by walking
#    the import tables of the program and of Qt's plugins (CMake's resolution for PE files, with
#    MinGW's objdump); a per-user NSIS installer and a zip;
#  - MSVC with vcpkg on Windows (preset windows): Qt's windeployqt and the Visual C++ runtime;
#    a zip.
# Either way nothing asks for an administrator: the installer puts the program in
# %LOCALAPPDATA%\Programs\Travasatore, the zip is unpacked wherever the user may write.

# The folders where the program's DLLs are found: Qt's, those of the packages named in
# CMAKE_PREFIX_PATH (libssh, OpenSSL), and with MinGW its own runtime (libstdc++, libgcc,
# winpthread) and zlib. The tests under Wine take them as their WINEPATH.
set(TRAVASATORE_CARTELLE_DLL "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
foreach(prefisso IN LISTS CMAKE_PREFIX_PATH)
    list(APPEND TRAVASATORE_CARTELLE_DLL "${prefisso}/bin")
endforeach()
if(MINGW)
    foreach(dll libstdc++-6.dll libwinpthread-1.dll zlib1.dll)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
                        OUTPUT_VARIABLE trovata OUTPUT_STRIP_TRAILING_WHITESPACE)
        if(NOT IS_ABSOLUTE "${trovata}")
            message(FATAL_ERROR "${dll} non trovata dal compilatore ${CMAKE_CXX_COMPILER}")
        endif()
        cmake_path(GET trovata PARENT_PATH cartella)
        cmake_path(NORMAL_PATH cartella)
        list(APPEND TRAVASATORE_CARTELLE_DLL "${cartella}")
    endforeach()
    list(REMOVE_DUPLICATES TRAVASATORE_CARTELLE_DLL)
endif()

if(MINGW)
    # Where MinGW-w64 keeps the import libraries of Windows' own DLLs (libkernel32.a, …).
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libkernel32.a
                    OUTPUT_VARIABLE kernel32 OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_path(GET kernel32 PARENT_PATH TRAVASATORE_IMPORT_WINDOWS)
    cmake_path(NORMAL_PATH TRAVASATORE_IMPORT_WINDOWS)
    install(TARGETS Travasatore RUNTIME DESTINATION .)
    # Qt's plugins, which nothing links: the platform, the native style. Qt looks for them in
    # folders of these names beside the program.
    set(cartella_plugin "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}")
    set(plugin platforms/qwindows.dll styles/qwindowsvistastyle.dll)
    foreach(p IN LISTS plugin)
        cmake_path(GET p PARENT_PATH sottocartella)
        install(FILES "${cartella_plugin}/${p}" DESTINATION ${sottocartella})
    endforeach()
    # Every DLL that the program and the plugins name, and those that they name in turn, beside
    # the program; Windows' own stay out. A DLL found nowhere stops the install.
    list(TRANSFORM plugin PREPEND "${cartella_plugin}/")
    install(CODE "
        set(ESEGUIBILE \"\${CMAKE_INSTALL_PREFIX}/Travasatore.exe\")
        set(MODULI [==[${plugin}]==])
        set(CARTELLE [==[${TRAVASATORE_CARTELLE_DLL}]==])
        set(OBJDUMP [==[${CMAKE_OBJDUMP}]==])
        set(STRIP [==[${CMAKE_STRIP}]==])
        set(LIBRERIE_DI_SISTEMA [==[${TRAVASATORE_IMPORT_WINDOWS}]==])
        set(DESTINAZIONE \"\${CMAKE_INSTALL_PREFIX}\")
        set(INDICE [==[${CMAKE_BINARY_DIR}/dll-windows]==])
        include([==[${CMAKE_CURRENT_LIST_DIR}/DllWindows.cmake]==])
    ")

    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_PACKAGE_FILE_NAME Travasatore-${PROJECT_VERSION}-windows-x64)
    set(CPACK_NSIS_PACKAGE_NAME Travasatore)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY Travasatore)
    set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY Travasatore)
    set(CPACK_NSIS_MUI_ICON "${CMAKE_SOURCE_DIR}/resources/travasatore.ico")
    set(CPACK_NSIS_MUI_UNIICON "${CMAKE_SOURCE_DIR}/resources/travasatore.ico")
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
    # The installer's own name; the zip keeps the one above.
    set(CPACK_PROJECT_CONFIG_FILE "${CMAKE_BINARY_DIR}/PacchettoWindowsCpack.cmake")
    file(WRITE "${CPACK_PROJECT_CONFIG_FILE}" "
if(CPACK_GENERATOR STREQUAL \"NSIS\")
    set(CPACK_PACKAGE_FILE_NAME Travasatore-${PROJECT_VERSION}-setup)
endif()
")
    # The per-user template of cmake/NSIS.template.in instead of CPack's, which asks for an
    # administrator.
    list(PREPEND CMAKE_MODULE_PATH "${CMAKE_CURRENT_LIST_DIR}")
else()
    # With the program, the DLLs it names (Qt, libssh and what libssh links: OpenSSL, zlib),
    # from vcpkg's folder of the Release build; Windows' own stay out. A DLL not found stops
    # the install.
    install(TARGETS Travasatore
            RUNTIME_DEPENDENCIES
                PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
                POST_EXCLUDE_REGEXES "[Ss][Yy][Ss][Tt][Ee][Mm]32"
                DIRECTORIES "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
            RUNTIME DESTINATION .)

    # The platform plugin (qwindows.dll), the styles and image formats, which no one links:
    # Qt's own tool puts them beside the program.
    find_program(TRAVASATORE_WINDEPLOYQT windeployqt
                 HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
                       "${QT6_INSTALL_PREFIX}/tools/Qt6/bin"
                 REQUIRED)
    install(CODE "
        execute_process(COMMAND \"${TRAVASATORE_WINDEPLOYQT}\" --no-translations
                                --no-system-d3d-compiler --no-opengl-sw --no-compiler-runtime
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/Travasatore.exe\"
                        COMMAND_ERROR_IS_FATAL ANY)
    ")

    # The Visual C++ runtime beside the program: installing Microsoft's redistributable would
    # need an administrator.
    set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
    set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
    include(InstallRequiredSystemLibraries)

    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME Travasatore-${PROJECT_VERSION}-windows-x64)
endif()

set(CPACK_PACKAGE_NAME Travasatore)
set(CPACK_PACKAGE_VENDOR brisantia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Copia sul PC i tracciati per la banca dal server Orvena")
include(CPack)
