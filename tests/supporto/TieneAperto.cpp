// Another program that holds a document open, as a spreadsheet does with the copy of yesterday:
// read access, others may read it too, nobody may write, rename or remove it. Says "APERTO" once
// the file is open and keeps it so until its standard input closes. Windows only.
//   tiene_aperto FILE
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("uso: tiene_aperto FILE\n", stderr);
        return 2;
    }
    const HANDLE file = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "tiene_aperto: errore %lu\n", GetLastError());
        return 1;
    }
    std::puts("APERTO");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
    CloseHandle(file);
    return 0;
}
