// The transfer of the chosen documents from the server to the destination folder.
#include "transfer_window/FormCopia.h"

void FormCopia::PicOk_Click() {}

void FormCopia::CopiaDocumenti() {}
