#pragma once

#include "theme/theme.h"

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace ambrel {

// Ambrel in the desktop's tray, for dictation without the window: the icon tells
// idle, recording or transcribing, its menu offers Show, Start (or Stop) dictation
// and Quit, and a dictation that cannot happen is said once in a notification.
// A click on the icon triggers Show.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    enum class Activity { Idle, Recording, Transcribing };

    // The menu shows the three commands; it owns none of them.
    TrayIcon(QAction* show, QAction* dictation, QAction* quit, QObject* parent = nullptr);
    ~TrayIcon() override;

    // Whether the desktop has a tray to show it in.
    static bool available();

    void show_activity(Activity activity, bool dictating);
    // In the tooltip until the next activity, and once as a notification.
    void show_problem(const QString& text);


    QMenu* menu() const { return menu_; }

private:
    void _show_tooltip();

    QSystemTrayIcon* icon_;
    QMenu* menu_;
    QAction* show_action_;
    QAction* dictation_action_;
    Activity activity_ = Activity::Idle;
    QString problem_;
};

}  // namespace ambrel
