#pragma once

// What screen readers need beyond Qt's own descriptions of the window's controls: the frames
// are groups, the decorative lines separators, and the free-copy text box says whether it can
// be edited. Installed once per process; later calls do nothing.
void InstallaAccessibilita();
