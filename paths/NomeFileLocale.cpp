#include "paths/NomeFileLocale.h"

#include "paths/SeparatoreLocale.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QString> MotivoNomeNonValido(const QString& nome, bool regoleWindows) {
    if (nome.isEmpty()) {
        return QStringLiteral("il nome è vuoto");
    }
    if (nome.endsWith(QLatin1Char('/'))) {
        return QStringLiteral("è una cartella, non un documento");
    }
    if (nome == QLatin1String(".") || nome == QLatin1String("..")) {
        return QStringLiteral("il nome indica una cartella");
    }
    if (nome.contains(QLatin1Char('/')) || nome.contains(QChar(0)) ||
        (regoleWindows && nome.contains(QLatin1Char('\\')))) {
        return QStringLiteral("il nome contiene un separatore di percorso");
    }
    if (nome.size() > 255) {
        return QStringLiteral("il nome è troppo lungo");
    }
    // A mark that turns the direction of the text makes a name read as another one
    // ("\u202Etxt.exe" shows as "exe.txt"), in any folder window.
    for (const QChar c : nome) {
        const char16_t u = c.unicode();
        if (u == 0x061C || u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
            (u >= 0x2066 && u <= 0x2069)) {
            return QStringLiteral("il nome contiene un segno di direzione del testo (U+%1), che "
                                  "lo farebbe leggere come un altro")
                .arg(QString::number(u, 16).toUpper());
        }
    }
    if (!regoleWindows) {
        return std::nullopt;
    }
    for (const QChar c : nome) {
        // C1 controls too: invisible in a folder window, they make a name read as another. A
        // control character is named by its code, as it cannot be shown.
        const bool controllo = c.unicode() < 32 || (c.unicode() >= 0x7F && c.unicode() < 0xA0);
        if (controllo || QStringLiteral("<>:\"|?*").contains(c)) {
            return QStringLiteral("il nome contiene il carattere non ammesso \"%1\"")
                .arg(controllo ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                               : QString(c));
        }
    }
    if (nome.endsWith(QLatin1Char('.')) || nome.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("il nome finisce con un punto o uno spazio");
    }
    // A device name stays one with blanks or an extension after it ("nul .txt"); CONIN$ and
    // CONOUT$ are the console's.
    static const QRegularExpression riservati(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[0-9\u00b9\u00b2\u00b3]|LPT[0-9\u00b9\u00b2\u00b3]|"
                       "CONIN\\$|CONOUT\\$) *(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    // Blanks before a device name make another name (" con.txt" is an ordinary file).
    if (riservati.match(nome).hasMatch()) {
        return QStringLiteral("è un nome riservato di Windows");
    }
    return std::nullopt;
}

QString CartellaConSeparatore(const QString& cartella, bool regoleWindows) {
    const QString separatore = SeparatoreLocale(regoleWindows);
    if (cartella.isEmpty() || cartella.endsWith(separatore)) {
        return cartella;
    }
    return cartella + separatore;
}

QString PercorsoEstesoWindows(const QString& percorso) {
    const QChar barra = QLatin1Char('\\');
    QString testo = percorso;
    testo.replace(QLatin1Char('/'), barra);
    // Already in a device form: taken as it stands.
    if (testo.startsWith(QLatin1String("\\\\?\\")) || testo.startsWith(QLatin1String("\\\\.\\"))) {
        return testo;
    }
    QString radice;
    QString resto;
    if (testo.size() >= 3 && testo.at(0).isLetter() && testo.at(1) == QLatin1Char(':') &&
        testo.at(2) == barra) {
        radice = QStringLiteral("\\\\?\\") + testo.left(3);
        resto = testo.mid(3);
    } else if (testo.startsWith(QLatin1String("\\\\")) && testo.size() > 2) {
        radice = QStringLiteral("\\\\?\\UNC\\");
        resto = testo.mid(2);
    } else {
        return testo;
    }
    // The extended form is taken literally: "." and ".." must be gone from it.
    QStringList parti;
    for (const QString& parte : resto.split(barra, Qt::SkipEmptyParts)) {
        if (parte == QLatin1String("..")) {
            if (!parti.isEmpty()) {
                parti.removeLast();
            }
        } else if (parte != QLatin1String(".")) {
            parti << parte;
        }
    }
    return radice + parti.join(barra);
}
