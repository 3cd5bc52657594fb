#pragma once

#include <QtGlobal>

class QWidget;

// The hourglass over a window for as long as the guard lives, back to the default however the
// work ends.
class CursoreAttesa final {
    Q_DISABLE_COPY_MOVE(CursoreAttesa)

public:
    explicit CursoreAttesa(QWidget* finestra);
    ~CursoreAttesa();

private:
    QWidget* finestra_;
};
