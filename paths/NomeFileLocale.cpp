#include "paths/NomeFileLocale.h"

#include <QRegularExpression>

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
    if (!regoleWindows) {
        return std::nullopt;
    }
    for (const QChar c : nome) {
        if (c.unicode() < 32 || QStringLiteral("<>:\"|?*").contains(c)) {
            return QStringLiteral("il nome contiene il carattere non ammesso \"%1\"")
                .arg(c.unicode() < 32
                         ? QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'))
                         : QString(c));
        }
    }
    if (nome.endsWith(QLatin1Char('.')) || nome.endsWith(QLatin1Char(' '))) {
        return QStringLiteral("il nome finisce con un punto o uno spazio");
    }
    static const QRegularExpression riservati(
        QStringLiteral(
            "^(CON|PRN|AUX|NUL|COM[0-9\u00b9\u00b2\u00b3]|LPT[0-9\u00b9\u00b2\u00b3])(\\..*)?$"),
        QRegularExpression::CaseInsensitiveOption);
    if (riservati.match(nome.trimmed()).hasMatch()) {
        return QStringLiteral("è un nome riservato di Windows");
    }
    return std::nullopt;
}

std::optional<QString> MotivoNomeNonValido(const QString& nome) {
#ifdef Q_OS_WIN
    return MotivoNomeNonValido(nome, true);
#else
    return MotivoNomeNonValido(nome, false);
#endif
}
