#pragma once

#include "server/RichiesteAccesso.h"

// The SSH prompts as Qt dialogs, modal to the window that is active.
class RichiesteAccessoQt final : public RichiesteAccesso {
public:
    bool AccettaChiaveSconosciuta(const QString& server, const QString& tipoChiave,
                                  const QString& impronta) override;
    bool ChiediRisposta(const QString& server, const QString& domanda, bool visibile,
                        QString& risposta) override;
};
