#include "server/pc/FileParziale.h"
#include "server/pc/LocalWorkspace.h"
#include "startup/ArgomentiProcesso.h"
#include "startup/FormMenu.h"
#include "startup/ServiziPredefiniti.h"
#include "transfer_window/FormCopia.h"

#include <QApplication>
#include <QLocale>

int main(int argc, char** argv) {
    // The argument string is the process's own, before Qt takes any option for itself.
    const QString argomenti = LeggiArgomentiProcesso(argc, argv);
    QApplication applicazione(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("brisantia"));
    QApplication::setApplicationName(QStringLiteral("Travasatore"));
    QApplication::setApplicationVersion(QStringLiteral(TRAVASATORE_VERSIONE));
    QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
    // What a run ended by force (a kill, a crash, a power cut) left in the temporary folder and
    // in the destination folders.
    LocalWorkspace::RimuoviCartelleAbbandonate();
    for (const QString& cartella : FormCopia::CartelleDestinazioneRicordate()) {
        FileParziale::RimuoviAvanzi(cartella);
    }

    FormMenu formMenu(argomenti, ServiziPredefiniti());
    formMenu.Form_Load();
    return 0;
}
