#include "server/pc/MaiuscoleCartella.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

std::optional<bool> CartellaDistingueMaiuscole(const QString& cartella) {
    // The name of a leftover that the next start removes, should the program stop right here.
    QTemporaryFile prova(QDir(cartella).filePath(QStringLiteral(".~travasatore-XXXXXX.part")));
    if (!prova.open()) {
        return std::nullopt;
    }
    const QFileInfo info(prova.fileName());
    const QString altro = info.dir().filePath(info.fileName().toUpper());
    return !QFileInfo::exists(altro);
}
