#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

class QDBusArgument;

namespace ambrel {

// One shortcut as the GlobalShortcuts portal passes it (D-Bus "(sa{sv})"): its id
// and its properties ("description", "preferred_trigger", "trigger_description").
struct ShortcutEntry {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry);
const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry);

// Makes ShortcutEntry and its list known to Qt D-Bus; needed before either is
// sent or read. Safe to call more than once.
void register_shortcut_entry_types();

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::ShortcutEntry)
