#include "server/ssh/ScriptShell.h"

#include "server/QuotaShell.h"

namespace script {

QByteArray AvvioShell() {
    return "trap '' PIPE; exec /bin/sh -s";
}

QByteArray Marcatore(const char* tipo, quint64 numero, const QByteArray& segno) {
    return QByteArray("__") + tipo + '_' + QByteArray::number(numero) + '_' + segno + "__";
}

std::optional<QByteArray> Comando(const QByteArray& comando, const QByteArray& marcatore) {
    if (comando.contains('\0')) {
        return std::nullopt;
    }
    return "( eval " + QuotaPerShell(comando) +
           " ) </dev/null >/dev/null 2>&1; s=$?; [ $s = 0 ] || k=1; printf '\\n" + marcatore +
           "%d\\n' $s\n";
}

QByteArray InizioScrittura() {
    return "k=\n";
}

QByteArray ProvaOraLs() {
    return "if ls -ld --time-style=+%s / >/dev/null 2>&1; then lt=--time-style=+%s; else lt=; "
           "fi\n";
}

QByteArray RimuoviCartellaPrivata(const QByteArray& cartella) {
    const QByteArray f = QuotaPerShell(cartella);
    return "! [ -h " + f + " ] && [ -d " + f + " ] && [ -O " + f + " ] && rm -rf -- " + f;
}

QByteArray Scarica(const QByteArray& percorso, qint64 limite, bool verifica,
                   const QByteArray& intestazione, const QByteArray& fine) {
    // The header gives the file's mode, size and time before the read; after it, cksum says what
    // the file holds once read, so that a file that changed meanwhile is never taken as
    // complete. Nothing is read after a failed command of the same write (k), nor beyond the
    // limit. A listing is a file of our own in our own private folder: it needs no check, and
    // one byte over the limit says it is too large; it is read through a redirection, so that
    // the private folder's name shows in no process's arguments.
    const QByteArray massimo = QByteArray::number(limite);
    const QByteArray controllo =
        verifica ? "m=$(ls -ld $lt -- \"$f\"); then set -f; set -- $m; set +f; if [ \"$5\" -le " +
                       massimo + " ]; then h=\"0 $1 $5 $6\"; else h=3; fi"
                 : QByteArray("true; then h=\"0 - -1\"");
    const QByteArray lettura =
        verifica ? "head -c " + massimo + " -- \"$f\"; s=$?; c=$(cksum <\"$f\") || c=-"
                 : "head -c " + QByteArray::number(limite + 1) + " <\"$f\"; s=$?";
    return "f=" + QuotaPerShell(percorso) +
           "; c=-; if [ -n \"$k\" ]; then h=2; elif [ -f \"$f\" ] && [ -r \"$f\" ] && " +
           controllo +
           "; elif [ -d \"$f\" ]; then h=4; elif [ -e \"$f\" ] && ! [ -f \"$f\" ]; then h=5; "
           "else h=1; fi 2>/dev/null; printf '\\n" +
           intestazione + "%s\\n' \"$h\"; case $h in 0*) " + lettura +
           ";; *) s=0;; esac 2>/dev/null; printf '\\n" + fine + "%d %s\\n' $s \"$c\"\n";
}

QByteArray Cksum(const QByteArray& percorso, const QByteArray& marcatore) {
    return "f=" + QuotaPerShell(percorso) +
           "; c=-; [ -f \"$f\" ] && { c=$(cksum <\"$f\" 2>/dev/null) || c=-; }; printf '\\n" +
           marcatore + "%s\\n' \"$c\"\n";
}

QByteArray CksumGruppo(const QList<QByteArray>& percorsi, const QByteArray& inizio,
                       const QByteArray& fine, QList<QByteArray>& percorsiInviati) {
    QByteArray argomenti;
    percorsiInviati.clear();
    for (const QByteArray& percorso : percorsi) {
        if (percorso.contains('\n') || percorso.contains('\0')) {
            percorsiInviati << QByteArray();
        } else {
            argomenti += ' ' + QuotaPerShell(percorso);
            percorsiInviati << percorso;
        }
    }
    // A file left out or unreadable only misses its line.
    return "printf '\\n" + inizio + "\\n'; set --; for f in" + argomenti +
           "; do [ -f \"$f\" ] && set -- \"$@\" \"$f\"; done; if [ $# -gt 0 ]; then cksum -- "
           "\"$@\" </dev/null 2>/dev/null; fi; printf '\\n" +
           fine + "%d\\n' $?\n";
}

std::optional<Testata> LeggiTestata(const QByteArray& riga, bool verifica) {
    const QList<QByteArray> parti = riga.split(' ');
    Testata t;
    const QByteArray& h = parti.value(0);
    if (h != "0") {
        if (parti.size() != 1) {
            return std::nullopt;
        }
        if (h == "1") {
            t.esito = Testata::Esito::NonLeggibile;
        } else if (h == "2") {
            t.esito = Testata::Esito::ComandoFallito;
        } else if (h == "3") {
            t.esito = Testata::Esito::TroppoGrande;
        } else if (h == "4") {
            t.esito = Testata::Esito::Cartella;
        } else if (h == "5") {
            t.esito = Testata::Esito::NonNormale;
        } else {
            return std::nullopt;
        }
        return t;
    }
    t.esito = Testata::Esito::Copiato;
    t.modo = ModoDaLs(parti.value(1));
    bool numero = false;
    t.dimensione = parti.value(2).toLongLong(&numero);
    if (!numero) {
        t.dimensione = -1;
    }
    // Another ls gives a month's name there: no time.
    const qint64 modifica = parti.value(3).toLongLong(&numero);
    if (numero && modifica >= 0) {
        t.modifica = modifica;
    }
    // A fetch that is checked needs both to check against.
    if (verifica && (!t.modo || t.dimensione < 0)) {
        return std::nullopt;
    }
    return t;
}

Fine LeggiFine(const QByteArray& riga) {
    const QList<QByteArray> parti = riga.split(' ');
    Fine f;
    f.letto = parti.value(0) == "0";
    // Without cksum on the server its answer is "-".
    f.conCksum = parti.size() > 1 && parti.value(1) != "-";
    if (f.conCksum) {
        f.cksum = LeggiCksum(riga.mid(parti.value(0).size() + 1));
    }
    return f;
}

CrcLunghezza LeggiCksum(const QByteArray& riga) {
    const QList<QByteArray> parti = riga.split(' ');
    bool crcValido = false;
    bool lunghezzaValida = false;
    const quint32 crc = parti.value(0).toUInt(&crcValido);
    const qint64 lunghezza = parti.value(1).toLongLong(&lunghezzaValida);
    if (!crcValido || !lunghezzaValida || lunghezza < 0) {
        return std::nullopt;
    }
    return std::make_pair(crc, lunghezza);
}

std::vector<CrcLunghezza> LeggiCksumGruppo(const QByteArray& righe,
                                           const QList<QByteArray>& percorsiInviati) {
    std::vector<CrcLunghezza> risultati;
    qsizetype dove = 0;
    for (const QByteArray& percorso : percorsiInviati) {
        const qsizetype fineRiga = righe.indexOf('\n', dove);
        const QByteArray riga = righe.mid(dove, fineRiga < 0 ? -1 : fineRiga - dove);
        const QList<QByteArray> parti = riga.split(' ');
        const CrcLunghezza letto = LeggiCksum(riga);
        // The line is this file's only when the rest of it is exactly its name.
        const qsizetype nome = parti.value(0).size() + parti.value(1).size() + 2;
        if (!percorso.isEmpty() && letto && riga.mid(nome) == percorso) {
            risultati.push_back(letto);
            dove = fineRiga < 0 ? righe.size() : fineRiga + 1;
        } else {
            risultati.emplace_back();
        }
    }
    return risultati;
}

std::optional<quint32> ModoDaLs(const QByteArray& testo) {
    // "-rwxr-sr-t": the type, then three triples; s, S, t and T carry the special bits.
    if (testo.size() < 10) {
        return std::nullopt;
    }
    quint32 modo = 0;
    const char* const atteso = "rwxrwxrwx";
    for (int i = 0; i < 9; ++i) {
        const char c = testo[1 + i];
        const bool speciale = (i % 3 == 2) && (c == 's' || c == 'S' || c == 't' || c == 'T');
        if (c == atteso[i] || (speciale && (c == 's' || c == 't'))) {
            modo |= 1U << (8 - i);
        } else if (c != '-' && !speciale) {
            return std::nullopt;
        }
        if (speciale) {
            modo |= i == 2 ? 04000U : i == 5 ? 02000U : 01000U;
        }
    }
    return modo;
}

} // namespace script
