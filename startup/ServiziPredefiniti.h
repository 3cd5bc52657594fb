#pragma once

#include "transfer_window/Servizi.h"

// The real message box, clock, folder browser and SSH remote host, one of each per process.
Servizi ServiziPredefiniti();
