#pragma once

// The whole window over a real context, its microphone and dialogs scripted. For
// tests that link the window's library.
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/application_core.h"
#include "controllers/window_dialogs.h"
#include "services/audio_recorder.h"
#include "stores/transcript_store.h"
#include "support/audio_formats.h"
#include "support/scripted_audio_input.h"
#include "support/test_files.h"
#include "support/user_home.h"
#include "ui/components/record_button.h"
#include "ui/main_window.h"
#include "ui/status_badge.h"

#include <QCoreApplication>
#include <QLabel>
#include <QThreadPool>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

namespace ambrel::test {

inline constexpr int kJobTimeoutMs = 20000;

// Answers the window's dialogs as the test sets them, and notes what was asked.
class ScriptedDialogs : public WindowDialogs {
public:
    QStringList files_to_open;
    std::optional<QString> save_path;
    std::optional<ExportTarget> export_answer;
    int export_count = 0;
    bool answer_yes = true;
    int opened = 0;
    QString proposed_path;
    QStringList questions;
    QStringList notices;

    QStringList open_audio_files() override
    {
        ++opened;
        return files_to_open;
    }
    std::optional<QString> save_text_file(const QString& proposed) override
    {
        proposed_path = proposed;
        return save_path;
    }
    std::optional<ExportTarget> export_target(const QString& proposed, int count) override
    {
        proposed_path = proposed;
        export_count = count;
        return export_answer;
    }
    bool ask(const QString& title, const QString& text) override
    {
        questions << title + ": " + text;
        return answer_yes;
    }
    void inform(const QString& title, const QString& text) override { notices << title + ": " + text; }
};

// The whole window over a real context whose microphone the test scripts.
struct Fixture {
    UserHome home;
    ScriptedInput* input = nullptr;
    std::unique_ptr<ApplicationContext> ctx;
    ScriptedDialogs* dialogs = nullptr;
    std::unique_ptr<ApplicationCore> core;
    std::unique_ptr<RecorderWindow> window;

    // `settings`: members of the settings file; `delay_ms`: per step of each model's 10 steps;
    // `models`: installed before the window starts.
    // The desktop's seams for dictation, made anew at each start; none: no key, the clipboard.
    std::function<DictationDesktop()> desktop;

    explicit Fixture(const QByteArray& settings = {}, int delay_ms = 0,
                     const QStringList& models = {DEFAULT_MODEL_NAME},
                     std::function<DictationDesktop()> make_desktop = {})
        : desktop(std::move(make_desktop))
    {
        for (const QString& name : models)
            home.model(name, 10, delay_ms);
        if (!settings.isEmpty())
            write_file(home.base() + "/settings.json", "{" + settings + "}");
        start();
    }
    ~Fixture() { quit(); }

    // The application ends as at quit, its background work included.
    void quit()
    {
        window.reset();
        core.reset();
        ctx.reset();  // waits for background work
    }
    // A new start on the same folders.
    void start()
    {
        auto scripted = std::make_unique<ScriptedInput>();
        scripted->format = audio_format(16000, 1, QAudioFormat::Int16);
        input = scripted.get();
        ctx = std::make_unique<ApplicationContext>(std::move(scripted));
        auto answers = std::make_unique<ScriptedDialogs>();
        dialogs = answers.get();
        core = std::make_unique<ApplicationCore>(ctx.get(), std::move(answers),
                                                 desktop ? desktop() : DictationDesktop{});
        window = std::make_unique<RecorderWindow>(core.get());
        window->resize(900, 900);
        window->show();
    }

    template <typename T> T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        if (!found)
            qFatal("no child %s", name);
        return found;
    }
    QString helper() const { return child<QLabel>("helper_label")->text(); }
    QString error() const { return child<QLabel>("error_label")->text(); }
    QString badge() const { return child<StatusBadge>("status_badge")->text(); }
    RecordButton* button() const { return child<RecordButton>("record_button"); }
    bool recording() const { return ctx->recorder->state().kind == RecordingKind::Recording; }
    bool progress_shown() const { return !child<QWidget>("progress_container")->isHidden(); }
    void tap() const { QTest::mouseClick(button(), Qt::LeftButton); }
    QList<TranscriptionEntry> entries() const { return ctx->transcript_store->entries(); }

    void record_second()
    {
        tap();
        QVERIFY(recording());
        QTRY_VERIFY(input->stream);
        input->stream->feed(QByteArray(32000, '\x03'));
    }
    // Every job of the window ended and its outcome was shown.
    void settle() const
    {
        QTRY_VERIFY_WITH_TIMEOUT(!core->is_transcribing(), kJobTimeoutMs);
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
    }
    TranscriptionEntry add_entry(const QString& id, const QString& text, double created_at = 1.7e9) const
    {
        TranscriptionEntry entry;
        entry.id = id;
        entry.text = text;
        entry.created_at = created_at;
        ctx->transcript_store->add_entry(entry);
        return entry;
    }
};

}  // namespace ambrel::test
