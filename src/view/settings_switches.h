#pragma once

#include "records/settings_state.h"

#include <QList>
#include <QString>

namespace ambrel {

// One switch row of the settings card: what it says, its key (the row's object
// name) and the field it shows and sets.
struct SettingsSwitch {
    QString label;
    QString key;
    SettingsFlag member;
};

// The card's switches, in its order. A new switch is its field and a row here.
const QList<SettingsSwitch>& settings_switches();

}  // namespace ambrel
