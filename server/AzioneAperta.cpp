/*
 * Opens the action on construction and closes it once, through Chiudi or the destructor.
 */
#include "server/AzioneAperta.h"

#include "server/EsitoAzione.h"

AzioneAperta::AzioneAperta() {
    EsitoAzione::Apri();
}

AzioneAperta::~AzioneAperta() {
    Chiudi();
}

std::optional<QString> AzioneAperta::Chiudi() {
    if (!std::exchange(aperta_, false)) {
        return std::nullopt;
    }
    return EsitoAzione::Chiudi();
}
