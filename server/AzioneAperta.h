#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// A user's action open for as long as the guard lives (EsitoAzione::Apri), closed by Chiudi,
// which gives the message to show, or when the guard goes, however the action ends.
class AzioneAperta final {
    Q_DISABLE_COPY_MOVE(AzioneAperta)

public:
    AzioneAperta();
    ~AzioneAperta();

    std::optional<QString> Chiudi();

private:
    bool aperta_ = true;
};
