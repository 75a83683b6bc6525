/*
 * Holds the table that ties each switch row to a SettingsState field, so that code walking the
 * rows can read and set a field through its member pointer without naming it.
 */
#include "view/settings_switches.h"

namespace ambrel {

const QList<SettingsSwitch>& settings_switches()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The rows' order is the order on the card, and each key has to differ from the others
    // for a lookup by object name to find one row.
    static const QList<SettingsSwitch> rows{
        {QStringLiteral("Use dark theme"), QStringLiteral("theme_switch"), &SettingsState::use_dark_theme},
        {QStringLiteral("Live transcription preview"), QStringLiteral("live_switch"),
         &SettingsState::enable_live_transcription},
        {QStringLiteral("Start recording when app opens"), QStringLiteral("auto_start_switch"),
         &SettingsState::auto_start_on_launch},
        {QStringLiteral("Translate transcriptions to English"), QStringLiteral("translate_switch"),
         &SettingsState::translate_to_english},
        {QStringLiteral("Auto copy after transcription"), QStringLiteral("auto_copy_switch"),
         &SettingsState::auto_copy_after_transcription},
        {QStringLiteral("Skip silence (voice detection)"), QStringLiteral("skip_silence_switch"),
         &SettingsState::skip_silence},
        {QStringLiteral("Auto-stop recording when silent"), QStringLiteral("auto_stop_switch"),
         &SettingsState::auto_stop_on_silence},
        {QStringLiteral("Enable recycle bin"), QStringLiteral("recycle_switch"), &SettingsState::use_recycle_bin},
    };
    return rows;
}

}  // namespace ambrel
