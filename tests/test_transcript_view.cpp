// The transcript view in the whole window: opened from a history card, corrected in
// place, transcribed again, and its audio played on a private sound server with the
// word heard lit.
#include "catalogue/constants.h"
#include "controllers/transcript_controller.h"
#include "records/entry_correction.h"
#include "support/private_sound_server.h"
#include "support/sound_file_fixture.h"
#include "support/window_fixture.h"
#include "ui/components/history_card.h"
#include "ui/components/history_panel.h"
#include "ui/components/transcript_page.h"
#include "view/transcript_export.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QtTest>
#include <sndfile.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

PrivateSoundServer* server = nullptr;
bool sound = false;  // the private server runs

// Three seconds of a tone, words a second apart.
TranscriptionEntry spoken(const UserHome& home, const QString& id, const QString& audio_name = "talk.wav")
{
    const QString audio = home.base() + "/" + audio_name;
    write_sound(audio, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, tone(48000, 1));
    TranscriptionEntry entry;
    entry.id = id;
    entry.created_at = 1.7e9;
    entry.text = "Good morning. Hi dare.";
    entry.duration_ms = 3000;
    entry.audio_path = audio;
    entry.segments = {{0, "Good morning.", 0, 1000, std::nullopt, {{"Good", 0, 500, 0.9}, {"morning.", 500, 1000, 0.9}},
                       std::nullopt, {}},
                      {1, "Hi dare.", 1000, 3000, std::nullopt, {{"Hi", 1000, 2000, 0.9}, {"dare.", 2000, 3000, 0.2}},
                       std::nullopt, {}}};
    return entry;
}

struct View {
    Fixture& f;

    TranscriptPage* page() const { return f.child<TranscriptPage>("transcript_page"); }
    bool shown() const { return f.child<QStackedWidget>("pages")->currentWidget() == page(); }
    void open(const QString& id) const
    {
        // Keys reach the page of an active window only.
        f.window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(f.window.get()));
        f.child<QPushButton>("history_toggle")->click();
        for (HistoryCard* card : f.child<HistoryPanel>("history_panel")->cards())
            if (card->entry().id == id)
                card->findChild<QPushButton*>("open_button")->click();
    }
    template <typename T> QList<T*> all(const char* name) const
    {
        return page()->findChildren<T*>(QString::fromLatin1(name));
    }
    void correct(int row, const QString& text) const
    {
        all<QPushButton>("edit_button").at(row)->click();
        QLineEdit* editor = all<QLineEdit>("segment_editor").at(row);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
    }
};

}  // namespace

class TranscriptViewTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        const QString why_not = server->start();
        sound = why_not.isEmpty();
        if (!sound)
            qWarning("No private sound server: %s", qPrintable(why_not));
    }
    void cleanupTestCase() { server->stop(); }
    void cleanup() { QVERIFY(QThreadPool::globalInstance()->waitForDone(kJobTimeoutMs)); }

    // A card's Open button shows its transcript in the window; Back and Esc return.
    void opens_from_its_card_and_goes_back()
    {
        Fixture f;
        View v{f};
        f.ctx->transcript_store->add_entry(spoken(f.home, "a"));
        v.open("a");
        QVERIFY(v.shown());
        QCOMPARE(v.all<QLabel>("segment_text").size(), 2);
        QVERIFY(v.all<QLabel>("segment_text").at(1)->text().contains(">dare.</a>"));
        QVERIFY(f.child<QWidget>("play_bar")->isVisibleTo(f.window.get()));
        QVERIFY(!f.child<QLabel>("audio_note")->isVisibleTo(f.window.get()));
        // The play button is as wide for "Play" as for "Pause", and "Pause" fits it,
        // in the theme's own font and padding.
        auto* play = f.child<QPushButton>("play_button");
        QTRY_VERIFY(play->isVisible());
        const int idle_width = play->width();
        v.page()->show_playback({0, 3000, true, 1.0, {}});
        QCOMPARE(play->text(), QStringLiteral("Pause"));
        QTRY_VERIFY(play->sizeHint().width() <= play->width());
        QCOMPARE(play->width(), idle_width);
        f.child<QPushButton>("back_button")->click();
        QVERIFY(!v.shown());
        for (HistoryCard* card : f.child<HistoryPanel>("history_panel")->cards())
            card->findChild<QPushButton*>("open_button")->click();
        QVERIFY(v.shown());
        QTest::keyClick(v.page(), Qt::Key_Escape);
        QVERIFY(!v.shown());
    }

    // Without its audio the view says so and has no play bar; the text can still be read and corrected.
    void without_its_audio_there_is_no_play_bar()
    {
        Fixture f;
        View v{f};
        TranscriptionEntry entry = spoken(f.home, "a");
        QFile::remove(entry.audio_path);
        f.ctx->transcript_store->add_entry(entry);
        v.open("a");
        QVERIFY(!f.child<QWidget>("play_bar")->isVisibleTo(f.window.get()));
        QVERIFY(f.child<QLabel>("audio_note")->isVisibleTo(f.window.get()));
        QVERIFY(!f.child<QPushButton>("again_button")->isEnabled());
        v.correct(1, "Hi there.");
        QCOMPARE(f.entries().first().text, QStringLiteral("Good morning. Hi there."));
    }

    // A correction is the entry's text from then on: on its card, after a restart and
    // in an export; Undo gives the recogniser's text back.
    void a_correction_is_kept_and_exported()
    {
        Fixture f;
        View v{f};
        f.ctx->transcript_store->add_entry(spoken(f.home, "a"));
        v.open("a");
        v.correct(1, "Hi there.");
        QCOMPARE(f.entries().first().text, QStringLiteral("Good morning. Hi there."));
        QCOMPARE(f.helper(), QStringLiteral("Correction saved."));
        // New rows show at the next turn of the event loop.
        QTRY_VERIFY(v.all<QPushButton>("undo_button").at(1)->isVisibleTo(f.window.get()));
        QVERIFY(!v.all<QPushButton>("undo_button").at(0)->isVisibleTo(f.window.get()));

        f.quit();
        f.start();
        const TranscriptionEntry read = f.entries().first();
        QCOMPARE(read.text, QStringLiteral("Good morning. Hi there."));
        QVERIFY(export_contents(read, OutputFormat::Srt).contains("Hi there."));
        QVERIFY(!export_contents(read, OutputFormat::Srt).contains("dare"));
        const HistoryCard* card = f.child<HistoryPanel>("history_panel")->cards().first();
        QCOMPARE(card->findChild<QLabel*>("text_label")->text(), QStringLiteral("Good morning. Hi there."));

        v.open("a");
        v.all<QPushButton>("undo_button").at(1)->click();
        QCOMPARE(f.entries().first(), spoken(f.home, "a"));
    }

    // Esc in a segment's editor leaves the editor, not the page, and keeps nothing;
    // the arrow keys move the position without starting to play, a word plays.
    void keys_in_the_editor_and_on_the_page()
    {
        Fixture f;
        View v{f};
        f.ctx->transcript_store->add_entry(spoken(f.home, "a"));
        v.open("a");
        v.all<QPushButton>("edit_button").at(1)->click();
        QLineEdit* editor = v.all<QLineEdit>("segment_editor").at(1);
        QTRY_VERIFY(editor->hasFocus());
        editor->setText("Hi there.");
        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(v.shown());
        QVERIFY(editor->isHidden());
        QCOMPARE(f.entries().first().text, QStringLiteral("Good morning. Hi dare."));
        QCOMPARE(v.all<QPushButton>("edit_button").at(1)->text(), QStringLiteral("Edit"));

        QSignalSpy moves(v.page(), &TranscriptPage::move_requested);
        QSignalSpy plays(v.page(), &TranscriptPage::seek_requested);
        v.page()->show_playback({1000, 3000, false, 1.0, {}});
        QTest::keyClick(v.page(), Qt::Key_Right);
        QTest::keyClick(v.page(), Qt::Key_Left);
        QCOMPARE(moves.size(), 2);
        QCOMPARE(moves.at(0).at(0).toLongLong(), qint64(3000));
        QCOMPARE(moves.at(1).at(0).toLongLong(), qint64(0));
        emit v.all<QLabel>("segment_text").at(1)->linkActivated(QStringLiteral("w:1"));
        QCOMPARE(plays.size(), 1);
        QCOMPARE(plays.at(0).at(0).toLongLong(), qint64(2000));
        QTest::keyClick(v.page(), Qt::Key_Escape);
        QVERIFY(!v.shown());
    }

    // A second run with another installed model replaces the entry's text, after the user agrees.
    void transcribed_again_with_another_model()
    {
        Fixture f;
        f.home.model(AVERAGE_MODEL_NAME, 1, 0, "Second run");
        f.quit();
        f.start();
        View v{f};
        TranscriptionEntry entry = spoken(f.home, "a");
        entry.model = "/models/" + DEFAULT_MODEL_NAME;
        entry = *corrected(entry, 0, "Morning.");
        f.ctx->transcript_store->add_entry(entry);
        v.open("a");
        // Offered first: a model other than the one that made the entry.
        QCOMPARE(f.child<QComboBox>("again_model")->currentData().toString(), AVERAGE_MODEL_NAME);
        f.dialogs->answer_yes = false;
        f.child<QPushButton>("again_button")->click();
        QCOMPARE(f.dialogs->questions.size(), 1);
        QVERIFY(f.dialogs->questions.first().contains("and your corrections"));
        QVERIFY(!f.core->is_transcribing());
        f.dialogs->answer_yes = true;
        f.child<QPushButton>("again_button")->click();
        QCOMPARE(f.child<QLabel>("again_note")->text(), QStringLiteral("Transcribing again with the Average model\u2026"));
        QVERIFY(!f.child<QPushButton>("again_button")->isEnabled());
        f.settle();
        QCOMPARE(f.child<QLabel>("again_note")->text(), QStringLiteral("Transcribed again with the Average model."));
        QVERIFY(f.child<QPushButton>("again_button")->isEnabled());
        QCOMPARE(f.entries().size(), 1);
        const TranscriptionEntry again = f.entries().first();
        QCOMPARE(again.id, QStringLiteral("a"));
        QCOMPARE(again.text, QStringLiteral("Second run"));
        QVERIFY(again.model && again.model->endsWith(AVERAGE_MODEL_NAME));
        QCOMPARE(again.recognised_text, std::nullopt);
        QCOMPARE(again.audio_path, entry.audio_path);  // played and kept where it was
        QVERIFY(v.shown());
        QCOMPARE(v.page()->entry().text, QStringLiteral("Second run"));
        QVERIFY(v.all<QLabel>("segment_text").first()->text().contains(">run</a>"));
    }

    // A second run that fails leaves the entry as it was and says why, beside the button
    // and on the error line, without promising a retry at the next start.
    void a_failed_second_run_leaves_the_entry()
    {
        Fixture f;
        View v{f};
        const TranscriptionEntry entry = spoken(f.home, "a");
        f.ctx->transcript_store->add_entry(entry);
        v.open("a");
        QVERIFY(write_file(entry.audio_path, "not audio at all"));
        f.child<QPushButton>("again_button")->click();
        f.settle();
        QCOMPARE(f.entries().first(), entry);
        QVERIFY2(f.child<QLabel>("again_note")->text().startsWith("Transcribing again failed: "),
                 qPrintable(f.child<QLabel>("again_note")->text()));
        QVERIFY(!f.error().isEmpty());
        QVERIFY2(!f.error().contains("next start"), qPrintable(f.error()));
    }

    // The kept audio plays on the sound server: the position advances and the lit
    // word follows it; a click on a word plays from there.
    void plays_and_lights_the_word_heard()
    {
        if (!sound)
            QSKIP("no private sound server (apt-get install pulseaudio pulseaudio-utils)");
        Fixture f;
        View v{f};
        f.ctx->transcript_store->add_entry(spoken(f.home, "a"));
        v.open("a");
        auto* play = f.child<QPushButton>("play_button");
        play->click();
        QTRY_COMPARE_WITH_TIMEOUT(play->text(), QStringLiteral("Pause"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(f.core->transcript()->playback().position_ms > 600, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(v.page()->lit().word >= 1, 10000);
        QVERIFY(v.all<QLabel>("segment_text").first()->text().contains("background-color"));
        // The word "dare." of the second segment: playing from its start lights it.
        emit v.all<QLabel>("segment_text").at(1)->linkActivated(QStringLiteral("w:1"));
        QTRY_COMPARE_WITH_TIMEOUT(v.page()->lit(), (PlayPlace{1, 1}), 10000);
        QVERIFY(v.all<QLabel>("segment_text").at(1)->text().contains("background-color"));
        QVERIFY(!v.all<QLabel>("segment_text").at(0)->text().contains("background-color"));
        QTest::keyClick(v.page(), Qt::Key_Space);
        QTRY_COMPARE_WITH_TIMEOUT(play->text(), QStringLiteral("Play"), 10000);
    }
};

// The server's environment must be in place before Qt Multimedia first looks for
// devices, so it is set before the application object exists.
int main(int argc, char** argv)
{
    PrivateSoundServer private_server;
    server = &private_server;
    QApplication app(argc, argv);
    TranscriptViewTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_transcript_view.moc"
