// The binding and the engine against the real speech library built with the
// project, on a tiny model the test writes (support/whisper_model_writer.h).

#include "audio/mono_16k_stream.h"
#include "native/whisper_context.h"
#include "native/whisper_cpp_runtime.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "support/standin_log_capture.h"
#include "support/whisper_error_text.h"
#include "support/whisper_model_writer.h"
#include "utils/log_categories.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace ambrel;
using namespace ambrel::test;

namespace {

const QString LIBRARY_DIR = QStringLiteral(AMBREL_REAL_WHISPER_DIR);
const QString SPEECH = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
constexpr qint64 SPEECH_MS = 11000;
const QString MODEL = QStringLiteral("ggml-tiny-test.bin");
// Three words of the tiny model's made-up vocabulary.
const QRegularExpression THREE_WORDS(QStringLiteral("^[a-z]+ [a-z]+ [a-z]+$"));

int thread_count()
{
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

std::optional<QString> optional_text(const QString& text)
{
    return text.isNull() ? std::nullopt : std::optional<QString>(text);
}

std::vector<float> repeated(const std::vector<float>& samples, int times)
{
    std::vector<float> out;
    out.reserve(samples.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i)
        out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

// "start-end text" per segment, in the library's ticks of 10 ms.
QStringList described(const QList<WhisperSegment>& segments)
{
    QStringList out;
    for (const WhisperSegment& s : segments)
        out << QStringLiteral("%1-%2 %3").arg(s.start_ticks).arg(s.end_ticks).arg(s.text);
    return out;
}

// The most threads the process had at once while it lived, polled all along.
class ThreadPeak {
public:
    ThreadPeak()
        : watcher_([this] {
              while (!done_) {
                  peak_ = std::max(peak_.load(), thread_count());
                  std::this_thread::sleep_for(std::chrono::microseconds(200));
              }
          })
    {
    }
    ~ThreadPeak() { stop(); }
    int stop()
    {
        done_ = true;
        if (watcher_.joinable())
            watcher_.join();
        return peak_;
    }

private:
    std::atomic<bool> done_{false};
    std::atomic<int> peak_{0};
    std::thread watcher_;
};

}  // namespace

class TestRealLibrary : public QObject {
    Q_OBJECT

private:
    QTemporaryDir tmp_;
    QString models_dir_;
    QString model_;
    std::vector<float> speech_;
    std::unique_ptr<WhisperCppRuntime> runtime_;
    std::vector<std::unique_ptr<WhisperContext>> contexts_;
    std::unique_ptr<WhisperModelManager> manager_;
    std::unique_ptr<WhisperEngine> engine_;
    int threads_before_ = 0;

    WhisperContext& open()
    {
        contexts_.push_back(runtime_->create_context(model_));
        return *contexts_.back();
    }

    static WhisperLoadOptions options(int threads = 1, const std::optional<QString>& language = QStringLiteral("en"),
                                      bool translate = false, const std::optional<QString>& prompt = std::nullopt)
    {
        return WhisperLoadOptions{threads, MODEL, translate, language, prompt, false, std::nullopt};
    }

    static WhisperLoadOptions detecting()
    {
        WhisperLoadOptions with_detection = options();
        with_detection.skip_silence = true;
        with_detection.detector_model = QStringLiteral(AMBREL_DETECTOR_MODEL);
        return with_detection;
    }

    // Quiet hiss, well below speech, with a fixed seed.
    static std::vector<float> faint_noise(std::size_t samples)
    {
        std::vector<float> out(samples);
        QRandomGenerator generator(11);
        for (float& sample : out)
            sample = static_cast<float>(generator.generateDouble() * 0.01 - 0.005);
        return out;
    }

    QString text_of(const WhisperLoadOptions& options)
    {
        const auto result = engine_->transcribe_pcm(PcmView::of(speech_), options);
        return result ? result->text : QStringLiteral("<failed: %1>").arg(result.error());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(tmp_.isValid());
        models_dir_ = tmp_.filePath(QStringLiteral("models"));
        model_ = QDir(models_dir_).filePath(MODEL);
        QString error;
        QVERIFY2(write_whisper_model(model_, {}, &error), qPrintable(error));
        runtime_ = std::make_unique<WhisperCppRuntime>(QStringList{LIBRARY_DIR});
        speech_ = load_mono_16k(SPEECH);
        QCOMPARE(speech_.size(), std::size_t(SPEECH_MS * 16));
    }

    void init()
    {
        manager_ = std::make_unique<WhisperModelManager>(models_dir_, QString());
        engine_ = std::make_unique<WhisperEngine>(manager_.get(), nullptr, QStringList{LIBRARY_DIR});
        threads_before_ = thread_count();
    }

    void cleanup()
    {
        // Every test closes the contexts it opened, and no worker of the library
        // outlives a run.
        const bool all_closed = std::all_of(contexts_.begin(), contexts_.end(), [](const auto& ctx) {
            return error_of([&] { ctx->ptr(); }) == QLatin1String("Whisper context is no longer valid");
        });
        contexts_.clear();
        engine_.reset();
        manager_.reset();
        QVERIFY2(all_closed, "a context was left open");
        QCOMPARE(thread_count(), threads_before_);
    }

    void loads_the_library_and_a_written_model()
    {
        QCOMPARE(runtime_->library_dir(), std::optional<QString>(LIBRARY_DIR));
        WhisperContext& ctx = open();
        QVERIFY(ctx.ptr() != nullptr);
        ctx.close();
        ctx.close();  // harmless
        const auto ready = engine_->ensure_ready(options());
        QVERIFY2(ready, qPrintable(ready.error()));
        QCOMPARE(*ready, model_);
    }

    void refuses_broken_models_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("missing file") << "remove";
        QTest::newRow("wrong magic") << "magic";
        QTest::newRow("cut in half") << "cut";
    }

    void refuses_broken_models()
    {
        QFETCH(QString, change);
        const QString path = tmp_.filePath(QStringLiteral("broken.bin"));
        QFile::remove(path);
        QVERIFY(write_whisper_model(path));
        if (change == QLatin1String("remove")) {
            QVERIFY(QFile::remove(path));
        } else if (change == QLatin1String("cut")) {
            QVERIFY(QFile::resize(path, QFileInfo(path).size() / 2));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.write("RIFF");
        }
        QCOMPARE(error_of([&] { runtime_->create_context(path); }),
                 QStringLiteral("Failed to initialise whisper context"));
    }

    void context_transcribes_speech()
    {
        WhisperContext& ctx = open();
        QList<int> progress;
        ctx.transcribe(PcmView::of(speech_), 2, false, QStringLiteral("en"), std::nullopt,
                       [&](int p) { progress << p; });
        const QList<WhisperSegment> segments = ctx.collect_segments();

        QCOMPARE(segments.size(), 2);
        std::int64_t previous_end = 0;
        for (int i = 0; i < segments.size(); ++i) {
            const WhisperSegment& s = segments[i];
            QCOMPARE(s.index, i);
            QVERIFY(s.start_ticks >= previous_end);
            QVERIFY(s.end_ticks >= s.start_ticks);
            QVERIFY(s.end_ticks <= SPEECH_MS / 10);
            QVERIFY2(THREE_WORDS.match(s.text.trimmed()).hasMatch(), qPrintable(s.text));
            previous_end = s.end_ticks;
        }
        QCOMPARE(progress.first(), 0);
        QCOMPARE(progress.last(), 100);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));

        // Greedy decoding without a temperature fallback: the same run, the same text.
        ctx.transcribe(PcmView::of(speech_), 2, false, QStringLiteral("en"), std::nullopt);
        QCOMPARE(described(ctx.collect_segments()), described(segments));
        ctx.close();
    }

    void engine_transcribes_the_sample_file()
    {
        const auto first = engine_->transcribe_file(SPEECH, options());
        QVERIFY2(first, qPrintable(first.error()));
        QCOMPARE(first->segments.size(), 2);
        // The model ends its segments at fixed times: the library's ticks become
        // milliseconds unchanged.
        QCOMPARE(first->segments[0].start, qint64(0));
        QCOMPARE(first->segments[0].end, kTinyModelFirstEndMs);
        QCOMPARE(first->segments[1].start, kTinyModelSecondStartMs);
        QCOMPARE(first->segments[1].end, kTinyModelSecondEndMs);
        QCOMPARE(first->duration_ms, kTinyModelSecondEndMs);
        QStringList texts;
        for (const ResultSegment& s : first->segments) {
            QVERIFY2(THREE_WORDS.match(s.text).hasMatch(), qPrintable(s.text));
            texts << s.text;
        }
        QCOMPARE(first->text, texts.join(QLatin1Char(' ')));
        QCOMPARE(first->model_path, std::optional<QString>(model_));

        const auto again = engine_->transcribe_file(SPEECH, options());
        QVERIFY(again);
        QCOMPARE(*again, *first);
        const auto from_samples = engine_->transcribe_pcm(PcmView::of(speech_), options());
        QVERIFY(from_samples);
        QCOMPARE(*from_samples, *first);
    }

    // The library times the tokens it is asked to: each segment's words, joined, are
    // its text, in order within it.
    void words_lie_in_order_within_their_segments()
    {
        const auto result = engine_->transcribe_pcm(PcmView::of(speech_), options());
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->segments.size(), 2);
        for (const ResultSegment& segment : result->segments) {
            QStringList texts;
            QStringList described;
            qint64 previous_end = segment.start;
            for (const ResultWord& word : segment.words) {
                described << QStringLiteral("%1 %2-%3").arg(word.text).arg(word.start).arg(word.end);
                QVERIFY2(word.start >= previous_end && word.end >= word.start && word.end <= segment.end,
                         qPrintable(described.join(QStringLiteral(", "))));
                QVERIFY(word.probability > 0 && word.probability <= 1);
                previous_end = word.end;
                texts << word.text;
            }
            QCOMPARE(texts.join(QString()), QString(segment.text).remove(QLatin1Char(' ')));
            QCOMPARE(segment.words.size(), 3);
            // Timed, not all put at one instant.
            QVERIFY2(segment.words.first().start < segment.words.last().end,
                     qPrintable(described.join(QStringLiteral(", "))));
        }
    }

    // Faint noise, then the speech, then noise again: with the detector only the
    // speech is transcribed, its times on the padded clip's own timeline; without
    // it, the model makes text up over the noise as well.
    void voice_detection_keeps_text_to_the_speech()
    {
        const std::vector<float> noise = faint_noise(30 * 16000);
        std::vector<float> padded = noise;
        padded.insert(padded.end(), speech_.begin(), speech_.end());
        padded.insert(padded.end(), noise.begin(), noise.end());
        const qint64 speech_start = 30000;
        const qint64 speech_end = speech_start + SPEECH_MS;
        // The detector's padding and the library's mapping may reach a little past the speech.
        const qint64 slack = 1500;

        const auto detected = engine_->transcribe_pcm(PcmView::of(padded), detecting());
        QVERIFY2(detected, qPrintable(detected.error()));
        QCOMPARE(detected->detection_off, std::nullopt);
        QVERIFY(!detected->segments.isEmpty());
        for (const ResultSegment& segment : detected->segments) {
            QVERIFY2(segment.start >= speech_start - slack && segment.end <= speech_end + slack,
                     qPrintable(QStringLiteral("%1-%2 %3").arg(segment.start).arg(segment.end).arg(segment.text)));
        }

        const auto everything = engine_->transcribe_pcm(PcmView::of(padded), options());
        QVERIFY(everything);
        QVERIFY(std::any_of(everything->segments.begin(), everything->segments.end(),
                            [&](const ResultSegment& segment) { return segment.start < speech_start - slack; }));
    }

    void noise_alone_gives_no_text_with_voice_detection()
    {
        const auto result = engine_->transcribe_pcm(PcmView::of(faint_noise(20 * 16000)), detecting());
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->segments.size(), 0);
        QCOMPARE(result->text, QString());
    }

    // A detector file cut short would have the library read past its arrays: the
    // speech is transcribed whole instead, and the caller told why.
    void a_broken_detector_model_falls_back_to_the_whole_audio()
    {
        QFile whole(QStringLiteral(AMBREL_DETECTOR_MODEL));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        const QString broken = tmp_.filePath(QStringLiteral("Stimme/ggml-silero-v6.2.0.bin"));
        QVERIFY(QDir().mkpath(QFileInfo(broken).absolutePath()));
        QFile cut(broken);
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(whole.read(whole.size() / 2));
        cut.close();

        WhisperLoadOptions with_broken = options();
        with_broken.skip_silence = true;
        with_broken.detector_model = broken;
        const auto result = engine_->transcribe_pcm(PcmView::of(speech_), with_broken);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->detection_off,
                 std::optional<QString>("the detector model ggml-silero-v6.2.0.bin is incomplete."));
        QCOMPARE(result->segments.size(), 2);
    }

    // A path with non-ASCII characters reaches the library as the file system's bytes.
    void a_detector_model_under_a_non_ascii_path_is_used()
    {
        const QString copy = tmp_.filePath(QStringLiteral("Grüße/ggml-silero-v6.2.0.bin"));
        QVERIFY(QDir().mkpath(QFileInfo(copy).absolutePath()));
        QVERIFY(QFile::copy(QStringLiteral(AMBREL_DETECTOR_MODEL), copy));
        WhisperLoadOptions with_copy = detecting();
        with_copy.detector_model = copy;
        const auto result = engine_->transcribe_pcm(PcmView::of(faint_noise(20 * 16000)), with_copy);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->detection_off, std::nullopt);
        QCOMPARE(result->segments.size(), 0);
    }

    void abort_stops_a_run_within_a_second()
    {
        const std::vector<float> long_speech = repeated(speech_, 10);  // four 30 s windows
        QVERIFY(engine_->ensure_ready(options(2)));

        std::atomic<bool> started{false};
        std::atomic<bool> stop{false};
        QList<double> progress;
        std::optional<WhisperEngine::Result> result;
        std::thread run([&] {
            result.emplace(engine_->transcribe_pcm(
                PcmView::of(long_speech), options(2),
                [&](double p) {
                    progress << p;
                    started = true;
                },
                {}, [&] { return stop.load(); }));
        });
        QElapsedTimer waited;
        waited.start();
        while (!started && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer since_stop;
        since_stop.start();
        stop = true;
        run.join();
        const qint64 stopping_ms = since_stop.elapsed();

        QVERIFY(started);
        QVERIFY(result.has_value());
        QVERIFY2(result->aborted(), qPrintable(result->error()));
        QVERIFY2(stopping_ms < 1000, qPrintable(QStringLiteral("%1 ms").arg(stopping_ms)));
        QVERIFY(progress.last() < 1.0);  // it never reached the end
        QVERIFY(engine_->status().kind != WhisperRuntimeKind::Error);

        // The context stays usable.
        const auto next = engine_->transcribe_pcm(PcmView::of(speech_), options(2));
        QVERIFY2(next, qPrintable(next.error()));
        QCOMPARE(next->segments.size(), 2);
    }

    // Each option's effect shows in the text: the tiny model picks each of its six
    // words (out of sixteen) from the task, language and prompt tokens it is given
    // and from the audio, deterministically, so other tokens give other words and
    // the same tokens the same ones. A run without a language also leaves the
    // library's own log line about the detection, routed through the binding, and
    // gives the text of the language the model was written to detect, and that
    // language is the result's.
    void options_reach_the_run_data()
    {
        QTest::addColumn<QString>("language");  // null: absent
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("prompt");  // null: absent
        QTest::addColumn<QString>("same_as");  // empty: differs from the plain English run
        QTest::addColumn<bool>("detected");

        const QString none;
        QTest::newRow("another language") << "de" << false << none << "" << false;
        QTest::newRow("translate") << "en" << true << none << "" << false;
        QTest::newRow("prompt") << "en" << false << "Ask not what your country can do for you." << ""
                                << false;
        QTest::newRow("non-ASCII prompt") << "en" << false << "Grüße, Ärger" << "" << false;
        QTest::newRow("empty prompt") << "en" << false << "" << "en" << false;
        QTest::newRow("no language") << none << false << none << "de" << true;
        QTest::newRow("empty language") << "" << false << none << "de" << true;
        QTest::newRow("auto") << "auto" << false << none << "de" << true;
    }

    void options_reach_the_run()
    {
        QFETCH(QString, language);
        QFETCH(bool, translate);
        QFETCH(QString, prompt);
        QFETCH(QString, same_as);
        QFETCH(bool, detected);

        const QString english = text_of(options());
        QVERIFY2(!english.startsWith('<'), qPrintable(english));
        QString text;
        QStringList library_lines;
        {
            QLoggingCategory::setFilterRules(QStringLiteral("native.whisper_runtime.debug=true"));
            LogCapture log;
            text = text_of(options(1, optional_text(language), translate, optional_text(prompt)));
            library_lines = log.texts(QtDebugMsg, lcWhisperRuntime());
            QLoggingCategory::setFilterRules(QString());
        }
        QVERIFY2(!text.startsWith('<'), qPrintable(text));
        if (same_as.isEmpty())
            QVERIFY2(text != english, qPrintable(text));
        else
            QCOMPARE(text, text_of(options(1, same_as)));
        const QStringList detections =
            library_lines.filter(QStringLiteral("auto-detected language: de "));
        QCOMPARE(detections.size(), detected ? 1 : 0);
        // The binding reads back the language the run heard or was told.
        const auto heard = engine_->transcribe_pcm(
            PcmView::of(speech_), options(1, optional_text(language), translate, optional_text(prompt)));
        QVERIFY(heard);
        QCOMPARE(heard->language, std::optional<QString>(detected ? QStringLiteral("de") : language));
    }

    // ggml (built without OpenMP) starts threads - 1 workers for every computation
    // and joins them at its end, as does the spectrogram step: the process never
    // has more extra threads than that, and has that many for most of a run, which
    // a watcher polling all along sees.
    void thread_count_reaches_the_run_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }

    void thread_count_reaches_the_run()
    {
        QFETCH(int, threads);
        QVERIFY(engine_->ensure_ready(options(threads)));

        ThreadPeak peak;
        const int before = thread_count();
        const auto result = engine_->transcribe_pcm(PcmView::of(speech_), options(threads));
        const int most = peak.stop();
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(most - before, threads - 1);
    }
};

QTEST_GUILESS_MAIN(TestRealLibrary)
#include "test_real_library.moc"
