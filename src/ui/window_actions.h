#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace ambrel {

// The application's commands, one QAction each, shared by the window's shortcuts,
// the top bar's buttons and the tray's menu: a command's text, shortcut and tooltip
// are said once. Who does what on `triggered` is the window's wiring.
class WindowActions : public QObject {
    Q_OBJECT
public:
    explicit WindowActions(QObject* parent = nullptr);

    QAction* const record;     // Ctrl+R: start or stop a recording
    QAction* const import_audio;    // Ctrl+O: choose audio files to transcribe
    QAction* const settings;   // Ctrl+,: show or hide the settings
    QAction* const search;     // Ctrl+F: the history's search field
    QAction* const quit;       // Ctrl+Q
    QAction* const dictation;  // the tray's "Start dictation" / "Stop dictation"
    QAction* const show;       // the tray's "Show"

    // Those with a key, for the window to take (their keys work wherever its focus is).
    QList<QAction*> with_keys() const;
};

}  // namespace ambrel
