/*
 * The constructor sets the wait cursor on the window; the destructor unsets it.
 */
#include "transfer_window/CursoreAttesa.h"

#include <QWidget>

CursoreAttesa::CursoreAttesa(QWidget* finestra) : finestra_(finestra) {
    finestra_->setCursor(Qt::WaitCursor);
}

CursoreAttesa::~CursoreAttesa() {
    finestra_->unsetCursor();
}
