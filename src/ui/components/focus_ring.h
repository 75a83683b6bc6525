#pragma once

#include <QObject>

class QWidget;

namespace ambrel {

// A dotted ring inside a style-sheet button while it has keyboard focus. Qt draws no
// focus indication for a push button whose border comes from a style sheet, which
// would leave keyboard users guessing where they are. The ring takes the button's
// text colour, so it follows every theme.
class FocusRing : public QObject {
public:
    // Owned by `widget`; `radius` is the corner radius of the button's shape.
    static void install(QWidget* widget, int radius);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FocusRing(QWidget* widget, int radius);

    int radius_;
    bool painting_ = false;
};

}  // namespace ambrel
