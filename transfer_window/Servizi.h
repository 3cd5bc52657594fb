#pragma once

#include "paths/Piattaforma.h"

#include <QDateTime>
#include <QSettings>
#include <QString>
#include <memory>

class QMessageBox;
class QWidget;
class RemoteHost;

// What the window needs from the outside world and what a test cannot drive for real: the
// modal message box, the clock, the folder browser. Production versions show the Qt dialogs.
class Messaggi {
public:
    virtual ~Messaggi() = default;
    // A modal box with an OK button only, no icon, titled "Travasatore"; returns once closed.
    virtual void MostraMessaggio(QWidget* finestra, const QString& testo) = 0;
};

class Orologio {
public:
    virtual ~Orologio() = default;
    // Whole seconds since local midnight, 0 to 86399.
    virtual int SecondiDallaMezzanotte() = 0;
    // The local date and time: when a copy was made, for the journal of copies.
    virtual QDateTime Adesso() = 0;
};

class SceltaCartella {
public:
    virtual ~SceltaCartella() = default;
    // The chosen folder's full path, or the empty text on cancel.
    virtual QString ScegliCartella(QWidget* finestra, const QString& invito) = 0;
};

struct Servizi {
    Messaggi* messaggi = nullptr;
    Orologio* orologio = nullptr;
    SceltaCartella* sceltaCartella = nullptr;
    RemoteHost* remoteHost = nullptr;
};

// The per-user settings store: organisation "brisantia", the executable's name as the
// application (on Windows HKEY_CURRENT_USER\Software\brisantia\<name>).
QSettings ArchivioUtente();

// A text value of the per-user settings store, the empty text when there is none. On Windows a
// value of the registry written with variables to expand (REG_EXPAND_SZ) comes back expanded.
QString LeggiValoreUtente(const QString& chiave);

// The running program's file name without its extension ("Travasatore").
QString NomeEseguibile();

// The title of every message box.
QString TitoloApplicazione();

// The usage example of the messages for a missing parameter: the program's file name, with
// ".exe" on Windows, and "-h 128.0.0.1 -c 750".
QString EsempioParametri(const QString& eseguibile, bool regoleWindows = SuWindows);

// Where the per-user settings store keeps the destination folders of the program run under that
// name: with the Windows rules the registry key HKEY_CURRENT_USER\Software\brisantia\<name>,
// elsewhere the file <name>.conf in the user's configuration folder, under brisantia.
QString PosizioneArchivioUtente(const QString& eseguibile, bool regoleWindows = SuWindows);

// The box that the real Messaggi shows: OK only, no icon, the application's title. It announces
// itself to screen readers as an alert whose text is the message.
std::unique_ptr<QMessageBox> CreaMessaggio(QWidget* finestra, const QString& testo);
