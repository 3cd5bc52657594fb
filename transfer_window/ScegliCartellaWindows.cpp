#include "transfer_window/ScegliCartellaWindows.h"

#ifdef _WIN32
#include <shlobj.h>

std::wstring ScegliCartellaShell(HWND finestra, const std::wstring& invito) {
    // The prompt stays alive until the browser has closed: it lives in the caller's string.
    BROWSEINFOW informazioni{};
    informazioni.hwndOwner = finestra;
    informazioni.pidlRoot = nullptr;
    informazioni.pszDisplayName = nullptr;
    informazioni.lpszTitle = invito.c_str();
    informazioni.ulFlags = BIF_RETURNONLYFSDIRS;
    informazioni.lpfn = nullptr;
    informazioni.lParam = 0;
    informazioni.iImage = 0;

    PIDLIST_ABSOLUTE scelta = SHBrowseForFolderW(&informazioni);
    if (scelta == nullptr) {
        return {};
    }
    // Room for the longest path that Windows has (32,767 characters), not MAX_PATH: a folder
    // chosen deeper than 260 characters must not come back empty as if the user had cancelled.
    // A choice without a path gives the empty text.
    std::wstring percorso(32768, L'\0');
    if (!SHGetPathFromIDListEx(scelta, percorso.data(), static_cast<DWORD>(percorso.size()),
                               GPFIDL_DEFAULT)) {
        percorso.assign(1, L'\0');
    }
    CoTaskMemFree(scelta);
    return {percorso.c_str()};
}
#endif
