# The Windows package: the program with everything it needs in one folder, zipped. A zip needs
# no administrator: it is unpacked wherever the user may write (for example
# %LOCALAPPDATA%\Programs\Travasatore). Written for the MSVC build with vcpkg (CMakePresets.json,
# preset "windows"); it is not run on the Linux machines of the project.
#
#   cmake --build --preset windows
#   cmake --install build-windows --config Release --prefix pacchetto
#   cpack --preset windows

# With the program, the DLLs it names (Qt, libssh and what libssh links: OpenSSL, zlib), from
# vcpkg's folder of the Release build; Windows' own stay out. A DLL not found stops the install.
install(TARGETS Travasatore
        RUNTIME_DEPENDENCIES
            PRE_EXCLUDE_REGEXES "^api-ms-" "^ext-ms-"
            POST_EXCLUDE_REGEXES "[Ss][Yy][Ss][Tt][Ee][Mm]32"
            DIRECTORIES "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
        RUNTIME DESTINATION .)

# The platform plugin (qwindows.dll), the styles and image formats, which no one links: Qt's
# own tool puts them beside the program.
find_program(TRAVASATORE_WINDEPLOYQT windeployqt
             HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}" "${QT6_INSTALL_PREFIX}/tools/Qt6/bin"
             REQUIRED)
install(CODE "
    execute_process(COMMAND \"${TRAVASATORE_WINDEPLOYQT}\" --no-translations
                            --no-system-d3d-compiler --no-opengl-sw --no-compiler-runtime
                            \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/Travasatore.exe\"
                    COMMAND_ERROR_IS_FATAL ANY)
")

# The Visual C++ runtime beside the program: installing Microsoft's redistributable would need
# an administrator.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
set(CMAKE_INSTALL_UCRT_LIBRARIES OFF)
include(InstallRequiredSystemLibraries)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Travasatore)
set(CPACK_PACKAGE_VENDOR brisantia)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Copia sul PC i tracciati per la banca dal server Orvena")
set(CPACK_PACKAGE_FILE_NAME Travasatore-${PROJECT_VERSION}-windows-x64)
include(CPack)
