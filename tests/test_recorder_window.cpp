/*
 * Drives the window and the core behind it through recording, importing, model loading, downloads,
 * history, export and settings, and checks what the user would read on screen. Each test builds
 * its own Fixture and acts by mouse, by key, by a call on the core, or by emitting a panel's
 * signal as if the panel had been used. Jobs run on the global thread pool and report back through
 * the event loop, so a plain check sees what an action did at once, while QTRY_ checks and
 * settle() let later results arrive. The thread pool, the clipboard and the application palette
 * belong to the whole process: cleanup() waits for the pool, and the auto-copy tests clear the
 * clipboard first.
 */
#include "catalogue/constants.h"
#include "catalogue/detector_model.h"
#include "context/application_context.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/model_downloader.h"
#include "services/whisper_model_manager.h"
#include "services/whisper_engine.h"
#include "catalogue/speech_models.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "controllers/transcription_jobs.h"
#include "support/audio_formats.h"
#include "support/detector_model_bytes.h"
#include "support/ggml_model_bytes.h"
#include "support/scoped_env.h"
#include "support/scripted_audio_input.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/user_home.h"
#include "support/window_fixture.h"
#include "ui/components/animated_section.h"
#include "ui/components/history_card.h"
#include "ui/components/history_panel.h"
#include "ui/components/model_chip.h"
#include "ui/components/model_download_control.h"
#include "ui/components/record_button.h"
#include "ui/components/settings_panel.h"
#include "ui/components/toggle_switch.h"
#include "theme/themes.h"
#include "ui/main_window.h"
#include "ui/tray_icon.h"
#include "view/model_options.h"
#include "ui/status_badge.h"
#include "controllers/window_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QStandardItemModel>
#include <QtTest>
#include <memory>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// Keeps the panel's own card order, so comparing with a QStringList checks which entries are
// listed and also their order, and an extra card fails the comparison too.
QStringList card_ids(HistoryPanel* panel)
{
    QStringList ids;
    for (const HistoryCard* card : panel->cards())
        ids << card->entry().id;
    return ids;
}

// The server holds `model` (status 200) or answers `status`; with `stall`, a
// download stops after its first 1,000 bytes and waits, to be cancelled.
void serve_model(TestHttpServer& server, int status, bool stall, const QByteArray& model)
{
    // Captures by value: the handler runs for requests that come long after this function has
    // returned, when the caller's arguments can no longer be relied on. Copying the QByteArray
    // shares its data, so holding the model here is cheap.
    server.set_handler([=](const TestHttpServer::Request& request) {
        // Any status but 200 gets the reason "Not Found" and an empty body. The tests use 200 and
        // 404; another status would need its own reason phrase here, since the tests compare the
        // text "The server answered 404 Not Found." as shown.
        TestHttpServer::Response response{status, status == 200 ? "OK" : "Not Found", {},
                                          status == 200 ? model : QByteArray(), -1, -1, false};
        // Only GET stalls. The size query is a HEAD request, so it is answered in full even in the
        // rows that cancel, and only the download itself hangs.
        if (stall && request.method == "GET") {
            response.send_bytes = 1000;
            response.stall = true;
        }
        return response;
    });
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test: it fills the
// table for the slot of the same name without the suffix, which then runs once per row and reads
// its row with QFETCH. Renaming one of such a pair means renaming both.
class RecorderWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test and after each data row. The test's Fixture is a local
    // variable, so it is already gone here, also when a failed check returned from the test early.
    // A job still running after the timeout fails the test that started it, not a later one.
    void cleanup()
    {
        // Nothing a test started may outlive it.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
    }

    void starts_idle_with_its_layout()
    {
        Fixture f;
        QCOMPARE(f.window->windowTitle(), QStringLiteral("Ambrel"));
        QCOMPARE(f.window->minimumSize(), QSize(720, 640));
        QCOMPARE(f.button()->text(), QStringLiteral("Tap to transcribe"));
        QCOMPARE(f.badge(), QStringLiteral("IDLE"));
        QVERIFY(!f.progress_shown());
        QVERIFY(!f.child<AnimatedSection>("live_section")->is_expanded());
        QVERIFY(!f.child<AnimatedSection>("settings_section")->is_expanded());
        // The widths follow the window. At 720 wide the bar may take 664, which is 56 less. The
        // subtitle gets 65% of the bar, rounded down: 548 of 844 (548.6) and 431 of 664 (431.6).
        QCOMPARE(f.child<QWidget>("top_bar")->maximumWidth(), 844);
        QCOMPARE(f.child<QPushButton>("history_toggle")->minimumWidth(), 220);
        QCOMPARE(f.child<QLabel>("subtitle_label")->maximumWidth(), 548);
        // 720 is the minimum width checked above, so this is the narrowest layout the user can
        // get. The new limits are compared without waiting, so they have to be set while the
        // resize is handled.
        f.window->resize(720, 700);
        QCOMPARE(f.child<QWidget>("top_bar")->maximumWidth(), 664);
        QCOMPARE(f.child<QLabel>("subtitle_label")->maximumWidth(), 431);
        QCOMPARE(f.child<QPushButton>("settings_button")->accessibleName(), QStringLiteral("Settings"));
        QCOMPARE(f.child<QPushButton>("import_button")->accessibleName(), QStringLiteral("Import audio"));
    }

    void a_recording_is_transcribed_into_the_history()
    {
        Fixture f;
        f.tap();
        QVERIFY(f.recording());
        QCOMPARE(f.helper(), QStringLiteral("Recording\u2026 tap again to stop."));
        QCOMPARE(f.badge(), QStringLiteral("RECORDING"));
        QCOMPARE(f.button()->text(), QStringLiteral("Recording\u2026 tap to stop"));
        // The prefix "0:0" fits the times from 0:00 to 0:09, so the check does not depend on which
        // second it happens to see. It waits because the button first shows the text without a
        // time.
        QTRY_VERIFY(f.button()->text().startsWith(QStringLiteral("Recording \u00B7 0:0")));
        // The input's stream does not have to exist as soon as the tap returns. Feeding it before
        // it is there would go through a null pointer, hence the wait.
        QTRY_VERIFY(f.input->stream);
        // 32,000 bytes are one second of 16-bit mono sound at 16,000 samples a second.
        f.input->stream->feed(QByteArray(32000, '\x03'));
        QTest::qWait(100);
        f.tap();
        QVERIFY(!f.recording());
        QCOMPARE(f.button()->text(), QStringLiteral("Tap to transcribe"));
        // Checked without waiting: the tap that stops a recording must start its transcription in
        // the same call, so that there is no moment at which the window looks idle between the
        // two.
        QVERIFY(f.core->is_transcribing());
        QCOMPARE(f.badge(), QStringLiteral("PROCESSING"));
        QVERIFY(f.progress_shown());
        // Only the end of the caption is compared, because what comes before it can depend on the
        // length of the recording. The imports below compare the whole caption, where the length
        // is fixed.
        QVERIFY(f.child<QLabel>("progress_caption")->text().endsWith(" with quicker model."));
        QTRY_VERIFY(f.child<QProgressBar>("progress_bar")->value() > 0);
        f.settle();
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
        QCOMPARE(f.error(), QString());
        QCOMPARE(f.badge(), QStringLiteral("READY"));
        QVERIFY(!f.progress_shown());
        // The block is hidden by now, but its label keeps the last value. This shows that the
        // progress reached its end and was not just hidden part of the way.
        QCOMPARE(f.child<QLabel>("progress_percent")->text(), QStringLiteral("100%"));
        const QList<TranscriptionEntry> entries = f.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.first().text, QStringLiteral("Hello there"));
        QCOMPARE(entries.first().source, EntrySource::Microphone);
        QVERIFY(entries.first().audio_path.startsWith(QDir::toNativeSeparators(f.ctx->paths.recordings_dir)));
        QCOMPARE(card_ids(f.child<HistoryPanel>("history_panel")), QStringList{entries.first().id});
    }

    void the_users_files_are_private()
    {
        Fixture f;
        f.record_second();
        f.tap();
        f.settle();
        // Changing a setting is what makes the settings file appear. The write comes some time
        // after the call, so the next line waits for the file before its permissions are read.
        f.ctx->settings_store->set_flag(&SettingsState::use_dark_theme, true);
        QTRY_VERIFY(QFileInfo::exists(f.home.base() + "/settings.json"));
        // These are the bits that give the group or others any access. A file with mode 0600 has
        // none of them and passes; 0640 would leave ReadGroup set and fail.
        const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
                            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(f.entries().size(), 1);
        // Covers the folders as well as the files in them, and the audio file through the path its
        // entry holds, so a new kind of file kept for the user should be added to this list.
        for (const QString& path : {f.home.base(), f.ctx->paths.recordings_dir, f.home.base() + "/settings.json",
                                    f.home.base() + "/transcripts.json", f.entries().first().audio_path})
            QVERIFY2(!(QFileInfo(path).permissions() & others), qPrintable(path));
    }

    // A tap, unlike a hold, must neither cancel the running job nor begin a recording. The hint it
    // gives ends in a full stop, while the text shown during a hold does not, so the two can be
    // told apart in these comparisons.
    void a_tap_while_transcribing_only_hints()
    {
        Fixture f({}, 100);
        f.core->import_files({f.home.audio("a.wav")});
        QVERIFY(f.core->is_transcribing());
        f.tap();
        QVERIFY(!f.recording());
        QCOMPARE(f.helper(), QStringLiteral("Hold to cancel transcription."));
        f.settle();
    }

    void a_completed_hold_discards_the_recording()
    {
        Fixture f;
        f.tap();
        // Read while the recording runs, since the path is an optional in the recorder's state and
        // is needed again after the cancel, to see that the file has gone.
        const QString file = *f.ctx->recorder->state().file_path;
        // The button is pressed and not released. The waiting checks that follow run the event
        // loop, which is what lets the hold's time pass; a plain sleep would not move it on.
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE(f.helper(), QStringLiteral("Hold to cancel recording"));
        // The whole hold has to run its course before this text comes, so it gets a time limit of
        // its own instead of the default of QTRY_COMPARE.
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Recording cancelled."), 5000);
        QVERIFY(!f.recording());
        QCOMPARE(f.badge(), QStringLiteral("IDLE"));
        // The release that ends the hold starts nothing.
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QVERIFY(!f.recording());
        QVERIFY(!f.core->is_transcribing());
        // The recording is over at once, but its file may be removed a little later, so its
        // absence is waited for.
        QTRY_VERIFY(!QFile::exists(file));
        QVERIFY(f.entries().isEmpty());
    }

    void releasing_early_keeps_recording()
    {
        Fixture f;
        f.tap();
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE(f.helper(), QStringLiteral("Hold to cancel recording"));
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        // Letting go early takes the hint away and leaves nothing in its place; the recording goes
        // on as if the button had not been touched.
        QCOMPARE(f.helper(), QString());
        QVERIFY(f.recording());
        // Ends the recording and waits for its job. Without this the test would leave work behind
        // for cleanup() to wait on.
        f.tap();
        f.settle();
    }

    // Cancelling has two stages. When the hold completes, the core stops counting the job as
    // running and the window drops its progress, though the worker may still be busy. Only when
    // the worker has ended does "Cancelling…" become "Transcription cancelled.".
    void a_completed_hold_cancels_the_transcription()
    {
        // The second argument slows the job down. It has to outlast the whole hold, so it is
        // larger here than in tests that only need to catch the job running.
        Fixture f({}, 300);
        f.core->import_files({f.home.audio("a.wav")});
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE(f.helper(), QStringLiteral("Hold to cancel transcription"));
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Cancelling\u2026"), 5000);
        QVERIFY(!f.core->is_transcribing());
        QVERIFY(f.badge() != QStringLiteral("PROCESSING"));
        QVERIFY(!f.progress_shown());
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QVERIFY(!f.recording());
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Transcription cancelled."), kJobTimeoutMs);
        // Waits for the pool itself, so that the check for no entries is made when no worker is
        // left that could still produce one.
        QThreadPool::globalInstance()->waitForDone();
        QVERIFY(f.entries().isEmpty());
    }

    // Emits the recorder's chunks by hand, so the silence is measured in sound data and not in
    // time on the clock, and the test need not last five seconds.
    void silence_stops_the_recording()
    {
        Fixture f(R"("auto_stop_on_silence": true, "auto_stop_silence_seconds": 5)");
        f.tap();
        const QByteArray quiet(4096, '\0');
        // Five seconds at 32,000 bytes a second are 160,000 bytes. 39 chunks of 4,096 make
        // 159,744, just short of that; the 40th makes 163,840 and stops the recording. A change of
        // the chunk size or the seconds needs this count worked out again.
        for (int i = 0; i < 39; ++i)
            emit f.ctx->recorder->chunk_ready(quiet);
        QVERIFY(f.recording());
        emit f.ctx->recorder->chunk_ready(QByteArray(4096, '\x7f'));  // loud: the count starts again
        // Another 39 quiet chunks. Had the loud one not reset the count, the first of these would
        // already have stopped the recording.
        for (int i = 0; i < 39; ++i)
            emit f.ctx->recorder->chunk_ready(quiet);
        QVERIFY(f.recording());
        // The 40th quiet chunk in a row. The stop is checked without waiting, so it has to happen
        // while the chunk is handled, and it leads to a transcription just as a tap would.
        emit f.ctx->recorder->chunk_ready(quiet);
        QVERIFY(!f.recording());
        QVERIFY(f.core->is_transcribing());
        f.settle();
    }

    void auto_copy_puts_the_text_on_the_clipboard()
    {
        Fixture f(R"("auto_copy_after_transcription": true)");
        // The clipboard outlives a test. Text left from an earlier one, often the same "Hello
        // there", would let the last check pass without any copy having been made.
        QGuiApplication::clipboard()->clear();
        f.core->import_files({f.home.audio("a.wav")});
        // Before the job has read the file its length is unknown, so the caption speaks of "your
        // clip" and gives no time.
        QCOMPARE(f.child<QLabel>("progress_caption")->text(), QStringLiteral("Processing your clip with quicker model."));
        f.settle();
        QCOMPARE(f.helper(), QStringLiteral("Saved & copied to clipboard."));
        QCOMPARE(QGuiApplication::clipboard()->text(), f.entries().first().text);
    }

    // A long import's progress block learns its length, says how far into the audio
    // the job is, and shows the text heard so far.
    void a_long_import_shows_where_it_is_and_what_it_heard()
    {
        Fixture f({}, 50);
        // 90 seconds at 16,000 samples a second are 1,440,000 samples, or 2,880,000 bytes at 16
        // bits. That is the 1:30 expected in the caption and in the position.
        const std::vector<std::int16_t> silence(16000 * 90, 0);
        const QString path = f.home.base() + "/talk.wav";
        const QByteArray data = pcm16_bytes(silence);
        QVERIFY(write_file(path, wav_bytes(16000, 1, 16, false, std::uint32_t(data.size()), data)));
        f.core->import_files({path});
        QCOMPARE(f.child<QLabel>("progress_caption")->text(), QStringLiteral("Processing your clip with quicker model."));
        QTRY_COMPARE_WITH_TIMEOUT(f.child<QLabel>("progress_caption")->text(),
                                  QStringLiteral("Processing ~1:30 with quicker model."), kJobTimeoutMs);
        // The first half of the position moves while the job runs, so only the total is compared
        // here; the full text is compared once the job has ended.
        QTRY_VERIFY_WITH_TIMEOUT(f.child<QLabel>("progress_position")->text().endsWith(" of 1:30"), kJobTimeoutMs);
        // The label must be showing while the job runs, and not merely hold the text. After
        // settle() the texts can still be read, as the labels keep them.
        QVERIFY(f.child<QLabel>("progress_position")->isVisibleTo(f.window.get()));
        f.settle();
        QCOMPARE(f.child<QLabel>("progress_position")->text(), QStringLiteral("1:30 of 1:30"));
        QCOMPARE(f.child<QLabel>("progress_heard")->text(), QStringLiteral("Hello there"));
        QCOMPARE(f.entries().size(), 1);
    }

    void imports_queue_behind_the_running_job()
    {
        Fixture f({}, 50);
        // The scripted dialog answers with these two files. The first takes the free place and
        // runs, so the only one reported as queued is the second.
        f.dialogs->files_to_open = {f.home.audio("first.wav"), f.home.audio("second.wav")};
        QTest::mouseClick(f.child<QPushButton>("import_button"), Qt::LeftButton);
        QCOMPARE(f.dialogs->opened, 1);
        QCOMPARE(f.helper(), QStringLiteral("Queued: second.wav"));
        QTRY_COMPARE_WITH_TIMEOUT(f.entries().size(), 2, kJobTimeoutMs);
        f.settle();
        // The history lists the newest entry first, so the file transcribed last is at 0. Together
        // the two checks show that the queue kept the order in which the files were chosen.
        QCOMPARE(f.entries().at(0).audio_path, QDir::toNativeSeparators(f.ctx->paths.recordings_dir + "/second.wav"));
        QCOMPARE(f.entries().at(1).audio_path, QDir::toNativeSeparators(f.ctx->paths.recordings_dir + "/first.wav"));
    }

    void cancelling_empties_the_queue()
    {
        Fixture f({}, 300);
        // One file runs and two wait. Cancelling must drop the waiting ones too; otherwise the
        // next would start when the first ends, and an entry would appear.
        f.core->import_files({f.home.audio("a.wav"), f.home.audio("b.wav"), f.home.audio("c.wav")});
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Cancelling\u2026"), 5000);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Transcription cancelled."), kJobTimeoutMs);
        QThreadPool::globalInstance()->waitForDone();
        // A worker's result travels to this thread as a queued event. Handling what is pending now
        // gives an entry made by mistake the chance to show up before the history is checked.
        QCoreApplication::processEvents();
        QVERIFY(!f.core->is_transcribing());
        QVERIFY(f.entries().isEmpty());
    }

    // Two jobs overlap here: the first is cancelled but its worker has not yet ended when the
    // second starts. The first one's late end has to be told apart from the second's, or it would
    // stop the progress and replace the outcome of a job that is still running.
    void a_cancelled_job_ending_late_leaves_the_next_one_alone()
    {
        Fixture f({}, 300);
        f.core->import_files({f.home.audio("a.wav")});
        QTest::mousePress(f.button(), Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Cancelling\u2026"), 5000);
        QTest::mouseRelease(f.button(), Qt::LeftButton);
        // Imported without waiting for "Transcription cancelled.": the point is that a new job may
        // start while the old one is still winding down.
        f.core->import_files({f.home.audio("b.wav")});
        QVERIFY(f.core->is_transcribing());
        // The first job's end (cancelled) must not end the second one's progress.
        QTRY_COMPARE_WITH_TIMEOUT(f.entries().size(), 1, kJobTimeoutMs);
        f.settle();
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
        QCOMPARE(f.entries().first().audio_path, QDir::toNativeSeparators(f.ctx->paths.recordings_dir + "/b.wav"));
    }

    void import_is_refused_while_recording()
    {
        Fixture f;
        f.tap();
        QTest::mouseClick(f.child<QPushButton>("import_button"), Qt::LeftButton);
        // The refusal comes before the file dialog, as the count of opened dialogs shows, so the
        // user does not pick files only to have them turned down.
        QCOMPARE(f.dialogs->notices, QStringList{"Busy: Stop recording before importing."});
        QCOMPARE(f.dialogs->opened, 0);
        f.tap();
        f.settle();
    }

    void a_failed_import_shows_its_error()
    {
        Fixture f;
        const QString broken = f.home.root.filePath("user/broken.wav");
        write_file(broken, "not audio at all");
        f.core->import_files({broken});
        f.settle();
        QCOMPARE(f.helper(), QStringLiteral("Transcription error."));
        QVERIFY(!f.error().isEmpty());
        QVERIFY(f.entries().isEmpty());
    }

    void a_batch_keeps_every_failure()
    {
        Fixture f;
        const QString broken = f.home.root.filePath("user/broken.wav");
        write_file(broken, "not audio at all");
        // The broken file is in the middle, so that the job after it shows that one failure does
        // not stop the queue, and the success at the end shows that it does not wipe out the error
        // either.
        f.core->import_files({f.home.audio("a.wav"), broken, f.home.audio("c.wav")});
        f.settle();
        QCOMPARE(f.entries().size(), 2);
        // In a batch the error starts with the name of its file, since the summary in the helper
        // line gives only the counts: 2 good and 1 failed, 3 in all.
        QVERIFY2(f.error().startsWith("broken.wav: "), qPrintable(f.error()));
        QCOMPARE(f.helper(), QStringLiteral("2 of 3 files transcribed; 1 failed \u2014 see above"));
        f.core->import_files({f.home.audio("d.wav")});  // the next action starts afresh
        f.settle();
        QCOMPARE(f.error(), QString());
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
    }

    // Each row gives what is in the models folder for the chosen name, the helper text right after
    // the choice and at the end, the model preferred afterwards, and the error text. When the load
    // fails, the preference must be back at the model that was chosen before.
    void model_switching_data()
    {
        QTest::addColumn<QByteArray>("model_file");  // empty: no file
        QTest::addColumn<QStringList>("helper_texts");
        QTest::addColumn<QString>("preferred");
        QTest::addColumn<QString>("error");  // "*": the engine's own text
        QTest::newRow("ready") << QByteArray("good")
                               << QStringList{"Average model selected. Preparing\u2026", "Average model ready."}
                               << AVERAGE_MODEL_NAME << "";
        // Another model is installed, but the one named is gone: no silent fallback.
        QTest::newRow("file missing") << QByteArray()
                                      << QStringList{"Average model selected. Preparing\u2026", "Model unavailable."}
                                      << DEFAULT_MODEL_NAME << "Model unavailable.";
        QTest::newRow("file the library refuses")
            << QByteArray("not a model") << QStringList{"Average model selected. Preparing\u2026", "Model load failed."}
            << DEFAULT_MODEL_NAME << "*";
    }
    void model_switching()
    {
        QFETCH(QByteArray, model_file);
        QFETCH(QStringList, helper_texts);
        QFETCH(QString, error);
        Fixture f;
        // "good" is a marker and not the content of a file: it asks the fixture for a model that
        // loads. Other bytes are written as they stand, and an empty array leaves the file out.
        if (model_file == "good")
            f.home.model(AVERAGE_MODEL_NAME);
        else if (!model_file.isEmpty())
            write_file(f.home.models() + "/" + AVERAGE_MODEL_NAME, model_file);
        emit f.child<SettingsPanel>("settings_panel")->model_selected(AVERAGE_MODEL_NAME);
        QCOMPARE(f.helper(), helper_texts.at(0));
        // The choice is stored at once, before the load has proved it usable. This is why the
        // failing rows must see it put back at the end.
        QCOMPARE(*f.ctx->settings_store->state().preferred_model_name, AVERAGE_MODEL_NAME);
        QVERIFY(f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME)->is_loading());
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), helper_texts.at(1), kJobTimeoutMs);
        // QTEST compares with the value in the row's column "preferred", so that column needs no
        // QFETCH of its own.
        QTEST(*f.ctx->settings_store->state().preferred_model_name, "preferred");
        // The engine's wording is not fixed here. It is enough that there is a reason and that it
        // says more than the helper line does.
        if (error == "*")
            QVERIFY(!f.error().isEmpty() && f.error() != helper_texts.at(1));
        else
            QCOMPARE(f.error(), error);
        QVERIFY(!f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME)->is_loading());
    }

    // Loaded before the first recording, so that it does not wait for the model; a
    // model chosen while that load runs is the one loaded in the end.
    void the_model_is_loaded_before_it_is_needed_data()
    {
        QTest::addColumn<bool>("switch_meanwhile");
        QTest::newRow("as chosen") << false;
        QTest::newRow("switched while loading") << true;
    }
    void the_model_is_loaded_before_it_is_needed()
    {
        QFETCH(bool, switch_meanwhile);
        // The last argument lists the models installed at the start. With none, the fixture has no
        // model to load before the slow one has been written.
        Fixture f({}, 0, {});
        Script slow;
        slow.segments = {{0, 100, " Hello there"}};
        // The delay keeps the load running long enough for the badge to be seen at PREPARING and
        // for the other model to be chosen meanwhile. With a very quick load, neither could be
        // relied on.
        slow.load_ms = 400;
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, slow);
        f.home.model(AVERAGE_MODEL_NAME);
        // The folder's contents are noticed some time after the files are written. Preloading
        // before that could find no model at all.
        QTRY_VERIFY(f.ctx->model_manager->pick(AVERAGE_MODEL_NAME).has_value());
        QCOMPARE(f.badge(), QStringLiteral("IDLE"));
        f.core->preload_model();
        QTRY_COMPARE(f.badge(), QStringLiteral("PREPARING"));
        const QString expected = switch_meanwhile ? AVERAGE_MODEL_NAME : DEFAULT_MODEL_NAME;
        if (switch_meanwhile) {
            emit f.child<SettingsPanel>("settings_panel")->model_selected(AVERAGE_MODEL_NAME);
            QVERIFY(f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME)->is_loading());
        }
        // The path is an optional and is empty while no model is loaded, so the empty default
        // simply keeps the check waiting. In the switched row this passes only once the later
        // choice has taken over from the load already under way.
        QTRY_VERIFY_WITH_TIMEOUT(f.ctx->engine->model_path().value_or(QString()).endsWith(expected), kJobTimeoutMs);
        QTRY_COMPARE(f.badge(), QStringLiteral("READY"));
        QCOMPARE(preferred_model_name(f.ctx->settings_store->state()), expected);
        QTRY_VERIFY(!f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME)->is_loading());
        f.settle();
        // The first recording finds it loaded.
        f.record_second();
        f.tap();
        QTRY_COMPARE(f.badge(), QStringLiteral("PROCESSING"));
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QVERIFY(f.entries()[0].model.value_or(QString()).endsWith(expected));
    }

    // Covers two ways to fail: a file that is no model, and a model whose library is absent. Both
    // must end in the ERROR badge with a reason, though the user has chosen nothing and is waiting
    // for nothing.
    void a_preload_that_fails_shows_as_a_load_failure_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("said");  // how the error line ends; empty: anything
        QTest::newRow("not a model") << QByteArray("not a model at all") << QString();
        // Its own loader's library is not among the stand-ins.
        QTest::newRow("a Parakeet model without its library")
            << parakeet_model_bytes() << QStringLiteral("/libs");
    }
    void a_preload_that_fails_shows_as_a_load_failure()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, said);
        Fixture f({}, 0, {});
        write_file(f.home.models() + "/" + DEFAULT_MODEL_NAME, model);
        QTRY_VERIFY(f.ctx->model_manager->pick(DEFAULT_MODEL_NAME).has_value());
        f.core->preload_model();
        QTRY_COMPARE_WITH_TIMEOUT(f.badge(), QStringLiteral("ERROR"), kJobTimeoutMs);
        QTRY_VERIFY(!f.error().isEmpty());
        // A text ends with the empty string whatever it is, so in the first row this check passes
        // for any reason; that there is one was checked on the line before.
        QVERIFY2(f.error().endsWith(said), qPrintable(f.error()));
    }

    // A model whose load took Ambrel down would do so at every start: the next start
    // does not preload it and says why; choosing it again loads it.
    void a_model_whose_load_ended_ambrel_is_not_preloaded_again()
    {
        Fixture f({}, 0, {});
        Script slow;
        slow.load_ms = 1500;
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, slow);
        QTRY_VERIFY(f.ctx->model_manager->pick(DEFAULT_MODEL_NAME).has_value());
        const QDir cache(f.ctx->paths.temp_dir);
        // The folder may hold other files from the start, so the test compares listings and does
        // not ask for an empty folder.
        const QStringList before = cache.entryList(QDir::Files);
        f.core->preload_model();
        QTRY_VERIFY(cache.entryList(QDir::Files) != before);  // the running load's mark
        // What a crash at this moment leaves in the cache folder.
        QMap<QString, QByteArray> left;
        for (const QString& name : cache.entryList(QDir::Files))
            left.insert(name, read_file(cache.filePath(name)));
        f.quit();
        QCOMPARE(cache.entryList(QDir::Files), before);  // a load stopped at quit leaves nothing
        for (auto it = left.cbegin(); it != left.cend(); ++it)
            QVERIFY(write_file(cache.filePath(it.key()), it.value()));

        // Starts Ambrel again over the same folders, so the files put back above are found. They
        // have to be in place before the preload that follows, as that is where they are heeded.
        f.start();
        f.core->preload_model();
        QCOMPARE(f.error(), QStringLiteral("Loading the Quicker model ended Ambrel unexpectedly last time, so it was "
                                           "not loaded at start; choose it in the settings to try again."));
        // Gives a load started by mistake the time to show itself. The status would not be Idle if
        // the preload had gone ahead behind its message.
        QTest::qWait(100);
        QCOMPARE(f.ctx->engine->status().kind, WhisperRuntimeKind::Idle);

        emit f.child<SettingsPanel>("settings_panel")->model_selected(DEFAULT_MODEL_NAME);
        QTRY_COMPARE_WITH_TIMEOUT(f.ctx->engine->status().kind, WhisperRuntimeKind::Ready, kJobTimeoutMs);
        // A load that ended well takes its mark away, so the listing is back to the one from the
        // beginning. A mark left here would count against a model that works.
        QTRY_COMPARE(cache.entryList(QDir::Files), before);
    }

    // Closing hides the window only where a tray keeps Ambrel reachable; the tray's
    // menu follows dictation.
    void the_tray_keeps_ambrel_only_where_there_is_one()
    {
        Fixture f(R"("keep_running_in_tray": true)");
        // The tray icon is a child of the window, and so is the action in its menu. Both are found
        // this way even on a platform that shows no tray.
        auto* tray = f.window->findChild<TrayIcon*>();
        QVERIFY(tray);
        QAction* dictation = f.window->findChild<QAction*>(QStringLiteral("dictation_action"));
        QVERIFY(tray->menu()->actions().contains(dictation));
        QVERIFY(dictation);
        QCOMPARE(dictation->text(), QStringLiteral("Start dictation"));
        // Dictation is started through the core and not through the menu, so this shows that the
        // action's text follows the recording, whoever starts or stops it.
        f.core->toggle_dictation();
        QVERIFY(f.recording());
        QCOMPARE(dictation->text(), QStringLiteral("Stop dictation"));
        f.core->toggle_dictation();
        QVERIFY(!f.recording());
        QCOMPARE(dictation->text(), QStringLiteral("Start dictation"));
        f.settle();

        QVERIFY(!TrayIcon::available());  // offscreen
        // Refused, the close would leave a hidden window nobody can reach.
        QVERIFY(f.window->close());
        QVERIFY(!f.window->isVisible());
    }

    // The application works without its window: dictation and the toggle reach the
    // core, and what is dictated becomes an entry.
    void dictation_needs_no_window()
    {
        Fixture f;
        // Destroys the window while the core lives on. From here on the test may only use what
        // does not need the window: the core, the input and the entries.
        f.window.reset();
        f.core->toggle_dictation();
        QVERIFY(f.recording());
        QTRY_VERIFY(f.input->stream);
        f.input->stream->feed(QByteArray(32000, '\x03'));
        f.core->toggle_dictation();
        QVERIFY(!f.recording());
        f.settle();
        QCOMPARE(f.entries().size(), 1);
    }

    // A Parakeet model chosen where its library is missing says why it cannot load;
    // the model chosen before stays.
    void a_parakeet_model_chosen_without_its_library_is_refused()
    {
        Fixture f;
        // The file bears the average model's name but holds Parakeet data. What it is must
        // therefore be told from its contents, not from its name.
        const QString file = f.home.models() + "/" + AVERAGE_MODEL_NAME;
        QVERIFY(write_file(file, parakeet_model_bytes()));
        QTRY_VERIFY(f.ctx->model_manager->pick(AVERAGE_MODEL_NAME).has_value());
        emit f.child<SettingsPanel>("settings_panel")->model_selected(AVERAGE_MODEL_NAME);
        QTRY_COMPARE_WITH_TIMEOUT(f.error(), "Parakeet models cannot be loaded: libparakeet is not under " + f.home.libs,
                                  kJobTimeoutMs);
        QCOMPARE(preferred_model_name(f.ctx->settings_store->state()), DEFAULT_MODEL_NAME);
    }

    void a_second_model_waits_for_the_first()
    {
        Fixture f;
        f.home.model(AVERAGE_MODEL_NAME);
        f.home.model(LARGE_MODEL_NAME);
        auto* panel = f.child<SettingsPanel>("settings_panel");
        emit panel->model_selected(AVERAGE_MODEL_NAME);
        emit panel->model_selected(LARGE_MODEL_NAME);
        // The second choice is refused, not queued: the stored preference and the loading chip
        // stay with the first model.
        QCOMPARE(f.helper(), QStringLiteral("Model switch already in progress."));
        QCOMPARE(*f.ctx->settings_store->state().preferred_model_name, AVERAGE_MODEL_NAME);
        QVERIFY(panel->model_chip(AVERAGE_MODEL_NAME)->is_loading());
        QVERIFY(!panel->model_chip(LARGE_MODEL_NAME)->is_loading());
        // The same model again, or the current one, changes nothing.
        emit panel->model_selected(AVERAGE_MODEL_NAME);
        QCOMPARE(f.helper(), QStringLiteral("Model switch already in progress."));
        QTRY_COMPARE_WITH_TIMEOUT(f.helper(), QStringLiteral("Average model ready."), kJobTimeoutMs);
        // Now the model is loaded and in use. Choosing it again must not start another load, which
        // would change the helper text to "Preparing…".
        emit panel->model_selected(AVERAGE_MODEL_NAME);
        QCOMPARE(f.helper(), QStringLiteral("Average model ready."));
    }

    void model_chips_follow_the_models_folder()
    {
        Fixture f;
        ModelChip* chip = f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME);
        QVERIFY(!chip->is_available());
        f.home.model(AVERAGE_MODEL_NAME);
        QTRY_VERIFY(chip->is_available());
        // Removing the file is the other half: a chip that only learned of new files would go on
        // offering a model that can no longer be loaded.
        QFile::remove(f.home.models() + "/" + AVERAGE_MODEL_NAME);
        QTRY_VERIFY(!chip->is_available());
    }

    // From a mirror on the loopback address: the size once the settings are opened,
    // then the download from the chip, its progress, and the model in place.
    void a_missing_model_is_downloaded_from_its_chip_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("downloaded") << 200 << false;
        QTest::newRow("cancelled") << 200 << true;
        QTest::newRow("not on the server") << 404 << false;
    }
    void a_missing_model_is_downloaded_from_its_chip()
    {
        QFETCH(int, status);
        QFETCH(bool, cancel);
        const QByteArray model = synthetic_model();
        TestHttpServer server;
        // The cancelled row also makes the server stall. Without that, a model this small would
        // most likely have arrived before the test could press Cancel.
        serve_model(server, status, cancel, model);
        // Set before the fixture is built, so that the address holds from the first moment a
        // downloader might read it. Locals are destroyed in reverse order, so the window and its
        // downloader go first, then the variable, then the server.
        ScopedEnv mirror{"AMBREL_MODEL_BASE_URL", server.base() + "/mirror"};
        Fixture f;
        auto* panel = f.child<SettingsPanel>("settings_panel");
        ModelDownloadControl* control = panel->download_control(AVERAGE_MODEL_NAME);
        auto* download = control->findChild<QPushButton*>("download_button");
        auto* cancel_button = control->findChild<QPushButton*>("cancel_download_button");
        auto* progress = control->findChild<QLabel*>("download_status");
        QVERIFY(!panel->model_chip(AVERAGE_MODEL_NAME)->is_available());
        // isVisibleTo() tells whether the control would show if the panel did. The settings are
        // still closed here, so isVisible() would be false whatever the control's own state.
        QVERIFY(control->isVisibleTo(panel));
        QVERIFY(!panel->download_control(DEFAULT_MODEL_NAME)->isVisibleTo(panel));
        // Nothing is asked of the server until the user looks; the catalogue knows the size.
        QVERIFY(server.requests().isEmpty());
        // 181.3 MB comes from the catalogue, while the model the server holds is about 0.3 MB. The
        // two sizes are far apart, so the text tells which source it was taken from.
        QCOMPARE(download->text(), QString("Download (181.3 MB)"));

        QTest::mouseClick(f.child<QPushButton>("settings_button"), Qt::LeftButton);
        // With status 200 the changed size shows that the answer came. With 404 the text stays the
        // same, so the test counts the requests instead to know that the server was asked.
        if (status == 200)
            QTRY_COMPARE(download->text(), QString("Download (0.3 MB)"));
        else
            // The average, large and Parakeet models' sizes, and the detector's unless shipped.
            QTRY_COMPARE(server.requests().size(), f.ctx->model_manager->detector_model() ? 3 : 4);
        // Opening the settings asks only for sizes. A GET here would mean that a model is being
        // fetched without a click.
        for (const auto& request : server.requests())
            QCOMPARE(request.method, QByteArray("HEAD"));
        QCOMPARE(download->text(), status == 200 ? QString("Download (0.3 MB)") : QString("Download (181.3 MB)"));

        download->click();
        const QString target = f.home.models() + "/" + AVERAGE_MODEL_NAME;
        if (cancel) {
            // The server stops after 1,000 bytes, about a third of a percent of 0.3 MB, which is
            // shown rounded as 0% and 0.0.
            QTRY_VERIFY(progress->text().startsWith("0% (0.0 of 0.3 MB)"));
            QVERIFY(cancel_button->isVisibleTo(panel) && !download->isVisibleTo(panel));
            // The data gathers under the name with ".part" added, so a half-finished file does not
            // pass for a model in the folder. The test needs the file to be there before it
            // cancels, or its absence later would prove nothing.
            QTRY_VERIFY(QFile::exists(target + ".part"));
            cancel_button->click();
            // These checks do not wait: when the click returns, the buttons are swapped back and
            // the partial file is gone.
            QVERIFY(download->isVisibleTo(panel) && !cancel_button->isVisibleTo(panel));
            QVERIFY(!QFile::exists(target + ".part"));
            QVERIFY(!panel->model_chip(AVERAGE_MODEL_NAME)->is_available());
        } else if (status == 200) {
            QTRY_VERIFY(panel->model_chip(AVERAGE_MODEL_NAME)->is_available());
            // Compares byte for byte, so a file that is cut short or has an error page in it would
            // not pass as a model.
            QCOMPARE(read_file(target), model);
            QVERIFY(!control->isVisibleTo(panel));
            // And it can be chosen.
            QVERIFY(panel->model_chip(AVERAGE_MODEL_NAME)->isEnabled());
        } else {
            QTRY_COMPARE(progress->text(), QString("The server answered 404 Not Found."));
            QVERIFY(download->isVisibleTo(panel));
            QVERIFY(!QFile::exists(target) && !QFile::exists(target + ".part"));
        }
    }

    // Nothing to transcribe with: one line under the record button offers the
    // default model until any model is in the models folder.
    void the_missing_model_line_data()
    {
        QTest::addColumn<QStringList>("installed");
        QTest::addColumn<bool>("shown");
        QTest::newRow("no model") << QStringList{} << true;
        QTest::newRow("the default model") << QStringList{DEFAULT_MODEL_NAME} << false;
        QTest::newRow("another choice") << QStringList{LARGE_MODEL_NAME} << false;
        // A job falls back to it.
        QTest::newRow("a model outside the choices") << QStringList{"ggml-base.en.bin"} << false;
    }
    void the_missing_model_line()
    {
        QFETCH(QStringList, installed);
        QFETCH(bool, shown);
        // Has no handler, as no request is expected. The server is there to count: the last check
        // shows that neither the start of the window nor the files coming and going made it ask
        // for anything.
        TestHttpServer server;
        ScopedEnv mirror{"AMBREL_MODEL_BASE_URL", server.base() + "/mirror"};
        Fixture f({}, 0, installed);
        auto* line = f.child<QWidget>("model_missing_bar");
        QCOMPARE(line->isVisibleTo(f.window.get()), shown);
        QCOMPARE(f.child<QLabel>("model_missing_text")->text(), QString("No speech model yet"));
        auto* download = line->findChild<QPushButton*>("download_button");
        QVERIFY(download->isVisibleTo(line));
        // The catalogue's size: the server is not asked just because the window started.
        QCOMPARE(download->text(), QString("Download (30.7 MB)"));
        QCOMPARE(download->accessibleName(), QString("Download the Quicker model"));

        // A model copied in by hand, then deleted: the chip says when the window has heard.
        ModelChip* chip = f.child<SettingsPanel>("settings_panel")->model_chip(AVERAGE_MODEL_NAME);
        f.home.model(AVERAGE_MODEL_NAME);
        QTRY_VERIFY(chip->is_available());
        QVERIFY(line->isHidden());
        QFile::remove(f.home.models() + "/" + AVERAGE_MODEL_NAME);
        QTRY_VERIFY(!chip->is_available());
        // With the copied model gone the line is back to what the row expects: shown again where
        // nothing was installed, still hidden where another model remains.
        QCOMPARE(line->isVisibleTo(f.window.get()), shown);
        QVERIFY(server.requests().isEmpty());
    }

    // The line's download from a mirror on the loopback address: the progress
    // while it runs, and how it ends.
    void the_default_model_is_downloaded_from_the_missing_model_line_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("look_first");  // the settings opened first: the size is known
        QTest::addColumn<bool>("cancel");
        QTest::newRow("downloaded") << 200 << false << false;
        QTest::newRow("downloaded, size known") << 200 << true << false;
        QTest::newRow("cancelled") << 200 << false << true;
        QTest::newRow("not on the server") << 404 << false << false;
    }
    void the_default_model_is_downloaded_from_the_missing_model_line()
    {
        QFETCH(int, status);
        QFETCH(bool, look_first);
        QFETCH(bool, cancel);
        const QByteArray model = synthetic_model();
        TestHttpServer server;
        serve_model(server, status, cancel, model);
        ScopedEnv mirror{"AMBREL_MODEL_BASE_URL", server.base() + "/mirror"};
        Fixture f({}, 0, {});
        auto* line = f.child<QWidget>("model_missing_bar");
        auto* download = line->findChild<QPushButton*>("download_button");
        auto* cancel_button = line->findChild<QPushButton*>("cancel_download_button");
        auto* text = line->findChild<QLabel*>("download_status");
        auto* chip = f.child<SettingsPanel>("settings_panel")->model_chip(DEFAULT_MODEL_NAME);
        // What the line said at each step of the transfer (the window hears of it first).
        QStringList said;
        // Qt calls slots in the order they were connected, and the window connected its own when
        // it was built. So when this runs, the label already has the text for the step. The
        // context object `line` ends the connection when the widget goes.
        connect(f.ctx->model_downloader, &ModelDownloader::progress, line, [&] {
            said << text->text() + (cancel_button->isVisibleTo(line) ? " [Cancel]" : "");
        });
        if (look_first) {
            QTest::mouseClick(f.child<QPushButton>("settings_button"), Qt::LeftButton);
            QTRY_COMPARE(download->text(), QString("Download (0.3 MB)"));
        }
        // Without a look at the settings the button still gives the catalogue's size. The transfer
        // itself then reports 0.3 MB, so the download does not depend on the size having been
        // asked for before.
        QCOMPARE(download->text(), look_first ? QString("Download (0.3 MB)") : QString("Download (30.7 MB)"));

        download->click();
        QVERIFY(cancel_button->isVisibleTo(line) && !download->isVisibleTo(line));
        const QString target = f.home.models() + "/" + DEFAULT_MODEL_NAME;
        if (cancel) {
            // value(0) gives an empty string while the list is empty, so the check can be repeated
            // until the first step has been recorded; first() must not be called on an empty list.
            QTRY_COMPARE(said.value(0), QString("0% (0.0 of 0.3 MB) [Cancel]"));
            QTRY_VERIFY(QFile::exists(target + ".part"));
            cancel_button->click();
            QVERIFY(download->isVisibleTo(line) && !cancel_button->isVisibleTo(line));
            QVERIFY(!line->isHidden() && !QFile::exists(target + ".part"));
        } else if (status == 200) {
            QTRY_VERIFY(line->isHidden());
            QVERIFY(chip->is_available());
            QCOMPARE(read_file(target), model);
            QVERIFY(!said.isEmpty());
            // Fits the steps from "0% (0.0 of 0.3 MB) [Cancel]" to "100% (0.3 of 0.3 MB)
            // [Cancel]". How many steps there are depends on how the data arrives, so each must
            // fit the pattern and only the last is compared in full.
            const QRegularExpression running(R"(^\d{1,3}% \(0\.\d of 0\.3 MB\) \[Cancel\]$)");
            for (const QString& step : std::as_const(said))
                QVERIFY2(running.match(step).hasMatch(), qPrintable(step));
            QCOMPARE(said.last(), QString("100% (0.3 of 0.3 MB) [Cancel]"));
        } else {
            const QString reason("The server answered 404 Not Found.");
            QTRY_COMPARE(text->text(), reason);
            QVERIFY(download->isVisibleTo(line) && !cancel_button->isVisibleTo(line));
            QVERIFY(!line->isHidden() && !chip->is_available());
            // And again.
            download->click();
            // The second attempt must take the old reason away at once. Otherwise the check that
            // follows would be met by the text from the first attempt, before the server had
            // answered again.
            QVERIFY(cancel_button->isVisibleTo(line) && text->text() != reason);
            QTRY_COMPARE(text->text(), reason);
            const auto& requests = server.requests();
            // One GET for each click. Counting only these leaves out any size queries and shows
            // that a failed download is not repeated unasked.
            QCOMPARE(std::count_if(requests.begin(), requests.end(), [](const auto& r) { return r.method == "GET"; }),
                     2);
        }
    }

    void new_entries_flash_but_known_ones_do_not()
    {
        Fixture f(R"("use_recycle_bin": true)");
        auto* panel = f.child<HistoryPanel>("history_panel");
        // The overlay is part of the card whether or not it flashes, so what counts is whether it
        // is hidden. An id without a card gives false, which is why the check after the move to
        // the bin is preceded by one that the card is listed.
        const auto flashed = [panel](const QString& id) {
            for (HistoryCard* card : panel->cards())
                if (card->entry().id == id)
                    return !card->findChild<QWidget*>("highlight_overlay")->isHidden();
            return false;
        };
        f.add_entry("first", "one");
        QVERIFY(!flashed("first"));  // a first entry of an empty history
        f.add_entry("second", "two", 1.8e9);
        QVERIFY(flashed("second"));
        emit panel->delete_requested({"second"});
        emit panel->tab_changed(HistoryTab::Trash);
        QCOMPARE(card_ids(panel), QStringList{"second"});
        // In the bin's tab the card appears for the first time, but its entry is not new, so a
        // change of tab must not make it flash.
        QVERIFY(!flashed("second"));
    }

    // "left" counts the entries in the store whatever their state, so moving one to the bin leaves
    // 2, and only deleting it for good leaves 1.
    void delete_follows_the_tab_and_the_recycle_bin_data()
    {
        QTest::addColumn<bool>("recycle_bin");
        QTest::addColumn<HistoryTab>("tab");
        QTest::addColumn<int>("left");
        QTest::addColumn<bool>("trashed");
        QTest::newRow("bin on, history tab: to the bin") << true << HistoryTab::Active << 2 << true;
        QTest::newRow("bin on, bin tab: for good") << true << HistoryTab::Trash << 1 << false;
        QTest::newRow("bin off: for good") << false << HistoryTab::Active << 1 << false;
    }
    void delete_follows_the_tab_and_the_recycle_bin()
    {
        QFETCH(bool, recycle_bin);
        QFETCH(HistoryTab, tab);
        QFETCH(bool, trashed);
        Fixture f(recycle_bin ? R"("use_recycle_bin": true)" : R"("use_recycle_bin": false)");
        f.add_entry("keep", "keep");
        f.add_entry("gone", "gone", 1.8e9);
        auto* panel = f.child<HistoryPanel>("history_panel");
        if (tab == HistoryTab::Trash) {
            // Puts the entry into the bin directly through the store, so the request below is the
            // only deletion that goes through the window.
            f.ctx->transcript_store->move_to_trash({"gone"});
            emit panel->tab_changed(HistoryTab::Trash);
        }
        emit panel->delete_requested({"gone"});
        QTEST(int(f.entries().size()), "left");
        bool in_bin = false;
        for (const TranscriptionEntry& entry : f.entries())
            in_bin = in_bin || (entry.id == "gone" && entry.state == EntryState::Trashed);
        QCOMPARE(in_bin, trashed);
    }

    void bulk_deletions_ask_first()
    {
        Fixture f(R"("use_recycle_bin": true)");
        f.add_entry("a", "a");
        f.add_entry("b", "b", 1.8e9);
        f.ctx->transcript_store->move_to_trash({"a"});
        auto* panel = f.child<SettingsPanel>("settings_panel");
        f.dialogs->answer_yes = false;
        emit panel->delete_all_requested();
        emit panel->empty_trash_requested();
        QCOMPARE(f.entries().size(), 2);
        // Comparing the whole list shows that each request asked once and that the answer no left
        // both entries in place.
        QCOMPARE(f.dialogs->questions, (QStringList{"Delete all: Delete all transcriptions?",
                                                    "Empty recycle bin: Permanently delete trashed items?"}));
        f.dialogs->answer_yes = true;
        // At this point one entry is in the bin already and one is active. Afterwards both are in
        // the bin, so the total stays at 2, and the emptying that follows has two entries to
        // remove.
        emit panel->delete_all_requested();  // with the bin on: every active entry to the bin
        QCOMPARE(f.entries().size(), 2);
        for (const TranscriptionEntry& entry : f.entries())
            QCOMPARE(entry.state, EntryState::Trashed);
        emit panel->empty_trash_requested();
        QVERIFY(f.entries().isEmpty());

        f.ctx->settings_store->set_flag(&SettingsState::use_recycle_bin, false);
        f.add_entry("c", "c");
        f.add_entry("d", "d", 1.8e9);
        f.ctx->transcript_store->move_to_trash({"c"});
        emit panel->delete_all_requested();  // with the bin off: the bin's entries too
        QVERIFY(f.entries().isEmpty());
    }

    void turning_the_bin_off_shows_the_history_tab()
    {
        Fixture f(R"("use_recycle_bin": true)");
        auto* panel = f.child<HistoryPanel>("history_panel");
        emit panel->tab_changed(HistoryTab::Trash);
        QCOMPARE(panel->tab(), HistoryTab::Trash);
        f.ctx->settings_store->set_flag(&SettingsState::use_recycle_bin, false);
        QCOMPARE(panel->tab(), HistoryTab::Active);
        // With the bin off and empty, its tab cannot be opened by asking for it either. The next
        // test shows the exception: a bin that holds entries can be opened while it is off.
        emit panel->tab_changed(HistoryTab::Trash);
        QCOMPARE(panel->tab(), HistoryTab::Active);
    }

    // Entries pushed out of a full history go to the bin even while it is off; its tab
    // and "Empty recycle bin" then show, so that they are neither hidden nor piling up.
    void a_bin_holding_entries_shows_while_off()
    {
        Fixture f(R"("use_recycle_bin": false)");
        auto* trash_tab = f.child<QPushButton>("trash_tab");
        auto* empty = f.child<QPushButton>("empty_trash_button");
        QVERIFY(trash_tab->isHidden());
        // The loop includes the limit itself, so it adds one entry more than the history holds.
        // The times rise with i, which makes "e0" the oldest and the one pushed out.
        for (int i = 0; i <= MAX_HISTORY_ENTRIES; ++i)
            f.add_entry(QString("e%1").arg(i), "text", 1.7e9 + i);
        QVERIFY(!trash_tab->isHidden());
        QVERIFY(!empty->isHidden());
        auto* panel = f.child<HistoryPanel>("history_panel");
        emit panel->tab_changed(HistoryTab::Trash);
        QCOMPARE(panel->tab(), HistoryTab::Trash);
        QCOMPARE(card_ids(panel), QStringList{"e0"});
        emit f.child<SettingsPanel>("settings_panel")->empty_trash_requested();
        // Emptying the bin takes away the reason for its tab, so the panel has to leave the tab
        // before it is hidden; the user would otherwise be left on a tab without a button.
        QCOMPARE(panel->tab(), HistoryTab::Active);
        QVERIFY(trash_tab->isHidden());
        QVERIFY(empty->isHidden());
    }

    void copy_and_save_as_text()
    {
        Fixture f;
        // Built from local time, because the proposed file names are in local time. The test then
        // gives 09-15-02 in whatever time zone it runs, and 60 seconds more gives 09-16-02.
        const double created = double(QDateTime(QDate(2025, 3, 4), QTime(9, 15, 2)).toSecsSinceEpoch());
        f.add_entry("old", "Older", created);
        f.add_entry("new", "Newer", created + 60);
        auto* panel = f.child<HistoryPanel>("history_panel");
        // The ids are given oldest first, yet the text comes out newest first: the order is the
        // history's and not that of the request. An empty line separates the entries.
        emit panel->copy_requested({"old", "new"});
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Newer\n\nOlder"));
        QCOMPARE(f.helper(), QStringLiteral("Copied to clipboard."));

        // No path stands for a dialog that was dismissed. The proposed name is recorded all the
        // same: a single entry is named after its time, and several get the common name
        // "transcription.txt" below.
        f.dialogs->save_path = std::nullopt;
        emit panel->share_requested({"old"});
        QCOMPARE(f.dialogs->proposed_path, QDir::home().filePath("2025-03-04_09-15-02.txt"));

        const QString target = f.home.root.filePath("saved.txt");
        // The old content is longer than the 12 bytes written over it, so a save that did not cut
        // the file down would leave a tail of it behind.
        write_file(target, "previous content that is longer");
        f.dialogs->save_path = target;
        emit panel->share_requested({"old", "new"});
        QCOMPARE(f.dialogs->proposed_path, QDir::home().filePath("transcription.txt"));
        QCOMPARE(read_file(target), QByteArray("Newer\n\nOlder"));
        QCOMPARE(f.helper(), QStringLiteral("Transcription saved."));

        f.dialogs->save_path = f.home.root.filePath("no-such-folder/x.txt");
        emit panel->share_requested({"new"});
        QCOMPARE(f.helper(), QStringLiteral("Failed to save transcription."));
        QVERIFY(!f.error().isEmpty());
    }

    void export_writes_one_file_or_one_per_entry()
    {
        Fixture f;
        const double created = double(QDateTime(QDate(2025, 3, 4), QTime(9, 15, 2)).toSecsSinceEpoch());
        f.add_entry("old", "Older", created);
        f.add_entry("new", "Newer", created + 60);
        auto* panel = f.child<HistoryPanel>("history_panel");
        const QString out = f.home.root.filePath("out");
        QVERIFY(QDir().mkpath(out));

        // One entry: the file chosen, in the filter's format, its extension added.
        f.dialogs->export_answer = ExportTarget{out + "/mine", OutputFormat::Vtt};
        emit panel->export_requested({"old"});
        QCOMPARE(f.dialogs->export_count, 1);
        QCOMPARE(f.dialogs->proposed_path, QDir::home().filePath("2025-03-04_09-15-02.srt"));
        QVERIFY(read_file(out + "/mine.vtt").startsWith("WEBVTT\n"));
        QCOMPARE(f.helper(), QStringLiteral("Exported to mine.vtt."));
        // The file the extension makes of the name was never shown: it is asked about.
        f.dialogs->answer_yes = false;
        emit panel->export_requested({"new"});
        QCOMPARE(f.dialogs->questions.last(),
                 "Export: " + QDir::toNativeSeparators(out + "/mine.vtt") + " already exists. Replace it?");
        QVERIFY(!read_file(out + "/mine.vtt").contains("Newer"));
        f.dialogs->answer_yes = true;
        emit panel->export_requested({"new"});
        QVERIFY(read_file(out + "/mine.vtt").contains("Newer"));

        // Several: one file each in the chosen folder; one that exists is asked about.
        write_file(out + "/2025-03-04_09-16-02.srt", "mine");
        // For several entries only the folder of this path counts. Each file is named after its
        // entry's time, and "whatever.srt" must not appear.
        f.dialogs->export_answer = ExportTarget{out + "/whatever.srt", OutputFormat::Srt};
        // Saying no keeps only the file that exists. The other entry is still written, as the
        // check on the 09-15-02 file shows, so a refusal does not call off the whole export.
        f.dialogs->answer_yes = false;
        emit panel->export_requested({"new", "old"});
        QCOMPARE(f.dialogs->export_count, 2);
        QCOMPARE(f.dialogs->questions.last(),
                 "Export: 1 file already exists in " + QDir::toNativeSeparators(out) + ". Replace it?");
        QCOMPARE(read_file(out + "/2025-03-04_09-16-02.srt"), QByteArray("mine"));
        QVERIFY(read_file(out + "/2025-03-04_09-15-02.srt").contains("00:00:00,000 --> "));
        QVERIFY(!QFile::exists(out + "/whatever.srt"));

        f.dialogs->answer_yes = true;
        // By now both files exist, the second from the run before. The answer yes covers them
        // together, and the count in the helper line includes both.
        emit panel->export_requested({"new", "old"});
        QVERIFY(read_file(out + "/2025-03-04_09-16-02.srt").contains("Newer"));
        QCOMPARE(f.helper(), QStringLiteral("Exported 2 transcriptions."));

        // A folder that cannot be written says so.
        f.dialogs->export_answer = ExportTarget{f.home.root.filePath("no-such-folder/x"), OutputFormat::Text};
        emit panel->export_requested({"new"});
        QCOMPARE(f.helper(), QStringLiteral("Export failed."));
        QVERIFY(f.error().startsWith("Could not export " + f.home.root.filePath("no-such-folder/x.txt") + ": "));
    }

    // The settings file's subtitle limits shape the cues of an export.
    void export_cuts_timed_words_by_the_settings_limits()
    {
        Fixture f(R"("subtitle_max_line_chars": 12, "subtitle_max_cue_seconds": 1.5)");
        TranscriptionEntry entry;
        entry.id = "timed";
        entry.text = "Hello there my friend. Bye.";
        entry.created_at = 1.7e9;
        entry.duration_ms = 2600;
        // With the default limits, one line.
        entry.segments = {{0, entry.text, 0, 2600, std::nullopt,
                           {{"Hello", 0, 300, 1}, {"there", 350, 650, 1}, {"my", 700, 800, 1},
                            {"friend.", 850, 1200, 1}, {"Bye.", 1300, 2600, 1}}, std::nullopt, {}}};
        QCOMPARE(f.ctx->transcript_store->add_entry(entry), std::nullopt);
        const QString out = f.home.root.filePath("timed.srt");
        f.dialogs->export_answer = ExportTarget{out, OutputFormat::Srt};
        emit f.child<HistoryPanel>("history_panel")->export_requested({"timed"});
        // "Hello there" has 11 characters; with " my" it would have 14, over the limit of 12, so a
        // second line starts. This cue ends at 1.2 s. Taking in "Bye.", which ends at 2.6 s, would
        // go past 1.5 s, so that word gets a cue of its own from 1.3 s.
        QCOMPARE(read_file(out), QByteArray("1\n00:00:00,000 --> 00:00:01,200\nHello there\nmy friend.\n\n"
                                            "2\n00:00:01,300 --> 00:00:02,600\nBye.\n\n"));
    }

    void shortcuts_work_from_any_child()
    {
        Fixture f;
        // Shortcuts reach a window only while it is active, so the test waits for that before it
        // sends the first key.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        auto* toggle = f.child<QPushButton>("history_toggle");
        // The keys go to an ordinary button and not to the window, to show that a shortcut works
        // wherever the focus happens to be.
        toggle->setFocus();
        QTest::keyClick(toggle, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(f.recording());
        QTest::keyClick(toggle, Qt::Key_R, Qt::ControlModifier);
        QVERIFY(!f.recording());
        f.settle();
        QTest::keyClick(toggle, Qt::Key_Comma, Qt::ControlModifier);
        QVERIFY(f.child<AnimatedSection>("settings_section")->is_expanded());
        QTest::keyClick(toggle, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(f.dialogs->opened, 1);
        QVERIFY(f.child<QPushButton>("import_button")->toolTip().contains("Ctrl+O"));
        // The search opens the history when it is closed.
        QVERIFY(!f.child<AnimatedSection>("history_section")->is_expanded());
        QTest::keyClick(toggle, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f.child<AnimatedSection>("history_section")->is_expanded());
        // Opening the section is not enough: the user must be able to type the search at once, so
        // the focus has to have moved to the field.
        QCOMPARE(QApplication::focusWidget(), f.child<QWidget>("history_search"));
        QTest::keyClick(toggle, Qt::Key_Q, Qt::ControlModifier);
        QVERIFY(!f.window->isVisible());
    }

    void failed_writes_are_shown()
    {
        Fixture f;
        // Emits the stores' signals directly, since a full disk is hard to produce in a test. Each
        // message names what could not be saved and then gives the system's reason.
        emit f.ctx->transcript_store->write_failed("No space left on device");
        QCOMPARE(f.error(), QStringLiteral("Could not save the history: No space left on device"));
        emit f.ctx->settings_store->write_failed("Read-only file system");
        QCOMPARE(f.error(), QStringLiteral("Could not save the settings: Read-only file system"));
    }

    void an_unplugged_microphone_keeps_what_was_recorded()
    {
        Fixture f({}, 100);  // a job that outlasts the checks below
        f.record_second();
        QTRY_VERIFY(f.ctx->recorder->state().file_path);
        // Lets some sound reach the file before the microphone goes, so that there is something to
        // transcribe.
        QTest::qWait(100);
        f.input->unplug();
        QTRY_VERIFY(!f.recording());
        QVERIFY(f.core->is_transcribing());
        // The reason shows in the helper line while the job runs. It is later replaced there by
        // the outcome but stays in the error line, where it can still be read when the entry is
        // ready.
        QCOMPARE(f.helper(), QStringLiteral("The microphone was disconnected."));
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
        QCOMPARE(f.error(), QStringLiteral("The microphone was disconnected."));  // the entry is cut short
    }

    void audio_that_cannot_be_kept_still_gives_an_entry_with_a_warning()
    {
        Fixture f;
        QDir(f.ctx->paths.recordings_dir).removeRecursively();
        // A file now stands where the folder should be, so no audio can be put there, whatever
        // rights the user running the test has.
        write_file(f.ctx->paths.recordings_dir, "a file where the folder was");
        const QString user_file = f.home.audio("talk.wav");
        f.core->import_files({user_file});
        f.settle();
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
        QVERIFY2(f.error().startsWith("The audio could not be kept: "), qPrintable(f.error()));
        // With no copy kept, the entry points to the user's own file, so its sound can still be
        // found. The imports above point into the recordings folder instead.
        QCOMPARE(f.entries().first().audio_path, QDir::toNativeSeparators(user_file));
    }

    // A detector model that cannot serve leaves the text to the whole audio, and
    // says so once rather than after every job; with the setting off, nothing.
    void voice_detection_that_cannot_run_is_said_once_data()
    {
        QTest::addColumn<QByteArray>("detector");
        QTest::addColumn<QByteArray>("settings");
        QTest::addColumn<QString>("said");  // empty: only "Saved to history."
        const QByteArray whole = detector_model_bytes();
        QTest::newRow("cut short") << whole.left(whole.size() / 2) << QByteArray()
                                   << "Voice detection is off: the detector model ggml-silero-v6.2.0.bin is incomplete.";
        QTest::newRow("one the library refuses")
            << detector_model_bytes(4, "silero-refuse") << QByteArray()
            << "Voice detection is off: the speech library could not load the detector model.";
        QTest::newRow("a whole one") << whole << QByteArray() << "";
        // The detector is cut to 100 bytes and would give a warning if it were used. With the
        // setting off it is not needed, and nothing may be said about it.
        QTest::newRow("switched off") << whole.left(100) << QByteArray(R"("skip_silence": false)") << "";
    }
    void voice_detection_that_cannot_run_is_said_once()
    {
        QFETCH(QByteArray, detector);
        QFETCH(QByteArray, settings);
        QFETCH(QString, said);
        Fixture f(settings);
        // Written before the first import, since the job is what needs the detector. Nothing is
        // said before a job has tried to use it.
        QVERIFY(write_file(f.ctx->paths.models_dir + "/" + DETECTOR_MODEL_NAME, detector));
        f.core->import_files({f.home.audio("a.wav")});
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(f.helper(), said.isEmpty() ? QStringLiteral("Saved to history.") : said);
        f.core->import_files({f.home.audio("b.wav")});
        f.settle();
        // The second job meets the same detector file and still reports only its outcome, so the
        // warning has to be remembered between jobs.
        QCOMPARE(f.helper(), QStringLiteral("Saved to history."));
    }

    // A cancel that arrives after the job made its entry cannot undo it: the entry
    // is stored, reported, copied and warned about as a finished job's would be.
    void a_job_cancelled_after_its_entry_was_made_is_reported_as_finished()
    {
        Fixture f(R"("auto_copy_after_transcription": true)", 20);
        QGuiApplication::clipboard()->clear();
        // Audio that cannot be kept brings in a warning as well, so this one job has to show all
        // four: the entry, the report, the copy and the warning.
        QDir(f.ctx->paths.recordings_dir).removeRecursively();
        write_file(f.ctx->paths.recordings_dir, "a file where the folder was");
        f.core->import_files({f.home.audio("a.wav")});
        QVERIFY(f.core->is_transcribing());
        // The job ends on the pool, its outcome still on its way to this thread.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
        f.core->jobs()->cancel();
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->text(), f.entries().first().text);
        QCOMPARE(f.helper(), QStringLiteral("Saved & copied to clipboard."));
        QVERIFY2(f.error().startsWith("The audio could not be kept: "), qPrintable(f.error()));
    }

    // The entry joins the history on this thread; a history file that cannot be
    // written keeps it in memory and says so.
    void an_entry_the_history_file_cannot_take_is_kept_and_said()
    {
        Fixture f;
        const QString history = f.home.base() + "/transcripts.json";
        QFile::remove(history);
        // The history's path is now a folder with something in it, so a file can neither be opened
        // nor moved into its place. The entry below must live on in memory alone.
        QVERIFY(QDir().mkpath(history + "/a folder in the way"));
        f.core->import_files({f.home.audio("a.wav")});
        f.settle();
        QCOMPARE(f.entries().size(), 1);
        QVERIFY2(f.error().startsWith("Could not save the history: "), qPrintable(f.error()));
    }

    void runtime_errors_stay_until_replaced()
    {
        Fixture f;
        // Emits the engine's status by hand. The badge follows each status, but the helper line
        // keeps the error after Ready, so the user can still read what went wrong after the engine
        // has recovered.
        emit f.ctx->engine->status_changed({WhisperRuntimeKind::Error, QStringLiteral("Model file is damaged")});
        QCOMPARE(f.helper(), QStringLiteral("Model file is damaged"));
        QCOMPARE(f.badge(), QStringLiteral("ERROR"));
        emit f.ctx->engine->status_changed({WhisperRuntimeKind::Ready, std::nullopt});
        QCOMPARE(f.helper(), QStringLiteral("Model file is damaged"));
        QCOMPARE(f.badge(), QStringLiteral("READY"));
    }

    void live_card_data()
    {
        QTest::addColumn<bool>("enabled");
        // The kind travels through the table as an int and is turned back below, as with the audio
        // sources in the combo box, so the type need not be made known to Qt's metatype system.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<QString>("shown");
        QTest::newRow("disabled") << false << int(LiveKind::Running) << "hi" << "" << "Live transcription disabled.";
        QTest::newRow("running text") << true << int(LiveKind::Running) << "hi there" << "" << "hi there";
        QTest::newRow("error with reason") << true << int(LiveKind::Error) << "" << "Boom" << "Boom";
        QTest::newRow("error without reason") << true << int(LiveKind::Error) << "" << ""
                                              << "Live transcription error";
        QTest::newRow("idle, not recording") << true << int(LiveKind::Idle) << "" << ""
                                             << "Tap transcribe to view live transcription here.";
    }
    void live_card()
    {
        QFETCH(bool, enabled);
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(QString, reason);
        Fixture f(enabled ? R"("enable_live_transcription": true)" : R"("enable_live_transcription": false)");
        QCOMPARE(f.child<AnimatedSection>("live_section")->is_expanded(), enabled);
        LiveTranscriptionState state;
        state.kind = LiveKind(kind);
        state.text = text;
        // The reason is an optional. It is left unset for an empty column, so the row "error
        // without reason" tests a state with no reason at all and gets the general text.
        if (!reason.isEmpty())
            state.reason = reason;
        emit f.ctx->live_transcriber->state_changed(state);
        QTEST(f.child<QLabel>("live_text")->text(), "shown");
    }

    // A style sheet without a selector would draw the card's border around each label.
    void the_live_card_boxes_only_itself_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void the_live_card_boxes_only_itself()
    {
        QFETCH(bool, dark);
        Fixture f(dark ? R"("enable_live_transcription": true, "use_dark_theme": true)"
                       : R"("enable_live_transcription": true)");
        auto* card = f.child<QWidget>("live_card");
        // The card has no full height while its section is still opening. A picture taken before
        // that would not show the labels where they end up.
        QTRY_VERIFY(card->height() > 40);
        const QImage image = card->grab().toImage();
        const QColor surface(f.window->theme().palette.surface);
        for (const char* name : {"live_title", "live_text"}) {
            // geometry() is relative to the label's parent and the picture to the card, so the two
            // agree as long as the labels are direct children of the card. The pixel at the middle
            // of the left edge is where a label's own border would show.
            const QRect label = f.child<QLabel>(name)->geometry();
            QCOMPARE(image.pixelColor(label.left(), label.center().y()), surface);  // no border of its own
        }
    }

    void theme_switch_restyles_the_window()
    {
        Fixture f;
        const QWidget* root = f.window->centralWidget();
        QCOMPARE(root->palette().color(QPalette::Window), QColor(LIGHT_THEME.palette.background));
        f.ctx->settings_store->set_flag(&SettingsState::use_dark_theme, true);
        QVERIFY(f.window->theme().is_dark());
        // The application's palette has to change as well as the window's, since menus and dialogs
        // outside the window take their colours from it.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(DARK_THEME.palette.background));
        QCOMPARE(root->palette().color(QPalette::Window), QColor(DARK_THEME.palette.background));
        // What shows: the window's background, painted in the dark theme's colour.
        const QImage image = f.window->grab().toImage();
        // A point near the lower left corner, two pixels in, where the window's own background
        // shows and no card covers it.
        QCOMPARE(image.pixelColor(2, image.height() - 2), QColor(DARK_THEME.palette.background));
    }

    // The card asks and the store decides: the computer's sound turns auto-stop off,
    // and the card shows both.
    void choosing_the_computers_sound_in_the_card()
    {
        Fixture f(R"("auto_stop_on_silence": true)");
        auto* combo = f.child<QComboBox>("audio_source_combo");
        auto* auto_stop = f.child<ToggleSwitch>("auto_stop_switch");
        QVERIFY(auto_stop->isChecked());
        // Looks the entry up by its value and not by its place in the list, so the test survives a
        // change of order. Setting the index from code has the same effect here as a choice by the
        // user.
        combo->setCurrentIndex(combo->findData(int(AudioSource::System)));
        QCOMPARE(f.ctx->settings_store->state().audio_source, AudioSource::System);
        QVERIFY(!f.ctx->settings_store->state().auto_stop_on_silence);
        QVERIFY(!auto_stop->isChecked());
        QCOMPARE(combo->currentData().toInt(), int(AudioSource::System));
    }

    // The helper line names what is being recorded when it is not the microphone;
    // a start that asks for the microphone (dictation's) has it whatever the setting.
    void the_helper_line_names_the_source_data()
    {
        QTest::addColumn<QByteArray>("source");
        QTest::addColumn<QString>("text");
        QTest::newRow("microphone") << QByteArray("microphone") << QStringLiteral("Recording\u2026 tap again to stop.");
        QTest::newRow("system") << QByteArray("system")
                                << QStringLiteral("Recording the computer's sound\u2026 tap again to stop.");
        QTest::newRow("both") << QByteArray("both")
                              << QStringLiteral("Recording the microphone and the computer's sound\u2026 tap again "
                                                "to stop.");
    }
    void the_helper_line_names_the_source()
    {
        QFETCH(QByteArray, source);
        QFETCH(QString, text);
        // Builds one line of the settings file around the row's value; for the second row it is
        // "audio_source": "system".
        Fixture f(R"("audio_source": ")" + source + R"(")");
        auto* sources = f.child<QComboBox>("audio_source_combo");
        f.tap();
        QVERIFY(f.recording());
        QCOMPARE(f.helper(), text);
        // The recording keeps its source: the choice waits for its end.
        QVERIFY(!sources->isEnabled());
        f.tap();
        f.settle();
        QVERIFY(sources->isEnabled());
        // Starts with a source given in the call while the setting may say something else. The
        // text without a source's name shows that the call won.
        QVERIFY(f.core->recording()->start(AudioSource::Microphone));
        QCOMPARE(f.helper(), QStringLiteral("Recording\u2026 tap again to stop."));
        f.tap();
        f.settle();
    }

    // Where no sound server answers, the card greys the computer's sound with the
    // reason the check gave. Opening the card asks again: a server may have come or gone.
    void the_card_greys_the_computers_sound_without_a_server()
    {
        Fixture f;
        QString problem = QStringLiteral("No sound server here.");
        // The check calls this function on the pool, and it refers to the local `problem`. No
        // check may therefore be running when the test ends, which is why its last line waits for
        // the pool.
        f.ctx->computer_sound_problem = [&problem] { return problem; };
        f.core->check_computer_sound();
        auto* note = f.child<QLabel>("audio_source_note");
        QTRY_COMPARE(note->text(), QStringLiteral("No sound server here."));
        QVERIFY(!note->isHidden());
        auto* model = qobject_cast<QStandardItemModel*>(f.child<QComboBox>("audio_source_combo")->model());
        QVERIFY(model);
        // Item 0 is the microphone. Items 1 and 2 both need the computer's sound, so they are
        // greyed and come back together, while the microphone can be chosen throughout.
        QVERIFY(!model->item(1)->isEnabled());
        QVERIFY(model->item(0)->isEnabled());

        auto* settings = f.child<QPushButton>("settings_button");
        // The check reads `problem` on the pool: it changes only while no check runs.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
        // An empty text means that there is no problem: the note goes and the greyed items can be
        // chosen again.
        problem.clear();
        QTest::mouseClick(settings, Qt::LeftButton);
        QTRY_VERIFY(note->isHidden());
        QVERIFY(model->item(1)->isEnabled());
        QVERIFY(model->item(2)->isEnabled());

        QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
        problem = QStringLiteral("The server went.");
        QTest::mouseClick(settings, Qt::LeftButton);  // closing asks nothing
        // Gives a check started by mistake the time to report. The new problem would then show in
        // the note, though the card was only closed.
        QTest::qWait(50);
        QVERIFY(note->isHidden());
        QTest::mouseClick(settings, Qt::LeftButton);
        QTRY_COMPARE(note->text(), QStringLiteral("The server went."));
        QVERIFY(!model->item(2)->isEnabled());
        QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs));
    }

    void auto_start_records_after_launch()
    {
        Fixture f(R"("auto_start_on_launch": true)");
        // The recording does not start while the window is being built but later, from the event
        // loop, so right after the fixture is ready there is none yet.
        QVERIFY(!f.recording());
        QTRY_VERIFY_WITH_TIMEOUT(f.recording(), 5000);
        f.tap();
        f.settle();
    }
};

QTEST_MAIN(RecorderWindowTest)
#include "test_recorder_window.moc"
