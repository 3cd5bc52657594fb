/*
 * A background thread sleeps until armed, then waits for the earlier of two deadlines, the last
 * progress plus limite or the total end, and shuts the socket down once that passes. Arma and
 * Disarma change the shared state under the mutex and wake the thread; Progresso only stores a
 * timestamp, which the thread reads again whenever it wakes.
 */
#include "server/ssh/Sentinella.h"

#include <algorithm>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

namespace {
std::chrono::steady_clock::rep Adesso() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

void ChiudiPresa(socket_t presa) {
#ifdef _WIN32
    shutdown(presa, SD_BOTH);
#else
    shutdown(presa, SHUT_RDWR);
#endif
}
} // namespace

Sentinella::Sentinella() : filo_([this] { Sorveglia(); }) {}

Sentinella::~Sentinella() {
    {
        const std::lock_guard blocco(guardia_);
        fine_ = true;
    }
    sveglia_.notify_all();
    filo_.join();
}

void Sentinella::Arma(socket_t presa, std::chrono::milliseconds limite,
                      std::chrono::milliseconds totale) {
    {
        const std::lock_guard blocco(guardia_);
        armata_ = true;
        presa_ = presa;
        limite_ = limite;
        fineTotale_ = totale.count() > 0 ? std::chrono::steady_clock::now() + totale
                                         : std::chrono::steady_clock::time_point::max();
        scattata_ = false;
        scadutoTotale_ = false;
        ultimoProgresso_ = Adesso();
    }
    sveglia_.notify_all();
}

void Sentinella::Disarma() {
    const std::lock_guard blocco(guardia_);
    armata_ = false;
}

void Sentinella::Progresso() {
    // This takes no lock and sends no notify: the watcher picks up the new time when it next wakes
    // and, finding the deadline moved, waits again.
    ultimoProgresso_ = Adesso();
}

void Sentinella::Sorveglia() {
    std::unique_lock blocco(guardia_);
    while (!fine_) {
        if (!armata_) {
            sveglia_.wait(blocco);
            continue;
        }
        const auto ultimo = std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(ultimoProgresso_.load()));
        const auto scadenza = std::min(ultimo + limite_, fineTotale_);
        if (std::chrono::steady_clock::now() >= scadenza) {
            // With totale zero, fineTotale_ is max() and can never be the deadline reached.
            scadutoTotale_ = scadenza == fineTotale_;
            scattata_ = true;
            armata_ = false;
            ChiudiPresa(presa_);
            continue;
        }
        sveglia_.wait_until(blocco, scadenza);
    }
}
