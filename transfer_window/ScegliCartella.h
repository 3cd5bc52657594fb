#pragma once

#include <QString>

class QWidget;

// The system's folder browser, modal to the window: the chosen folder's full path, or the
// empty text when the user cancels.
QString ScegliCartella(QWidget* finestra, const QString& invito);
