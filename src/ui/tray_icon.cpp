/*
 * Puts an icon with a menu of the caller's actions in the system tray and redraws it as the
 * activity changes. show_activity sets the picture, the dictation entry's wording and the tooltip
 * together, while show_problem adds a second line to the tooltip. On a desktop without a tray the
 * object is built all the same, but its icon is not shown.
 */
#include "ui/tray_icon.h"

#include "view/app_icon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace ambrel {
namespace {

// The application's icon with a dot for what it is doing: red while recording,
// amber while transcribing.
QIcon activity_icon(TrayIcon::Activity activity)
{
    QImage image = render_app_icon(64);
    if (activity != TrayIcon::Activity::Idle) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 3));
        painter.setBrush(activity == TrayIcon::Activity::Recording ? QColor(0xd3, 0x2f, 0x2f) : QColor(0xe3, 0x8b, 0x2d));
        // On the 64-pixel image the dot spans 36 to 62 both ways; half of the 3-pixel outline lies
        // outside it and reaches 63.5, still within the image.
        painter.drawEllipse(QRectF(36, 36, 26, 26));
    }
    return QIcon(QPixmap::fromImage(image));
}

QString activity_text(TrayIcon::Activity activity)
{
    switch (activity) {
    case TrayIcon::Activity::Idle: return QStringLiteral("idle");
    case TrayIcon::Activity::Recording: return QStringLiteral("recording");
    case TrayIcon::Activity::Transcribing: return QStringLiteral("transcribing");
    }
    return {};
}

}  // namespace

TrayIcon::TrayIcon(QAction* show, QAction* dictation, QAction* quit, QObject* parent)
    : QObject(parent), icon_(new QSystemTrayIcon(this)), menu_(new QMenu), show_action_(show),
      dictation_action_(dictation)
{
    menu_->setObjectName(QStringLiteral("tray_menu"));
    menu_->addAction(show);
    menu_->addAction(dictation);
    menu_->addSeparator();
    menu_->addAction(quit);
    connect(icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A right click arrives as Context and is left to the menu, which Qt opens itself.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            show_action_->trigger();
    });
    icon_->setContextMenu(menu_);
    // The picture has to be set before show(), as a tray icon without one cannot be seen.
    show_activity(Activity::Idle, false);
    if (available())
        icon_->show();
}

TrayIcon::~TrayIcon()
{
    // The tray keeps no owner for its menu.
    delete menu_;
}

bool TrayIcon::available()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TrayIcon::show_activity(Activity activity, bool dictating)
{
    // Only a change of activity drops the problem; a repeat of the same one, to switch the
    // dictation wording for instance, keeps it in the tooltip.
    if (activity != activity_)
        problem_.clear();
    activity_ = activity;
    icon_->setIcon(activity_icon(activity));
    dictation_action_->setText(dictating ? QStringLiteral("Stop dictation") : QStringLiteral("Start dictation"));
    _show_tooltip();
}

void TrayIcon::show_problem(const QString& text)
{
    problem_ = text;
    _show_tooltip();
    // Without a visible icon the text is kept for the tooltip alone.
    if (icon_->isVisible())
        icon_->showMessage(QStringLiteral("Ambrel"), text, QSystemTrayIcon::Warning);
}

void TrayIcon::_show_tooltip()
{
    const QString state = QStringLiteral("Ambrel \u2014 %1").arg(activity_text(activity_));
    icon_->setToolTip(problem_.isEmpty() ? state : state + QLatin1Char('\n') + problem_);
}

}  // namespace ambrel
