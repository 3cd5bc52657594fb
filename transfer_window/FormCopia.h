#pragma once

#include "transfer_window/Servizi.h"

#include <QDialog>
#include <QString>
#include <memory>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QToolButton;
class Cornice;
class EtichettaCliccabile;
class FinestraAttesa;
class Linea;
class RegistroCopie;
struct Modalita;
enum class Modo;

// The transfer window: copies documents from the Orvena server into a folder on the PC in one
// of four modes. Its procedures take no arguments and share the window's state.
class FormCopia final : public QDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FormCopia)

public:
    explicit FormCopia(const Servizi& servizi, QWidget* parent = nullptr);
    ~FormCopia() override;

    // Public values, set by the start-up before the window is displayed.
    QString HostIP;
    QString CodiceDitta;
    QString FormOpzione;

    // Modal display: the set-up runs first, then the window shows until it is closed.
    int Visualizza();

    // The Load handler: prepares the window for the mode in FormOpzione.
    void Form_Load();

    // The platform's load of the window: the set-up, run as one user action.
    void CaricaFinestra();

    // The destination folders remembered for the four modes, for the start-up's clean-up of
    // what a crash left in them.
    static QStringList CartelleDestinazioneRicordate();

    // Read-only views of the private state, for the tests and the benchmark.
    const QString& StatoNomeFileTemp() const { return NomeFileTemp; }
    const QString& StatoCartellaServer() const { return CartellaServer; }
    const QString& StatoCartellaOrigine() const { return CartellaOrigine; }
    const QString& StatoFileOrigine() const { return FileOrigine; }
    const QString& StatoCartellaDestinazione() const { return CartellaDestinazione; }
    bool StatoModoDataOra() const { return ModoDataOra; }
    const QString& StatoUltimaOpzioneDataOra() const { return UltimaOpzioneDataOra; }
    const QString& StatoUltimaOpzioneLibera() const { return UltimaOpzioneLibera; }

    // The controls, named as the window's design names them.
    Cornice* FrameScelta = nullptr;
    QRadioButton* OptCopiaLibera = nullptr;
    QRadioButton* OptRibaAttive = nullptr;
    QRadioButton* OptRibaPassive = nullptr;
    QRadioButton* OptBonifici = nullptr;
    Cornice* FrameDestinazione = nullptr;
    QLabel* Picture1 = nullptr;
    QToolButton* PicRicerca = nullptr;
    EtichettaCliccabile* LabelDestinazione = nullptr;
    Linea* Line2 = nullptr;
    Linea* Line3 = nullptr;
    QLabel* LabelDescDestinazione = nullptr;
    Cornice* FrameOrigine = nullptr;
    Cornice* FrameLibera = nullptr;
    QLineEdit* TextOrigine = nullptr;
    Cornice* FrameDataOra = nullptr;
    QListWidget* ListOrigine = nullptr;
    QComboBox* ComboDirOrvenaOra = nullptr;
    QComboBox* ComboDirOrvenaData = nullptr;
    QLabel* LabelOraOrigine = nullptr;
    QLabel* LabelDataOrigine = nullptr;
    Linea* Line7 = nullptr;
    Linea* Line6 = nullptr;
    Linea* Line5 = nullptr;
    Linea* Line4 = nullptr;
    Linea* Line1 = nullptr;
    QLabel* LabelDescOrigine = nullptr;
    Cornice* FramePulsanti = nullptr;
    QToolButton* PicChiudi = nullptr;
    QToolButton* PicOk = nullptr;

protected:
    void keyPressEvent(QKeyEvent* evento) override;

private:
    // Layout.
    void CreaControlli();
    void CollegaEventi();

    // Modes and areas.
    void ImpostaModalita(const Modalita& modalita);
    QRadioButton* Opzione(Modo modo) const;
    void OptBonifici_Click();
    void OptRibaPassive_Click();
    void OptRibaAttive_Click();
    void OptCopiaLibera_Click();
    void FrameDataOra_Click();
    void FrameLibera_Click();
    void PicChiudi_Click();
    void AbilitaDataOra();
    void AbilitaLibera();

    // Server lists.
    void LeggiOrvenaOrigineData();
    void LeggiOrvenaOrigineOra();
    void DocumentoNellaCartellaOrvena();
    void ComboDirOrvenaData_Click();
    void ComboDirOrvenaOra_Click();
    void ListOrigine_Click();
    int ContaSelezionati() const;

    // Destination.
    void CercaCartellaPC();
    QString LeggiRegeditDirDestinazione() const;
    void SalvaRegeditDirDestinazione();
    void AggiornaDestinazione();
    void MostraDestinazione();
    void PicRicerca_Click();
    void LabelDestinazione_Click();

    // Transfer.
    void PicOk_Click();
    bool CopiaDocumenti();

    // The journal of copies (FormCopiaRegistro.cpp): the mark on the entries already copied,
    // and the message when the journal could not be written.
    void SegnaCopiato(QListWidgetItem* voce, const QString& percorsoServer);
    void SegnaGiaCopiati(const QString& cartellaServer);
    void SegnalaRegistro();

    QString FileElencoLocale(const QString& estensione) const;
    // Lists a server folder into the local listing file with that extension and returns its
    // path (empty without a work folder: the listing then reads as empty).
    QString ElencaInFileLocale(const QString& cartella, const QString& estensione, bool conFile);
    // The entries of a listing that the window shows; duplicates are told to the user.
    static QStringList VociDaMostrare(const QStringList& righe);
    // Fills a drop-down list with the subfolders of a server folder, at most massimo of them,
    // and chooses the first as a user would.
    void RiempiDaServer(QComboBox* tendina, const QString& cartella,
                        QString (*voce)(const QString&), qsizetype massimo);
    void DividiTestoOrigine();
    void MostraMessaggio(const QString& testo);
    void ElaboraEventiInSospeso();
    // Runs a handler that the event loop called as one user action: the server's failures
    // met in it reach the user as one message at its end.
    template <typename Gestore> void ComeAzione(Gestore gestore);
    int azioniAperte_ = 0;
    bool eventiInElaborazione_ = false;

    Servizi servizi_;
    // Shows the user's actions' long waits for the server and lets the user end them.
    std::unique_ptr<FinestraAttesa> finestraAttesa_;
    std::unique_ptr<RegistroCopie> registro_;
    // Why the journal could not be written during the transfer in progress.
    std::optional<QString> erroreRegistro_;

    // Private state.
    QString NomeFileTemp;
    QString CartellaServer;
    QString CartellaOrigine;
    QString FileOrigine;
    QString CartellaDestinazione;
    bool ModoDataOra = false;
    QString UltimaOpzioneDataOra;
    QString UltimaOpzioneLibera;
};
