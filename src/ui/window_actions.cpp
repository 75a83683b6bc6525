/*
 * Creates the application's commands in the constructor's initialiser list, each with its name,
 * text, tooltip and shortcut, and owns them as their parent. Nothing is connected to them here. A
 * window still has to add the actions from with_keys to itself, because a shortcut with window
 * context fires only through a widget that holds its action.
 */
#include "ui/window_actions.h"

#include "view/shortcut_text.h"

#include <QAction>
#include <QKeySequence>

namespace ambrel {
namespace {

QAction* make(QObject* parent, const QString& name, const QString& text, const QString& tooltip = {},
              const QKeySequence& keys = {})
{
    auto* action = new QAction(text, parent);
    action->setObjectName(name);
    if (!keys.isEmpty()) {
        action->setShortcut(keys);
        action->setShortcutContext(Qt::WindowShortcut);
        // The keys work in the window alone; a menu away from it (the tray's) does not name them.
        action->setShortcutVisibleInContextMenu(false);
    }
    // With an empty tooltip, as for the two tray commands, Qt falls back to the action's text.
    action->setToolTip(keys.isEmpty() ? tooltip : with_shortcut(tooltip, keys));
    return action;
}

}  // namespace

WindowActions::WindowActions(QObject* parent)
    : QObject(parent),
      record(make(this, QStringLiteral("record_action"), QStringLiteral("Record"),
                  QStringLiteral("Tap to record or stop; hold to cancel"), QKeySequence(Qt::CTRL | Qt::Key_R))),
      import_audio(make(this, QStringLiteral("import_action"), QStringLiteral("Import audio"),
                  QStringLiteral("Import audio"), QKeySequence(Qt::CTRL | Qt::Key_O))),
      settings(make(this, QStringLiteral("settings_action"), QStringLiteral("Settings"), QStringLiteral("Settings"),
                    QKeySequence(Qt::CTRL | Qt::Key_Comma))),
      search(make(this, QStringLiteral("search_action"), QStringLiteral("Search transcripts"),
                  QStringLiteral("Search transcripts"), QKeySequence(Qt::CTRL | Qt::Key_F))),
      quit(make(this, QStringLiteral("quit_action"), QStringLiteral("Quit"), QStringLiteral("Quit"),
                QKeySequence(Qt::CTRL | Qt::Key_Q))),
      dictation(make(this, QStringLiteral("dictation_action"), QStringLiteral("Start dictation"))),
      show(make(this, QStringLiteral("show_action"), QStringLiteral("Show")))
{
}

QList<QAction*> WindowActions::with_keys() const
{
    // An action given keys in the constructor belongs in this list too, or the window will not
    // take it and its shortcut stays dead.
    return {record, import_audio, settings, search, quit};
}

}  // namespace ambrel
