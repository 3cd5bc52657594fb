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
    // All NUL before the call: a choice without a path leaves it so, and gives the empty text.
    wchar_t percorso[MAX_PATH] = {};
    SHGetPathFromIDListW(scelta, percorso);
    CoTaskMemFree(scelta);
    std::wstring risultato;
    for (int i = 0; i < MAX_PATH && percorso[i] != L'\0'; ++i) {
        risultato += percorso[i];
    }
    return risultato;
}
#endif
