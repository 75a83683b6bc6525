// ambrel-window-shots DIR: the main window in the light and the dark theme, before
// any model is installed, idle and with a history, on the stand-in speech libraries
// in a throwaway home. Writes window-{light,dark}-{no-model,idle,history}.png,
// window-light-settings.png, window-{dark,light}-live.png (the live preview's card),
// window-dark-processing.png, window-dark-error.png, settings-{light,dark}.png (the
// whole settings card), settings-parakeet-{light,dark}.png (the same with Parakeet
// chosen), settings-record-{light,dark}.png (the card's top, recording the microphone
// and the computer's sound), tray-menu-{light,dark}.png and window-{light,dark}-transcript.png (a
// transcript open, playing) into DIR and quits.

#include "context/application_context.h"
#include "services/live_transcription_service.h"
#include "catalogue/speech_models.h"
#include "stores/settings_store.h"
#include "ui/tray_icon.h"

#include <QMenu>
#include "stores/transcript_store.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "controllers/application_core.h"
#include "controllers/transcript_controller.h"
#include "records/entry_correction.h"
#include "ui/components/transcript_page.h"
#include "ui/main_window.h"
#include "ui/qt_window_dialogs.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <sndfile.h>

using namespace ambrel;

namespace {

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

TranscriptionEntry sample(const QString& id, const QString& text, qint64 duration_ms, double age)
{
    TranscriptionEntry entry;
    entry.id = id;
    entry.text = text;
    entry.duration_ms = duration_ms;
    entry.created_at = double(QDateTime::currentSecsSinceEpoch()) - age;
    entry.model = QUICK_MODEL_NAME;
    return entry;
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: ambrel-window-shots DIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toUtf8());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toUtf8());
    qputenv("AMBREL_WHISPER_LIB_DIR", home.filePath("libs").toUtf8());
    test::install_standin_set(home.filePath("libs"));
    // One second of near-silence, 16 kHz mono 16-bit: no conversion needed.
    const QString clip = home.filePath("clip.wav");
    if (!test::write_file(clip, test::wav_bytes(16000, 1, 16, false, 32000, QByteArray(32000, '\x01'))))
        return 1;

    ApplicationContext context;
    // The shots show a desktop with a sound server, whatever this machine runs.
    context.computer_sound_problem = [] { return QString(); };
    ApplicationCore core(&context, std::make_unique<QtWindowDialogs>());
    RecorderWindow window(&core);
    window.resize(900, 900);
    window.show();
    auto* history_toggle = window.findChild<QPushButton*>(QStringLiteral("history_toggle"));

    bool ok = true;
    const auto shoot = [&](const QString& name) {
        settle(500);
        ok = window.grab().save(out.filePath(name)) && ok;
    };
    // No model yet, then the model arrives and the folder watch tells the window.
    shoot(QStringLiteral("window-light-no-model.png"));
    context.settings_store->set_flag(&SettingsState::use_dark_theme, true);
    shoot(QStringLiteral("window-dark-no-model.png"));
    context.settings_store->set_flag(&SettingsState::use_dark_theme, false);
    test::Script slow;
    slow.segments = {{0, 100, " Thanks for coming."}};
    slow.progress = QList<int>(40, 50);
    slow.delay_ms = 50;
    test::write_model(home.filePath("data/Ambrel/whisper-models/") + DEFAULT_MODEL_NAME, slow);
    auto* missing = window.findChild<QWidget*>(QStringLiteral("model_missing_bar"));
    for (int waited = 0; missing && !missing->isHidden() && waited < 5000; waited += 100)
        settle(100);
    ok = missing && missing->isHidden();
    shoot(QStringLiteral("window-light-idle.png"));
    auto* settings_button = window.findChild<QPushButton*>(QStringLiteral("settings_button"));
    settings_button->click();
    shoot(QStringLiteral("window-light-settings.png"));
    // The whole settings card, whose dictation rows are below the window's fold, and
    // the tray's menu, in both themes.
    auto* panel = window.findChild<QWidget*>(QStringLiteral("settings_panel"));
    auto* tray = window.findChild<TrayIcon*>();
    for (const bool dark : {false, true}) {
        context.settings_store->set_flag(&SettingsState::use_dark_theme, dark);
        settle(300);
        const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
        ok = panel->grab().save(out.filePath(QStringLiteral("settings-%1.png").arg(theme))) && ok;
        tray->menu()->adjustSize();
        ok = tray->menu()->grab().save(out.filePath(QStringLiteral("tray-menu-%1.png").arg(theme))) && ok;
        // Parakeet chosen: no translation, the language its own.
        context.settings_store->set_preferred_model_name(PARAKEET_MODEL_NAME);
        settle(300);
        ok = panel->grab().save(out.filePath(QStringLiteral("settings-parakeet-%1.png").arg(theme))) && ok;
        context.settings_store->set_preferred_model_name(DEFAULT_MODEL_NAME);
        // The top of the card with both sources chosen.
        context.settings_store->set_audio_source(AudioSource::Both);
        settle(300);
        auto* note = window.findChild<QWidget*>(QStringLiteral("audio_source_note"));
        auto* combo = window.findChild<QWidget*>(QStringLiteral("audio_source_combo"));
        const int bottom = note && !note->isHidden() ? note->mapTo(panel, QPoint(0, note->height())).y()
                                                     : combo->mapTo(panel, QPoint(0, combo->height())).y();
        ok = panel->grab(QRect(0, 0, panel->width(), bottom + 12))
                 .save(out.filePath(QStringLiteral("settings-record-%1.png").arg(theme)))
             && ok;
        context.settings_store->set_audio_source(AudioSource::Microphone);
    }
    context.settings_store->set_flag(&SettingsState::use_dark_theme, false);
    settings_button->click();

    context.transcript_store->add_entry(sample(
        QStringLiteral("b"),
        QStringLiteral("The meeting went well overall. We agreed on the new schedule for the spring release, and "
                       "the design review moves to Tuesday."),
        38000, 3600));
    context.transcript_store->add_entry(
        sample(QStringLiteral("a"), QStringLiteral("Remember to send the revised budget to the team before Friday."),
               4200, 60));
    history_toggle->click();
    shoot(QStringLiteral("window-light-history.png"));

    context.settings_store->set_flag(&SettingsState::use_dark_theme, true);
    shoot(QStringLiteral("window-dark-history.png"));
    history_toggle->click();
    shoot(QStringLiteral("window-dark-idle.png"));
    // The live preview's card with text, as a recording shows it.
    context.settings_store->set_flag(&SettingsState::enable_live_transcription, true);
    LiveTranscriptionState live;
    live.kind = LiveKind::Running;
    live.text = QStringLiteral("So the plan for next week is to finish the first draft on Monday and");
    emit context.live_transcriber->state_changed(live);
    shoot(QStringLiteral("window-dark-live.png"));
    context.settings_store->set_flag(&SettingsState::use_dark_theme, false);
    emit context.live_transcriber->state_changed(live);
    shoot(QStringLiteral("window-light-live.png"));
    // A long dictation: its finished pieces' text keeps only the newest words.
    live.text = QStringLiteral("First the budget. We agreed to keep the travel line as it is and to move the "
                               "training money into the second half of the year. ")
                    .repeated(4)
                + live.text;
    emit context.live_transcriber->state_changed(live);
    shoot(QStringLiteral("window-light-long-live.png"));
    context.settings_store->set_flag(&SettingsState::use_dark_theme, true);
    emit context.live_transcriber->state_changed(live);
    shoot(QStringLiteral("window-dark-long-live.png"));
    context.settings_store->set_flag(&SettingsState::use_dark_theme, true);
    context.settings_store->set_flag(&SettingsState::enable_live_transcription, false);
    core.import_files({clip});
    shoot(QStringLiteral("window-dark-processing.png"));
    while (core.is_transcribing())
        settle(100);
    // A failure with a long message, to see the error line wrap.
    core.import_files({home.filePath("a folder with a rather long name/and a recording that is not there at all.wav")});
    while (core.is_transcribing())
        settle(100);
    shoot(QStringLiteral("window-dark-error.png"));

    // A transcript open, playing, its word heard lit, one segment corrected.
    const QString talk = home.filePath("data/Ambrel/recordings/standup.wav");
    QDir().mkpath(QFileInfo(talk).path());
    test::write_sound(talk, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, test::tone(16000 * 14, 1, 0.05));
    TranscriptionEntry standup = sample(QStringLiteral("t"), QString(), 14000, 120);
    standup.audio_path = talk;
    standup.model = PARAKEET_MODEL_NAME;
    const QList<QStringList> said{{"Good", "morning", "everyone."},
                                  {"The", "release", "moves", "to", "Tuesday,", "so", "the", "review", "is", "on",
                                   "Monday."},
                                  {"Please", "send", "your", "notes", "by", "Friday."}};
    qint64 at = 0;
    for (const QStringList& words : said) {
        TranscriptionSegment segment{standup.segments.size(), words.join(' '), at, 0, std::nullopt, {}, std::nullopt,
                                     {}};
        for (const QString& word : words) {
            segment.words.append({word, at, at + 380, 0.9});
            at += 420;
        }
        segment.end_ms = at;
        at += 900;
        standup.segments.append(segment);
    }
    standup.text = QStringList{said[0].join(' '), said[1].join(' '), said[2].join(' ')}.join(' ');
    standup = corrected(standup, 2, QStringLiteral("Please send your notes by Thursday.")).value_or(standup);
    context.transcript_store->add_entry(standup);
    core.transcript()->open(QStringLiteral("t"));
    auto* page = window.findChild<TranscriptPage*>();
    for (const bool dark : {false, true}) {
        context.settings_store->set_flag(&SettingsState::use_dark_theme, dark);
        settle(500);
        page->show_playback({standup.segments[1].words[4].start_ms + 100, 14000, true, 1.0, {}});
        settle(100);  // the play bar's layout follows "Pause"
        ok = window.grab().save(out.filePath(dark ? QStringLiteral("window-dark-transcript.png")
                                                  : QStringLiteral("window-light-transcript.png")))
             && ok;
    }
    return ok ? 0 : 1;
}
