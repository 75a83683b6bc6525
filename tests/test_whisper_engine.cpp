#include "native/whisper_cpp_runtime.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "support/standin_log_capture.h"
#include "utils/log_categories.h"
#include "support/ggml_model_bytes.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "records/tags.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <atomic>
#include <cmath>
#include <limits>
#include <sndfile.h>
#include <stdexcept>
#include <thread>
#include <sys/resource.h>
#include <unistd.h>

using namespace ambrel;
using namespace ambrel::test;

namespace {

// Fills the options by position. As options_reach_the_library shows, the first field becomes the
// thread count, the third the translate flag and the fifth the initial prompt, so a field inserted
// into WhisperLoadOptions shifts the meaning of these values.
WhisperLoadOptions options_for(const QString& model, const std::optional<QString>& prompt = std::nullopt)
{
    return WhisperLoadOptions{2, model, false, std::nullopt, prompt, false, std::nullopt};
}

// Reduces the recorded signals to their tags in order of emission, so that a test can compare a
// whole sequence at once and catch an extra or missing status, not just the last one.
QStringList kinds(const QSignalSpy& spy)
{
    QStringList out;
    for (const auto& args : spy) {
        const auto status = args.at(0).value<WhisperRuntimeStatus>();
        out << to_tag(status.kind);
    }
    return out;
}

}  // namespace

// The engine is given a raw pointer to the manager, so manager_ is declared ahead of engine_ and
// outlives it when the members are destroyed in reverse order.
class WhisperEngineTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString libs_;
    QString models_dir_;
    std::unique_ptr<WhisperModelManager> manager_;
    std::unique_ptr<WhisperEngine> engine_;
    std::unique_ptr<StandinInspector> seen_;

    // Writes the model into the directory the manager searches, so that options naming just
    // "a.bin" find it. Calling it again with the same name replaces the script.
    QString model(const QString& name, const Script& script = {})
    {
        const QString path = models_dir_ + "/" + name;
        write_model(path, script);
        return path;
    }

    // Channel 0 holds 0.5, the others -0.25; empty when the file cannot be written.
    QString write_wav(const QString& name, int rate, int channels, sf_count_t frames, int format = SF_FORMAT_PCM_16)
    {
        const QString path = tmp_.filePath(name);
        // The samples are interleaved, so the buffer holds frames times channels values and an
        // index modulo the channel count gives the channel. In stereo the sequence is 0.5, -0.25,
        // 0.5, -0.25.
        std::vector<float> data(static_cast<std::size_t>(frames * channels));
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = i % static_cast<std::size_t>(channels) == 0 ? 0.5f : -0.25f;
        // write_sound returns an error text, so an empty string from it means success, while an
        // empty string from this helper means failure. Callers check for an empty path before
        // using it.
        return write_sound(path, SF_FORMAT_WAV | format, rate, channels, data).isEmpty() ? path : QString();
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<WhisperRuntimeStatus>();
        QVERIFY(tmp_.isValid());
        libs_ = tmp_.filePath("libs");
        install_standin_set(libs_);
    }

    // Qt Test calls this before every test function and again before every data row.
    void init()
    {
        // The directory is named after the function and not the row, so the rows of one function
        // share it and see the model files left by earlier rows.
        models_dir_ = tmp_.filePath(QStringLiteral("models-%1").arg(QTest::currentTestFunction()));
        // The bundle directory is never created, so the manager has nothing to install from and a
        // model exists just when the test wrote it.
        manager_ = std::make_unique<WhisperModelManager>(models_dir_, tmp_.filePath("no-bundle"));
        engine_ = std::make_unique<WhisperEngine>(manager_.get(), nullptr, QStringList{libs_});
        seen_ = std::make_unique<StandinInspector>(engine_->runtime().lib());
        // The tests compare absolute counts, such as exactly one "init", so the record must start
        // empty.
        seen_->reset();
    }

    void cleanup()
    {
        // The engine goes first so that its destructor has to give back the context. The inspector
        // is still read afterwards and must find none open, which makes every test a leak check as
        // well. It also leaves no engine pointing at the old manager when init() replaces it.
        engine_.reset();
        QCOMPARE(seen_->open_contexts(), 0);
    }

    // A stop already requested on entry must win over all other work. The model exists and would
    // load, and the missing file would give an error status, so zero signals and zero "init" calls
    // show that neither was tried.
    void abort_before_anything_does_nothing()
    {
        model("a.bin");
        QSignalSpy statuses(engine_.get(), &WhisperEngine::status_changed);
        const std::vector<float> pcm(1600, 0.0f);
        QVERIFY(!engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {}, {}, [] { return true; }));
        QVERIFY(!engine_->transcribe_file(tmp_.filePath("missing.wav"), options_for("a.bin"), {}, {}, [] { return true; }));
        QCOMPARE(statuses.count(), 0);
        QVERIFY(!engine_->model_path());
        QCOMPARE(seen_->count("init"), 0);
    }

    // An exception from the caller's abort check is passed on unchanged. Exceptions from the
    // progress and segment observers are handled differently: the engine catches those and logs
    // them.
    void abort_check_error_before_the_run_reaches_the_caller()
    {
        model("a.bin");
        const std::vector<float> pcm(1600, 0.0f);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
            engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {}, {},
                                    []() -> bool { throw std::runtime_error("flag broken"); }));
    }

    // The model is prepared before the samples are counted, so an empty buffer still ends with a
    // loaded model and the status "ready", although the call returns no result.
    void empty_buffer_prepares_the_model_but_gives_nothing()
    {
        model("a.bin");
        QSignalSpy statuses(engine_.get(), &WhisperEngine::status_changed);
        QVERIFY(!engine_->transcribe_pcm(PcmView::of(std::span<const float>()), options_for("a.bin")));
        QCOMPARE(kinds(statuses), (QStringList{"initializing", "ready"}));
        QCOMPARE(seen_->count("full"), 0);
        QCOMPARE(engine_->model_path(), models_dir_ + "/a.bin");
    }

    void statuses_of_loading_switching_and_failing()
    {
        model("a.bin");
        model("b.bin");
        write_model(models_dir_ + "/broken.bin");
        QFile::resize(models_dir_ + "/broken.bin", 2);  // no longer a model
        QSignalSpy statuses(engine_.get(), &WhisperEngine::status_changed);

        QVERIFY(engine_->ensure_ready(options_for("a.bin")));
        // A repeated request for the loaded model emits "ready" again without "initializing",
        // hence three statuses for a single "init".
        QVERIFY(engine_->ensure_ready(options_for("a.bin")));  // same model: no reload
        QCOMPARE(seen_->count("init"), 1);
        QCOMPARE(kinds(statuses), (QStringList{"initializing", "ready", "ready"}));

        statuses.clear();
        QVERIFY(engine_->ensure_ready(options_for("b.bin")));
        QCOMPARE(seen_->count("init"), 2);
        QCOMPARE(seen_->count("free"), 1);  // the old context went first
        QCOMPARE(seen_->open_contexts(), 1);
        QCOMPARE(engine_->model_path(), models_dir_ + "/b.bin");

        statuses.clear();
        LogCapture log;
        // The two-byte file gets as far as creating a context, and by then the old one has been
        // released. The failure therefore leaves no model loaded, unlike a model that is missing
        // or cut short, where the earlier context survives.
        QVERIFY(!engine_->ensure_ready(options_for("broken.bin")));
        QCOMPARE(kinds(statuses), (QStringList{"initializing", "error"}));
        QCOMPARE(statuses.last().at(0).value<WhisperRuntimeStatus>().message,
                 QString("Failed to initialise whisper context"));
        QVERIFY(!engine_->model_path());
        QCOMPARE(seen_->open_contexts(), 0);
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperEngine()),
                 QStringList{"Failed to initialise whisper.cpp context: Failed to initialise whisper context"});

        statuses.clear();
        // Releasing reports "idle" even though the failed load left no context to free, which also
        // clears the error status.
        engine_->release();
        QCOMPARE(kinds(statuses), QStringList{"idle"});
    }

    // The lookup of the model fails before loading is announced, so the sequence is a lone "error"
    // with no "initializing" in front of it.
    void no_model_anywhere_reports_model_unavailable()
    {
        QSignalSpy statuses(engine_.get(), &WhisperEngine::status_changed);
        const std::vector<float> pcm(1600, 0.0f);
        QVERIFY(!engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin")));
        QCOMPARE(kinds(statuses), QStringList{"error"});
        QCOMPARE(engine_->status().message, QString("Model unavailable"));
        QCOMPARE(seen_->count("full"), 0);
    }

    void model_unavailable_keeps_the_loaded_context()
    {
        model("a.bin");
        QVERIFY(engine_->ensure_ready(options_for("a.bin")));
        // The file is looked up on every request, also for the model already loaded. Deleting it
        // makes the second request fail, but the context in memory is left alone and the path
        // still names it.
        QFile::remove(models_dir_ + "/a.bin");
        QVERIFY(!engine_->ensure_ready(options_for("a.bin")));
        QCOMPARE(engine_->status().message, QString("Model unavailable"));
        QCOMPARE(engine_->model_path(), models_dir_ + "/a.bin");
        QCOMPARE(seen_->open_contexts(), 1);
    }

    // A model cut short never reaches the library, which would crash on it or load it
    // broken; the model loaded stays.
    void a_model_cut_short_is_not_loaded()
    {
        model("a.bin");
        QVERIFY(engine_->ensure_ready(options_for("a.bin")));
        // The first 20000 bytes are kept, and the error names the missing last tensor. The single
        // "init" counted below belongs to a.bin.
        QVERIFY(write_file(models_dir_ + "/cut.bin", synthetic_model().left(20000)));
        QVERIFY(!engine_->ensure_ready(options_for("cut.bin")));
        QCOMPARE(engine_->status().message,
                 "The model file " + models_dir_ + "/cut.bin is incomplete: it ends before its last tensor.");
        QCOMPARE(seen_->count("init"), 1);
        QCOMPARE(engine_->model_path(), models_dir_ + "/a.bin");
        QCOMPARE(seen_->open_contexts(), 1);
    }

    // The script gives times in the library's units of 10 ms and the results are in milliseconds,
    // so a segment from 150 to 300 becomes 1500 to 3000.
    void result_text_and_times_data()
    {
        QTest::addColumn<QList<ScriptSegment>>("segments");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<qint64>>("times");  // start, end per segment
        QTest::addColumn<qint64>("duration");
        QTest::newRow("trimmed and joined") << QList<ScriptSegment>{{0, 150, " Hello"}, {150, 300, " world."}}
                                            << "Hello world." << QList<qint64>{0, 1500, 1500, 3000} << qint64(3000);
        // Segment texts are trimmed and then joined with one space, also around an empty text:
        // "Hello", "" and "world" give two spaces in a row.
        QTest::newRow("empty segment keeps its separator")
            << QList<ScriptSegment>{{0, 10, "Hello"}, {10, 20, ""}, {20, 30, "world"}}
            << "Hello  world" << QList<qint64>{0, 100, 100, 200, 200, 300} << qint64(300);
        // The second segment ends at 2000 ms, before the first one's 5000 ms, so taking the last
        // end as the duration would fail here.
        QTest::newRow("duration is the largest end") << QList<ScriptSegment>{{0, 500, "a"}, {100, 200, "b"}}
                                                     << "a b" << QList<qint64>{0, 5000, 1000, 2000} << qint64(5000);
        QTest::newRow("no segments") << QList<ScriptSegment>{} << "" << QList<qint64>{} << qint64(0);
    }

    void result_text_and_times()
    {
        QFETCH(QList<ScriptSegment>, segments);
        QFETCH(QString, text);
        QFETCH(QList<qint64>, times);
        QFETCH(qint64, duration);
        // The first list in a Script holds the segments, the second the progress values, and the
        // fourth field is the code the run returns.
        model("a.bin", Script{segments, {}, 0, 0, false});
        QList<ResultSegment> seen;
        const std::vector<float> pcm(1600, 0.0f);
        auto result = engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {},
                                              [&seen](const ResultSegment& s) { seen << s; });
        QVERIFY(result);
        QCOMPARE(result->text, text);
        QCOMPARE(result->duration_ms, duration);
        QCOMPARE(result->model_path, std::optional<QString>(models_dir_ + "/a.bin"));
        QCOMPARE(result->segments, seen);  // observed once each, in order
        QList<qint64> actual;
        for (int i = 0; i < result->segments.size(); ++i) {
            // Ids are the zero-based positions of the segments in the result.
            QCOMPARE(result->segments[i].id, i);
            QVERIFY(!result->segments[i].confidence);
            actual << result->segments[i].start << result->segments[i].end;
        }
        QCOMPARE(actual, times);
    }

    // Words come on the same timeline as their segments: the audio's own, also when
    // only its speech reached the recogniser.
    void words_on_the_audio_timeline_data()
    {
        QTest::addColumn<std::optional<QList<SampleSpan>>>("speech");
        QTest::addColumn<qint64>("offset");
        QTest::newRow("whole audio") << std::optional<QList<SampleSpan>>() << qint64(0);
        // At 16 kHz, samples 16000 to 32000 are the second from 1 s to 2 s. The library's times
        // start at zero for the speech it was given, so 1000 ms must be added to return to the
        // audio's own timeline.
        QTest::newRow("speech only, from 1 s") << std::optional<QList<SampleSpan>>({{16000, 32000}}) << qint64(1000);
    }

    void words_on_the_audio_timeline()
    {
        QFETCH(std::optional<QList<SampleSpan>>, speech);
        QFETCH(qint64, offset);
        Script script;
        // The stand-in's tokens " Hello", " world", "." share the second, with
        // probabilities 0.9, 0.8, 0.7.
        script.segments = {{0, 100, " Hello world.", false}};
        model("a.bin", script);
        // Three seconds of audio, so the speech span lies inside the buffer with a second left on
        // either side.
        const std::vector<float> pcm(48000, 0.1f);
        const auto result = engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {}, {}, {}, speech);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->segments.size(), 1);
        QCOMPARE(result->segments[0].start, offset);
        QCOMPARE(result->segments[0].end, offset + 1000);
        // The three tokens split 1000 ms at 330 and 660. The "." has no leading space, so it joins
        // " world" into one word that runs from 330 to 1000 and carries 0.7, not 0.8 or the mean
        // of the two. The float literals are widened because 0.9f and 0.9 are different doubles.
        const QList<ResultWord> words{{"Hello", offset, offset + 330, double(0.9f)},
                                      {"world.", offset + 330, offset + 1000, double(0.7f)}};
        QCOMPARE(result->segments[0].words, words);
    }

    // The expected count is the number of frames times 16000 over the file's rate, rounded up:
    // 4410 x 160 / 441 = 1600, 1001 x 2 = 2002, and 1000 / 3 = 333.3, which gives 334. Channels do
    // not enter into it, since they are mixed down to one.
    void file_samples_are_mixed_and_resampled_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("samples");
        QTest::newRow("16 kHz mono as it is") << 16000 << 1 << 1000 << 1000;
        QTest::newRow("44.1 kHz stereo: 160/441") << 44100 << 2 << 4410 << 1600;
        QTest::newRow("8 kHz: 2/1") << 8000 << 1 << 1001 << 2002;
        QTest::newRow("48 kHz: 1/3, rounded up") << 48000 << 2 << 1000 << 334;
    }

    void file_samples_are_mixed_and_resampled()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, samples);
        model("a.bin", Script{{{0, 10, "x"}}, {}, 0, 0, false});
        const QString wav = write_wav("in.wav", rate, channels, frames);
        QVERIFY(!wav.isEmpty());
        QVERIFY(engine_->transcribe_file(wav, options_for("a.bin")));
        const QList<float> fed = seen_->last_samples();
        QCOMPARE(fed.size(), samples);
        // Mean of 0.5 and -0.25 (16-bit rounding aside), away from the filter's edges.
        const float expected = channels == 2 ? 0.125f : 0.5f;
        QVERIFY2(std::abs(fed[fed.size() / 2] - expected) < 1e-3f, qPrintable(QString::number(fed[fed.size() / 2])));
    }

    // Float files may hold NaN, infinities and values near FLT_MAX; whatever the mix
    // and the resampler (which overshoots near full scale) do with them, the recogniser
    // gets samples within full scale.
    void float_samples_reach_the_library_within_full_scale_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::newRow("16 kHz mono") << 16000 << 1;
        QTest::newRow("22.05 kHz mono, resampled") << 22050 << 1;
        QTest::newRow("48 kHz stereo, mixed and resampled") << 48000 << 2;
    }
    void float_samples_reach_the_library_within_full_scale()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        model("a.bin", Script{{{0, 10, "x"}}, {}, 0, 0, false});
        const float huge = std::numeric_limits<float>::max();
        // The order matters for stereo, where neighbours form a frame: the two largest values meet
        // in one frame and their sum overflows to infinity, and NaN meets infinity in another. The
        // value 1.5 is finite but still beyond full scale.
        const std::vector<float> pattern{huge, huge, -huge, 1.5f, NAN, INFINITY, -INFINITY, 0.5f};
        std::vector<float> data;
        // The pattern's eight values divide 4000 and 8000 evenly, so the loop ends on exactly 4000
        // whole frames for mono and stereo alike.
        while (data.size() < static_cast<std::size_t>(4000 * channels))
            data.insert(data.end(), pattern.begin(), pattern.end());
        const QString wav = tmp_.filePath("loud.wav");
        QCOMPARE(write_sound(wav, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, data), QString());
        QVERIFY(engine_->transcribe_file(wav, options_for("a.bin")));
        const QList<float> fed = seen_->last_samples();
        // Without this check the loop below would pass on an empty list.
        QVERIFY(!fed.isEmpty());
        for (const float s : fed)
            QVERIFY2(std::isfinite(s) && std::abs(s) <= 1.0f, qPrintable(QString::number(s)));
    }

    // A millisecond of audio: the library would fail with a bare code.
    void a_clip_too_short_says_so()
    {
        model("a.bin");
        // Sixteen frames at 16 kHz. The limit concerns the file path:
        // buffers_reach_the_library_as_contiguous_float32 passes three samples through
        // transcribe_pcm and they do reach the library.
        const QString wav = write_wav("blip.wav", 16000, 1, 16);
        const WhisperEngine::Result result = engine_->transcribe_file(wav, options_for("a.bin"));
        QVERIFY(!result);
        QCOMPARE(result.error(), QStringLiteral("The audio is too short to transcribe."));
        QCOMPARE(seen_->count("full"), 0);
    }

    void undecodable_file_is_an_error_status()
    {
        model("a.bin");
        QFile bad(tmp_.filePath("bad.wav"));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not audio at all");
        bad.close();
        LogCapture log;
        QVERIFY(!engine_->transcribe_file(bad.fileName(), options_for("a.bin")));
        QCOMPARE(engine_->status().kind, WhisperRuntimeKind::Error);
        QVERIFY(!engine_->status().message->isEmpty());
        QCOMPARE(seen_->count("full"), 0);
        // The log entry is a fixed heading, a line break and then the decoder's own reason. The
        // heading alone is compared, because the reason is the decoder's wording.
        const QStringList errors = log.texts(QtCriticalMsg, lcWhisperEngine());
        QCOMPARE(errors.size(), 1);
        QVERIFY(errors[0].startsWith("Failed to load audio file for transcription\n"));
    }

    // Both rows end without a result, but a failure leaves an "error" status and one log line,
    // while an abort goes back to "ready" and logs nothing at error level.
    void failed_or_aborted_run_keeps_the_model_data()
    {
        QTest::addColumn<int>("return_code");
        QTest::addColumn<bool>("abort");
        QTest::addColumn<QString>("error");     // the call's own error text
        QTest::addColumn<QString>("status");    // the status afterwards
        QTest::addColumn<QStringList>("logged");  // error-level lines
        QTest::newRow("library failure is an error")
            << -3 << false << "whisper_full exited with code -3" << "error"
            << QStringList{"Whisper runtime error: whisper_full exited with code -3"};
        QTest::newRow("stop during the run is an abort, not an error")
            << 0 << true << "aborted" << "ready" << QStringList{};
    }

    void failed_or_aborted_run_keeps_the_model()
    {
        QFETCH(int, return_code);
        QFETCH(bool, abort);
        QFETCH(QString, error);
        QFETCH(QString, status);
        QFETCH(QStringList, logged);
        model("a.bin", Script{{{0, 10, "x"}}, {0, 50, 100}, 0, return_code, false});
        // Let the checks before the run pass, then stop inside the library.
        auto calls = std::make_shared<std::atomic_int>(0);
        // The calls numbered 0 and 1 return false and the third returns true. In the failure row
        // the test of abort comes first, so the check is false throughout and the return code
        // alone ends the run. The counter is shared, so copies of the check made by the engine go
        // on counting together.
        WhisperEngine::AbortCheck check = [abort, calls] { return abort && calls->fetch_add(1) >= 2; };
        LogCapture log;
        const std::vector<float> pcm(1600, 0.0f);
        const WhisperEngine::Result result = engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {}, {}, check);
        QVERIFY(!result);
        QCOMPARE(result.error(), error);
        QCOMPARE(result.aborted(), abort);
        QCOMPARE(to_tag(engine_->status().kind), status);
        // After an abort the text "aborted" is in the call's result but not in the status message.
        // After a failure both hold the same text.
        QCOMPARE(engine_->status().message.value_or(QString()), abort ? QString() : error);
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperEngine()), logged);

        // The context stays: preparing again does not reload.
        QVERIFY(engine_->ensure_ready(options_for("a.bin")));
        QCOMPARE(seen_->count("init"), 1);
    }

    // Percentages become fractions limited to the range 0 to 1: -5 gives 0.0, 40 gives 0.4 and 250
    // gives 1.0.
    void progress_is_clamped_and_observer_errors_are_logged()
    {
        model("a.bin", Script{{{0, 10, "x"}}, {-5, 40, 250}, 0, 0, false});
        QList<double> fractions;
        LogCapture log;
        const std::vector<float> pcm(1600, 0.0f);
        auto result = engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), [&fractions](double f) {
            fractions << f;
            // The throw happens on the middle value, so the 1.0 that follows shows that the
            // observer is still called after it has failed once.
            if (f == 0.4)
                throw std::runtime_error("observer broke");
        });
        QVERIFY(result);  // the run went on
        QCOMPARE(fractions, (QList<double>{0.0, 0.4, 1.0}));
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperEngine()), QStringList{"Progress callback raised an error\nobserver broke"});
    }

    // The script does report progress, yet without observer and abort check both callback pointers
    // handed to the library must be null.
    void no_progress_observer_installs_no_trampoline()
    {
        model("a.bin", Script{{}, {0, 100}, 0, 0, false});
        const std::vector<float> pcm(1600, 0.0f);
        QVERIFY(engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin")));
        QVERIFY(!seen_->full_pointer("progress_callback"));
        QVERIFY(!seen_->full_pointer("abort_callback"));
    }

    void segment_observer_error_is_an_error_status()
    {
        model("a.bin", Script{{{0, 10, "x"}}, {}, 0, 0, false});
        LogCapture log;
        const std::vector<float> pcm(1600, 0.0f);
        // In contrast to the progress observer, a throwing segment observer makes the whole call
        // fail, and the text of its exception becomes the status message.
        QVERIFY(!engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"), {},
                                         [](const ResultSegment&) { throw std::runtime_error("sink full"); }));
        QCOMPARE(engine_->status(), (WhisperRuntimeStatus{WhisperRuntimeKind::Error, QString("sink full")}));
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperEngine()), QStringList{"Unhandled error during transcription\nsink full"});
    }

    // The sample values in the first two cases are exact in float and double, so the comparisons
    // need no tolerance.
    void buffers_reach_the_library_as_contiguous_float32()
    {
        model("a.bin");
        const std::vector<float> floats{0.25f, -0.5f, 0.75f};
        const void* handed = nullptr;
        QVERIFY(engine_->transcribe_pcm(PcmView::of(floats), options_for("a.bin")));
        QCOMPARE(seen_->last_samples(&handed), (QList<float>{0.25f, -0.5f, 0.75f}));
        // The library reads straight from the caller's vector, so that vector has to stay alive
        // and unchanged until the call returns.
        QCOMPARE(handed, static_cast<const void*>(floats.data()));  // no copy

        const std::vector<double> doubles{0.25, -0.5, 0.75};
        // Doubles cannot be handed over as they are and arrive converted to float.
        QVERIFY(engine_->transcribe_pcm(PcmView::of(doubles), options_for("a.bin")));
        QCOMPARE(seen_->last_samples(), (QList<float>{0.25f, -0.5f, 0.75f}));

        const std::vector<float> interleaved{0.1f, 9.f, 0.2f, 9.f, 0.3f, 9.f};
        // A view of three samples with a stride of two floats picks the elements 0, 2 and 4. The
        // 9.0 values stand for the other channel and would show up if the stride were ignored.
        QVERIFY(engine_->transcribe_pcm(PcmView{interleaved.data(), 3, 2 * sizeof(float), PcmSampleType::Float32},
                                        options_for("a.bin")));
        QCOMPARE(seen_->last_samples(), (QList<float>{0.1f, 0.2f, 0.3f}));
    }

    void options_reach_the_library()
    {
        model("a.bin");
        const std::vector<float> pcm(160, 0.0f);
        // A thread count of zero is raised to one before it reaches the library. With no language
        // set the library receives no language text at all, which is different from an empty one.
        WhisperLoadOptions options{0, QString("a.bin"), true, std::nullopt, QString("Glossary: Ambrel"), false, std::nullopt};
        QVERIFY(engine_->transcribe_pcm(PcmView::of(pcm), options));
        QCOMPARE(seen_->full_int("n_threads"), 1);
        QCOMPARE(seen_->full_int("translate"), 1);
        QCOMPARE(seen_->full_text("initial_prompt"), QByteArray("Glossary: Ambrel"));
        QCOMPARE(seen_->full_text("language"), std::nullopt);
    }

    // A recording job, a live-style pass and model switches arrive together from
    // pool threads: the one context never runs twice at once nor is replaced mid-run.
    void concurrent_runs_and_switches_never_overlap_on_the_context()
    {
        const Script slow{{{0, 10, "x"}}, {0, 25, 50, 75, 100}, 3, 0, false};
        model("a.bin", slow);
        model("b.bin", slow);
        const std::vector<float> pcm(16000, 0.1f);
        // The threads just count their successes, and the comparisons wait until all of them have
        // been joined.
        std::atomic_int results{0};
        std::vector<std::thread> threads;
        // Three rounds start three threads each: six transcriptions, which must all succeed
        // whichever model happens to be loaded when they begin, and three switches whose results
        // are not counted.
        for (int i = 0; i < 3; ++i) {
            threads.emplace_back([&] {  // a job
                if (engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin")))
                    ++results;
            });
            threads.emplace_back([&] {  // a live pass on the other model
                if (engine_->transcribe_pcm(PcmView::of(pcm), options_for("b.bin")))
                    ++results;
            });
            // The index is copied because the loop changes it while the thread runs. The switches
            // ask for b.bin, a.bin and b.bin.
            threads.emplace_back([&, i] {  // a model switch from the window
                engine_->ensure_ready(options_for(i % 2 ? "a.bin" : "b.bin"));
            });
        }
        for (auto& t : threads)
            t.join();
        QCOMPARE(results.load(), 6);
        QCOMPARE(seen_->max_concurrent_full(), 1);
        // One context remains, and which model it holds depends on the order in which the threads
        // ran.
        QCOMPARE(seen_->open_contexts(), 1);
        QCOMPARE(seen_->count("full"), 6);
    }

    // ---- The call's own outcome ----

    void each_failure_is_returned_by_the_call_data()
    {
        // An input that is a number is used as the sample rate in the header of a generated WAV
        // file.
        QTest::addColumn<QString>("input");  // "pcm", "empty", "missing model", or a WAV header rate
        QTest::addColumn<QString>("error");  // empty: any non-empty text
        QTest::addColumn<bool>("sets_status");
        // This row has to come first. The rows share a model directory, and every later row writes
        // a.bin into it.
        QTest::newRow("no model") << "missing model" << "Model unavailable" << true;
        // An empty buffer is reported by the call alone: the model was prepared without trouble,
        // so the status stays clear of "error".
        QTest::newRow("no samples") << "empty" << "No audio samples" << false;
        QTest::newRow("sample rate too low") << "3" << "Unsupported sample rate: 3 Hz" << true;
        QTest::newRow("sample rate too high") << "10000000" << "Unsupported sample rate: 10000000 Hz" << true;
        QTest::newRow("not audio") << "junk" << "" << true;
    }

    void each_failure_is_returned_by_the_call()
    {
        QFETCH(QString, input);
        QFETCH(QString, error);
        QFETCH(bool, sets_status);
        if (input != "missing model")
            model("a.bin");
        QSignalSpy statuses(engine_.get(), &WhisperEngine::status_changed);
        // Starts as a success, so a branch that failed to assign a result would be caught by the
        // check below.
        WhisperEngine::Result result = TranscriptionResult{};
        const std::vector<float> pcm(1600, 0.0f);
        if (input == "missing model") {
            result = engine_->transcribe_pcm(PcmView::of(pcm), options_for("a.bin"));
        } else if (input == "empty") {
            result = engine_->transcribe_pcm(PcmView::of(std::span<const float>()), options_for("a.bin"));
        } else {
            const QString file = tmp_.filePath("hostile.wav");
            const std::vector<std::int16_t> samples(64, 1000);
            // The 64 samples of two bytes each fill 128 bytes of data, so the rate is what makes
            // the numeric rows fail.
            const QByteArray bytes = input == "junk" ? QByteArray("not audio at all")
                                                     : wav_bytes(input.toUInt(), 1, 16, false, 128, pcm16_bytes(samples));
            QVERIFY(write_file(file, bytes));
            result = engine_->transcribe_file(file, options_for("a.bin"));
        }
        QVERIFY(!result);
        QVERIFY(!result.aborted());
        if (error.isEmpty())
            QVERIFY(!result.error().isEmpty());
        else
            QCOMPARE(result.error(), error);
        QCOMPARE(kinds(statuses).contains("error"), sets_status);
        if (sets_status)
            QCOMPARE(engine_->status().message.value_or(QString()), result.error());
        QCOMPARE(seen_->count("full"), 0);
    }

    void stop_while_reading_a_file_is_an_abort()
    {
        model("a.bin");
        // Ten seconds, long enough to be read in more than one block.
        const QString wav = write_wav("long.wav", 16000, 1, 16000 * 10);
        QVERIFY(!wav.isEmpty());
        // The entry check and the first block pass; the second block stops.
        auto calls = std::make_shared<std::atomic_int>(0);
        const WhisperEngine::Result result = engine_->transcribe_file(
            wav, options_for("a.bin"), {}, {}, [calls] { return calls->fetch_add(1) >= 2; });
        QVERIFY(result.aborted());
        QCOMPARE(result.error(), QString("aborted"));
        // Stopping is no fault of the model, so the engine stays ready for the next call.
        QCOMPARE(engine_->status().kind, WhisperRuntimeKind::Ready);
        QCOMPARE(seen_->count("full"), 0);
    }

    // Uses a manager and engine of its own, since the shared ones have no bundle to install from.
    // The engine is declared after the manager and is therefore destroyed before it.
    void stop_during_a_model_install_is_an_abort_and_leaves_nothing()
    {
        const QString bundle = tmp_.filePath("bundle-install");
        QVERIFY(QDir().mkpath(bundle));
        // The content is no valid model, which does not matter because the copy is stopped before
        // anything could load it.
        QVERIFY(write_file(bundle + "/big.bin", QByteArray(3 << 20, 'm')));  // three copy chunks
        WhisperModelManager manager(models_dir_, bundle);
        WhisperEngine engine(&manager, nullptr, QStringList{libs_});
        auto calls = std::make_shared<std::atomic_int>(0);
        const std::vector<float> pcm(1600, 0.0f);
        const WhisperEngine::Result result = engine.transcribe_pcm(
            PcmView::of(pcm), options_for("big.bin"), {}, {}, [calls] { return calls->fetch_add(1) >= 2; });
        QVERIFY(result.aborted());
        QCOMPARE(engine.status().kind, WhisperRuntimeKind::Idle);
        QCOMPARE(manager.state().kind, WhisperModelKind::Idle);
        // Hidden files are listed too, so a partial copy under a dotted name would also be
        // noticed.
        QCOMPARE(QDir(models_dir_).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    void out_of_memory_while_loading_is_a_message()
    {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        QSKIP("The sanitizers reserve their shadow memory up front; an address-space limit would stop them");
#else
        model("a.bin");
        // Loads the library and the model while memory is still plentiful, so that the limit set
        // later strikes at the decoded audio.
        QVERIFY(engine_->ensure_ready(options_for("a.bin")));
        // 64 Mi samples of silence at 16 kHz (69:54): a small FLAC file, 256 MB as floats.
        const QString flac = tmp_.filePath("silence.flac");
        SF_INFO info{};
        info.samplerate = 16000;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(QFile::encodeName(flac).constData(), SFM_WRITE, &info);
        QVERIFY2(file, sf_strerror(nullptr));
        const std::vector<short> block(1 << 20, 0);
        // 64 blocks of 1048576 samples make 67108864, which at 16 kHz is 4194 s, or 69 min 54 s.
        // At four bytes a sample the float buffer needs 256 MiB.
        for (int i = 0; i < 64; ++i)
            sf_writef_short(file, block.data(), static_cast<sf_count_t>(block.size()));
        QCOMPARE(sf_close(file), 0);
        // The compressed file is far smaller than the headroom allowed below, so its own size
        // cannot be what exhausts the memory.
        QVERIFY(QFileInfo(flac).size() < (4 << 20));

        // Room for the process as it is and 64 MB more, not for the whole buffer.
        QFile statm("/proc/self/statm");
        QVERIFY(statm.open(QIODevice::ReadOnly));
        // The first field of statm is the total size of the process's address space, counted in
        // pages, which is the quantity that RLIMIT_AS restricts.
        const rlim_t pages = statm.readAll().split(' ').value(0).toULongLong();
        rlimit saved{};
        getrlimit(RLIMIT_AS, &saved);
        rlimit limited = saved;
        // Lowers the soft limit and leaves the hard one as it was, because an unprivileged process
        // may raise its soft limit again, but no further than the hard limit.
        limited.rlim_cur = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t{64} << 20);
        LogCapture log;
        QCOMPARE(setrlimit(RLIMIT_AS, &limited), 0);
        const WhisperEngine::Result result = engine_->transcribe_file(flac, options_for("a.bin"));
        // Restored before the results are compared: a failed comparison returns from the function
        // at once and would leave the limit in force for the rest of the process.
        setrlimit(RLIMIT_AS, &saved);
        QCOMPARE(log.texts(QtCriticalMsg, lcWhisperEngine()),
                 QStringList{"Failed to load audio file for transcription\n" + result.error()});

        QVERIFY(!result);
        // The message gives the file's name without its directory, and the length as minutes and
        // seconds.
        QCOMPARE(result.error(), QString("Not enough memory to load silence.flac (69:54)"));
        QCOMPARE(engine_->status().message.value_or(QString()), result.error());
        QCOMPARE(seen_->count("full"), 0);
#endif
    }
};

// Creates a core application without a display connection. The generated moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(WhisperEngineTest)
#include "test_whisper_engine.moc"
