#pragma once

// The Windows shell's folder browser, in its Unicode forms (the ANSI forms turn a folder name
// outside the code page into question marks). No Qt here: the file builds on its own.
#ifdef _WIN32
#include <string>
#include <windows.h>

// The chosen folder's full path as the shell writes it, or the empty text on cancel or when
// the choice has no file-system path.
std::wstring ScegliCartellaShell(HWND finestra, const std::wstring& invito);
#endif
