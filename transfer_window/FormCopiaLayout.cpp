// The window as designed: three bands (mode choice, source, destination) and the action column.
#include "transfer_window/Controlli.h"
#include "transfer_window/DelegatoDocumenti.h"
#include "transfer_window/FormCopia.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Every control of the window is built through here, so all designed sizes are in twips (1/1440
// inch) and RettangoloTwip converts them. The new control is a Qt child of the container, which
// owns and deletes it.
template <typename Controllo>
Controllo* Crea(QWidget* contenitore, int left, int top, int width, int height) {
    auto* controllo = new Controllo(contenitore);
    controllo->setGeometry(RettangoloTwip(left, top, width, height));
    return controllo;
}

// Areas are borderless and told apart only by their background colour. AbilitaDataOra and
// AbilitaLibera later repaint the two source areas to show which one is active.
Cornice* CreaCornice(QWidget* contenitore, const QString& nome, const QString& nomeAccessibile,
                     int left, int top, int width, int height, const QColor& sfondo) {
    auto* cornice = Crea<Cornice>(contenitore, left, top, width, height);
    cornice->setObjectName(nome);
    cornice->setAccessibleName(nomeAccessibile);
    cornice->setFrameShape(QFrame::NoFrame);
    ImpostaSfondo(cornice, sfondo);
    return cornice;
}

// Each option sits on the top row of its area (top 0, height 195 twips). Only its left edge and
// width vary, so the four options form one line inside FrameScelta.
QRadioButton* CreaOpzione(QWidget* contenitore, const QString& nome, const QString& testo, int left,
                          int width) {
    auto* opzione = Crea<QRadioButton>(contenitore, left, 0, width, 195);
    opzione->setObjectName(nome);
    opzione->setText(testo);
    // The designed widths are tight for wide sans-serif fonts: a condensed face keeps the
    // captions whole where the platform has one.
    QFont font = opzione->font();
    font.setStretch(QFont::SemiCondensed);
    opzione->setFont(font);
    // A 3-pixel gap between the round indicator and the caption saves width beside the condensed
    // font.
    opzione->setStyleSheet(QStringLiteral("QRadioButton { spacing: 3px; }"));
    ImpostaSfondo(opzione, ColoreSfondo());
    return opzione;
}

// The tooltip is the design's text as it stands; a screen reader reads the name, which says
// the same in full.
QToolButton* CreaPulsanteImmagine(QWidget* contenitore, const QString& nome, int left, int top,
                                  int width, int height, const QString& immagine,
                                  const QString& suggerimento, const QString& nomeAccessibile) {
    // Builds the image buttons of the window: the folder search and the OK and close buttons. The
    // icon is drawn at 26 by 26 pixels inside the designed rectangle.
    auto* pulsante = Crea<QToolButton>(contenitore, left, top, width, height);
    pulsante->setObjectName(nome);
    pulsante->setIcon(QIcon(immagine));
    pulsante->setIconSize(QSize(26, 26));
    // Without a raised border until the pointer is over it, the button shows as a bare image on
    // the background.
    pulsante->setAutoRaise(true);
    pulsante->setToolTip(suggerimento);
    pulsante->setAccessibleName(nomeAccessibile);
    pulsante->setCursor(Qt::PointingHandCursor);
    ImpostaSfondo(pulsante, ColoreSfondo());
    return pulsante;
}

// The caller passes only the horizontal alignment; vertical centring is always added here.
QLabel* CreaEtichetta(QWidget* contenitore, const QString& nome, int left, int top, int width,
                      int height, const QString& testo, qreal punti, Qt::Alignment allineamento,
                      const QColor& sfondo) {
    auto* etichetta = Crea<QLabel>(contenitore, left, top, width, height);
    etichetta->setObjectName(nome);
    etichetta->setText(testo);
    etichetta->setFont(FontVerdana(punti, true));
    etichetta->setAlignment(allineamento | Qt::AlignVCenter);
    ImpostaSfondo(etichetta, sfondo);
    return etichetta;
}

// Both drop-down lists share the same top (135), width and height, so only the left edge differs.
// They are not editable, so their text is always one of the folder entries that RiempiDaServer put
// in.
QComboBox* CreaElencoDiscesa(QWidget* contenitore, const QString& nome,
                             const QString& nomeAccessibile, int left) {
    auto* elenco = Crea<QComboBox>(contenitore, left, 135, 1365, 330);
    elenco->setObjectName(nome);
    elenco->setAccessibleName(nomeAccessibile);
    elenco->setEditable(false);
    elenco->setFont(FontVerdana(9, false));
    return elenco;
}

} // namespace

// Builds every control of the window once, in twips, then fixes the keyboard order. It sets no
// handlers and reads no server or settings.
void FormCopia::CreaControlli() {
    setWindowTitle(QStringLiteral("Copia tracciato"));
    setWindowIcon(QIcon(QStringLiteral(":/immagini/travasatore.png")));
    // Fixed single border with a caption and no title-bar buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    // The window is 9660 by 2460 twips and cannot be resized, so every position below is absolute
    // inside it.
    setFixedSize(DaTwip(9660), DaTwip(2460));
    // The design's default font is the platform's small dialog font: 8 points.
    QFont predefinito = font();
    predefinito.setPointSizeF(8);
    setFont(predefinito);
    ImpostaSfondo(this, ColoreSfondo());

    // The four mode options go into this band, ordered left to right as Bonifici (0), Riba passive
    // (1035), Riba attive (2430) and Copia libera (3780).
    FrameScelta = CreaCornice(this, QStringLiteral("FrameScelta"), QStringLiteral("Modalità"), 90,
                              45, 5325, 240, ColoreSfondo());
    OptCopiaLibera = CreaOpzione(FrameScelta, QStringLiteral("OptCopiaLibera"),
                                 QStringLiteral("Copia libera"), 3780, 1140);
    OptRibaAttive = CreaOpzione(FrameScelta, QStringLiteral("OptRibaAttive"),
                                QStringLiteral("Riba attive"), 2430, 1140);
    OptRibaPassive = CreaOpzione(FrameScelta, QStringLiteral("OptRibaPassive"),
                                 QStringLiteral("Riba passive"), 1035, 1275);
    OptBonifici =
        CreaOpzione(FrameScelta, QStringLiteral("OptBonifici"), QStringLiteral("Bonifici"), 0, 870);

    FrameDestinazione =
        CreaCornice(this, QStringLiteral("FrameDestinazione"),
                    QStringLiteral("Destinazione sul PC"), 90, 1665, 8835, 690, ColoreSfondo());
    // A plain picture label in the destination band. As a label it takes no focus and so stays out
    // of the tab chain built below.
    Picture1 = Crea<QLabel>(FrameDestinazione, 810, 0, 150, 150);
    Picture1->setObjectName(QStringLiteral("Picture1"));
    Picture1->setPixmap(QPixmap(QStringLiteral(":/immagini/picture1.png")));
    Picture1->setToolTip(QStringLiteral("Chiudi"));
    Picture1->setAccessibleName(QStringLiteral("Freccia dal server al PC"));
    ImpostaSfondo(Picture1, ColoreSfondo());
    PicRicerca = CreaPulsanteImmagine(FrameDestinazione, QStringLiteral("PicRicerca"), 8325, 90,
                                      420, 375, QStringLiteral(":/immagini/ricerca.png"),
                                      QStringLiteral("Cerca cartella sul pc"),
                                      QStringLiteral("Cerca cartella sul PC"));
    // The folder text is itself clickable. LabelDestinazione_Click does exactly what the search
    // button does.
    LabelDestinazione = Crea<EtichettaCliccabile>(FrameDestinazione, 1845, 90, 6315, 420);
    LabelDestinazione->setObjectName(QStringLiteral("LabelDestinazione"));
    LabelDestinazione->setFont(FontVerdana(8.25, true));
    LabelDestinazione->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelDestinazione->setCursor(Qt::PointingHandCursor);
    // Its text is the folder, read out as the description (see MostraDestinazione).
    LabelDestinazione->setAccessibleName(QStringLiteral("Cartella di destinazione"));
    // The white background marks the label as the one field of this band that shows a value.
    ImpostaSfondo(LabelDestinazione, ColoreBianco());
    // Linea takes two end points. Line2 and Line3 are horizontal rules at the band's bottom (585)
    // and top (0).
    Line2 =
        new Linea(FrameDestinazione, QStringLiteral("Line2"), 0, 585, 8730, 585, ColorePannello());
    Line3 = new Linea(FrameDestinazione, QStringLiteral("Line3"), 0, 0, 8730, 0, ColorePannello());
    LabelDescDestinazione =
        CreaEtichetta(FrameDestinazione, QStringLiteral("LabelDescDestinazione"), 45, 135, 1725,
                      240, QStringLiteral("A PC Windows"), 9, Qt::AlignHCenter, ColoreSfondo());

    // The source band holds both source areas stacked: date and time at top 135, free copy at top
    // 810. Exactly one of them is active at a time.
    FrameOrigine = CreaCornice(this, QStringLiteral("FrameOrigine"), QStringLiteral("Da Server"),
                               45, 315, 8835, 1275, ColoreSfondo());
    FrameLibera =
        CreaCornice(FrameOrigine, QStringLiteral("FrameLibera"),
                    QStringLiteral("Percorso del file"), 1845, 810, 6675, 420, ColorePannello());
    TextOrigine = Crea<CasellaTesto>(FrameLibera, 45, 45, 6585, 330);
    TextOrigine->setObjectName(QStringLiteral("TextOrigine"));
    TextOrigine->setAccessibleName(QStringLiteral("Percorso del file sul server"));
    TextOrigine->setFont(FontVerdana(8.25, true));
    FrameDataOra =
        CreaCornice(FrameOrigine, QStringLiteral("FrameDataOra"), QStringLiteral("Data e ora"),
                    1845, 135, 6675, 555, ColorePannello());
    // Designed at 2445 by 450 twips. DocumentoNellaCartellaOrvena later moves and resizes it
    // within the same left edge and width, according to the number of documents.
    ListOrigine = Crea<QListWidget>(FrameDataOra, 4185, 45, 2445, 450);
    ListOrigine->setObjectName(QStringLiteral("ListOrigine"));
    ListOrigine->setAccessibleName(QStringLiteral("Documenti"));
    ListOrigine->setFont(FontVerdana(9, false));
    // Each click selects or deselects one entry.
    ListOrigine->setSelectionMode(QAbstractItemView::MultiSelection);
    // The documents already copied carry a mark that leaves their names in place.
    ListOrigine->setItemDelegate(new DelegatoDocumenti(ListOrigine));
    // The time list stands at 2655 and the date list at 675. Each has its label just to its left:
    // "Ora" at 2115 and "Data" at 0.
    ComboDirOrvenaOra = CreaElencoDiscesa(FrameDataOra, QStringLiteral("ComboDirOrvenaOra"),
                                          QStringLiteral("Ora"), 2655);
    ComboDirOrvenaData = CreaElencoDiscesa(FrameDataOra, QStringLiteral("ComboDirOrvenaData"),
                                           QStringLiteral("Data"), 675);
    LabelOraOrigine =
        CreaEtichetta(FrameDataOra, QStringLiteral("LabelOraOrigine"), 2115, 180, 465, 195,
                      QStringLiteral("Ora"), 9, Qt::AlignRight, ColorePannello());
    LabelDataOrigine =
        CreaEtichetta(FrameDataOra, QStringLiteral("LabelDataOrigine"), 0, 180, 555, 195,
                      QStringLiteral("Data"), 9, Qt::AlignRight, ColorePannello());
    // Each label names its list for a screen reader too.
    LabelDataOrigine->setBuddy(ComboDirOrvenaData);
    LabelOraOrigine->setBuddy(ComboDirOrvenaOra);
    // Four short rules beneath the "Da Server" caption, each narrower and lower than the one
    // before: 990 twips wide at 630 down to 315 wide at 1170.
    Line7 =
        new Linea(FrameOrigine, QStringLiteral("Line7"), 765, 1170, 1080, 1170, ColorePannello());
    Line6 = new Linea(FrameOrigine, QStringLiteral("Line6"), 630, 900, 1215, 900, ColorePannello());
    Line5 = new Linea(FrameOrigine, QStringLiteral("Line5"), 540, 720, 1350, 720, ColorePannello());
    Line4 = new Linea(FrameOrigine, QStringLiteral("Line4"), 450, 630, 1440, 630, ColorePannello());
    Line1 = new Linea(FrameOrigine, QStringLiteral("Line1"), 0, 0, 8730, 0, ColorePannello());
    LabelDescOrigine =
        CreaEtichetta(FrameOrigine, QStringLiteral("LabelDescOrigine"), 360, 315, 1140, 240,
                      QStringLiteral("Da Server"), 9, Qt::AlignHCenter, ColoreSfondo());

    // Unlike the other areas, the command column has a plain box border. It sits right of the
    // bands at left 9000, with OK at the top (180) and close at the bottom (1530).
    FramePulsanti = CreaCornice(this, QStringLiteral("FramePulsanti"), QStringLiteral("Comandi"),
                                9000, 220, 555, 2040, ColoreSfondo());
    FramePulsanti->setFrameShape(QFrame::Box);
    FramePulsanti->setFrameShadow(QFrame::Plain);
    PicChiudi = CreaPulsanteImmagine(FramePulsanti, QStringLiteral("PicChiudi"), 90, 1530, 420, 420,
                                     QStringLiteral(":/immagini/chiudi.png"),
                                     QStringLiteral("Chiudi"), QStringLiteral("Chiudi"));
    PicOk =
        CreaPulsanteImmagine(FramePulsanti, QStringLiteral("PicOk"), 90, 180, 420, 420,
                             QStringLiteral(":/immagini/ok.png"), QStringLiteral("Ok, trasferici"),
                             QStringLiteral("Ok, trasferisci"));

    // Shows whatever CartellaDestinazione holds at this point, so the label's text and its
    // screen-reader description exist before any folder is read.
    MostraDestinazione();

    // The keyboard's tab order as designed, 0 first.
    const std::vector<std::pair<int, QWidget*>> ordine = {{18, FrameScelta},
                                                          {3, OptCopiaLibera},
                                                          {2, OptRibaAttive},
                                                          {1, OptRibaPassive},
                                                          {0, OptBonifici},
                                                          {13, FrameDestinazione},
                                                          {16, Picture1},
                                                          {15, PicRicerca},
                                                          {17, LabelDestinazione},
                                                          {14, LabelDescDestinazione},
                                                          {11, FrameOrigine},
                                                          {22, FrameLibera},
                                                          {7, TextOrigine},
                                                          {19, FrameDataOra},
                                                          {6, ListOrigine},
                                                          {5, ComboDirOrvenaOra},
                                                          {4, ComboDirOrvenaData},
                                                          {21, LabelOraOrigine},
                                                          {20, LabelDataOrigine},
                                                          {12, LabelDescOrigine},
                                                          {8, FramePulsanti},
                                                          {10, PicChiudi},
                                                          {9, PicOk}};
    // Frames and labels keep their number but take no focus: only the controls that can take
    // the focus are chained, since chaining a container would drag its children along.
    std::vector<std::pair<int, QWidget*>> inOrdine;
    // Every listed control keeps its designed number as the "TabIndex" property, including those
    // left out of the chain.
    for (const auto& [numero, controllo] : ordine) {
        controllo->setProperty("TabIndex", numero);
        // Frames and plain labels have no focus policy by default, so they fall out here.
        if (controllo->focusPolicy() != Qt::NoFocus) {
            inOrdine.emplace_back(numero, controllo);
        }
    }
    // Sorting by number turns the designed order into the chain, for example the options 0 to 3
    // first, then the date list (4), the time list (5), the documents (6) and the path text (7).
    std::sort(inOrdine.begin(), inOrdine.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    // Each call links one control to the next. With fewer than two focusable controls no link is
    // made.
    for (std::size_t i = 1; i < inOrdine.size(); ++i) {
        setTabOrder(inOrdine[i - 1].second, inOrdine[i].second);
    }
}
