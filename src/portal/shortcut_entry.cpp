/*
 * Lets Qt D-Bus write and read a ShortcutEntry as a structure, alone or in a list, once both types
 * are registered.
 */
#include "portal/shortcut_entry.h"

#include <QDBusArgument>
#include <QDBusMetaType>

namespace ambrel {

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutEntry& entry)
{
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutEntry& entry)
{
    argument.beginStructure();
    // Must read the fields in the order they are written.
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

void register_shortcut_entry_types()
{
    qDBusRegisterMetaType<ShortcutEntry>();
    qDBusRegisterMetaType<QList<ShortcutEntry>>();
}

}  // namespace ambrel
