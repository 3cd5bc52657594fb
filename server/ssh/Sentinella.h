#pragma once

#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <libssh/libssh.h>

// Watches one connection while a call runs: when the server has sent nothing for the limit,
// it shuts the socket down, so that a read blocked inside libssh returns with an error instead
// of waiting for ever.
class Sentinella final {
    Q_DISABLE_COPY_MOVE(Sentinella)

public:
    Sentinella();
    ~Sentinella();

    // limite: the longest silence; totale, when not zero: the longest call, however busy.
    void Arma(socket_t presa, std::chrono::milliseconds limite,
              std::chrono::milliseconds totale = {});
    void Disarma();
    // Something arrived from the server: the wait starts again.
    void Progresso();
    bool Scattata() const { return scattata_; }
    bool ScadutoIlTotale() const { return scadutoTotale_; }

private:
    void Sorveglia();

    std::mutex guardia_;
    std::condition_variable sveglia_;
    bool fine_ = false;
    bool armata_ = false;
    socket_t presa_ = SSH_INVALID_SOCKET;
    std::chrono::milliseconds limite_{0};
    std::atomic<std::chrono::steady_clock::rep> ultimoProgresso_{0};
    std::chrono::steady_clock::time_point fineTotale_;
    std::atomic<bool> scattata_{false};
    std::atomic<bool> scadutoTotale_{false};
    // Last: the thread starts once every other member is set.
    std::thread filo_;
};

// Arms the watch for one call and disarms it at the end, whatever happens.
class SentinellaArmata final {
    Q_DISABLE_COPY_MOVE(SentinellaArmata)

public:
    SentinellaArmata(Sentinella& sentinella, socket_t presa, std::chrono::milliseconds limite,
                     std::chrono::milliseconds totale = {})
        : sentinella_(sentinella) {
        sentinella_.Arma(presa, limite, totale);
    }
    ~SentinellaArmata() { sentinella_.Disarma(); }

private:
    Sentinella& sentinella_;
};
