// The Parakeet binding against the real library built with the project, on the
// library's own tiny test model (random weights: it runs, its words are noise).

#include "audio/mono_16k_stream.h"
#include "native/parakeet_context.h"
#include "native/whisper_cpp_runtime.h"
#include "services/whisper_engine.h"
#include "services/whisper_transcriber.h"
#include "stores/settings_store.h"
#include "services/whisper_model_manager.h"
#include "support/parakeet_model_writer.h"
#include "support/whisper_error_text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

using namespace ambrel;
using namespace ambrel::test;

Q_DECLARE_METATYPE(ParakeetWeights)

namespace {

const QString LIBRARY_DIR = QStringLiteral(AMBREL_REAL_WHISPER_DIR);
const QString SPEECH = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
const QString MODELS = QStringLiteral(AMBREL_PARAKEET_TEST_MODELS);
const QString MODEL = MODELS + QStringLiteral("/for-tests-ggml-parakeet-tdt.bin");
constexpr qint64 SPEECH_TICKS = 1100;  // 11 s in 10 ms steps

int thread_count()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

}  // namespace

class RealParakeetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<WhisperCppRuntime> runtime_;
    std::vector<float> speech_;
    int threads_before_ = 0;

private slots:
    void initTestCase()
    {
        runtime_ = std::make_unique<WhisperCppRuntime>(QStringList{LIBRARY_DIR});
        speech_ = load_mono_16k(SPEECH);
    }

    void init() { threads_before_ = thread_count(); }
    // No worker of the library outlives a context.
    void cleanup() { QCOMPARE(thread_count(), threads_before_); }

    void tokens_come_in_order_inside_the_audio()
    {
        const Outcome<const ParakeetApi*> api = runtime_->parakeet();
        QVERIFY2(api, qPrintable(api.error()));
        std::unique_ptr<ParakeetContext> ctx = runtime_->create_parakeet_context(MODEL);
        QList<int> progress;
        const QList<ParakeetToken> tokens = ctx->transcribe(PcmView::of(speech_), 2, [&](int p) { progress << p; });

        QVERIFY(!tokens.isEmpty());
        qint64 previous_start = 0;
        for (const ParakeetToken& token : tokens) {
            QVERIFY(token.start_ticks >= previous_start);
            QVERIFY(token.end_ticks >= token.start_ticks);
            QVERIFY(token.end_ticks <= SPEECH_TICKS);
            QVERIFY(token.probability >= 0.0f && token.probability <= 1.0f);
            previous_start = token.start_ticks;
        }
        // Subwords of the model's vocabulary of ten, letters after three special ones.
        QVERIFY(std::all_of(tokens.begin(), tokens.end(), [](const ParakeetToken& t) { return t.id >= 0 && t.id < 10; }));
        QVERIFY(std::any_of(tokens.begin(), tokens.end(), [](const ParakeetToken& t) { return !t.utf8.isEmpty(); }));
        QVERIFY(!progress.isEmpty());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // Greedy decoding: the same audio, the same tokens.
        QCOMPARE(ctx->transcribe(PcmView::of(speech_), 2), tokens);
    }

    // Chosen by its file like a Whisper model, Parakeet runs through the engine with
    // timed words; behind voice detection they are back on the audio's own timeline.
    void the_engine_runs_it_with_words_data()
    {
        QTest::addColumn<bool>("detection");
        QTest::newRow("whole audio") << false;
        QTest::newRow("speech only") << true;
    }
    void the_engine_runs_it_with_words()
    {
        QFETCH(bool, detection);
        QTemporaryDir models;
        QVERIFY(QFile::copy(MODEL, models.filePath(QStringLiteral("parakeet.bin"))));
        WhisperModelManager manager(models.path(), QString());
        WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
        // Silence first: detection leaves it out, and the words must still land after it.
        std::vector<float> padded(5 * 16000, 0.0f);
        padded.insert(padded.end(), speech_.begin(), speech_.end());
        const WhisperLoadOptions options{2, QStringLiteral("parakeet.bin"), true, QStringLiteral("de"), QStringLiteral("a prompt"),
                                         detection, QStringLiteral(AMBREL_DETECTOR_MODEL)};
        QList<ResultSegment> told;
        const WhisperEngine::Result result =
            engine.transcribe_pcm(PcmView::of(padded), options, {}, [&](const ResultSegment& s) { told << s; });
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->detection_off, std::nullopt);
        QCOMPARE(told, result->segments);
        qint64 previous = 0;
        for (const ResultSegment& segment : result->segments) {
            QVERIFY(!segment.words.isEmpty());
            QVERIFY(segment.end - segment.start <= 10000 || segment.words.size() == 1);
            for (const ResultWord& word : segment.words) {
                QVERIFY(word.start >= previous);
                QVERIFY(word.end <= 16000);
                if (detection)
                    QVERIFY2(word.start >= 4000, qPrintable(QString::number(word.start)));
                previous = word.start;
            }
        }
    }

    // A recording with Parakeet chosen in the settings becomes an entry whose
    // segments keep their timed words, and notes the language it was told once.
    void a_recording_becomes_an_entry_with_words()
    {
        QTemporaryDir home;
        const QString models = home.filePath(QStringLiteral("models"));
        QVERIFY(QDir().mkpath(models));
        QVERIFY(QFile::copy(MODEL, models + QStringLiteral("/") + PARAKEET_MODEL_NAME));
        SettingsStore settings(home.filePath(QStringLiteral("settings.json")));
        settings.load();
        settings.set_preferred_model_name(PARAKEET_MODEL_NAME);
        settings.set_language(QStringLiteral("ja"));
        settings.set_flag(&SettingsState::skip_silence, false);
        WhisperModelManager manager(models, QString());
        WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
        WhisperTranscriber transcriber(&engine, &settings, home.filePath(QStringLiteral("recordings")),
                                       home.filePath(QStringLiteral("cache")));
        QVERIFY(QDir().mkpath(home.filePath(QStringLiteral("cache"))));
        const QString recording = home.filePath(QStringLiteral("cache/ambrel-recording-1700000000123.wav"));
        QVERIFY(QFile::copy(SPEECH, recording));

        const Outcome<CreatedEntry> created = transcriber.transcribe_recording(recording, 11000);
        QVERIFY2(created, qPrintable(created.error()));
        QVERIFY(created->entry.model.value_or(QString()).endsWith(PARAKEET_MODEL_NAME));
        QVERIFY(!created->entry.segments.isEmpty());
        for (const TranscriptionSegment& segment : created->entry.segments)
            QVERIFY(!segment.words.isEmpty());
        QCOMPARE(created->notice,
                 std::optional<QString>("Parakeet models do not know Japanese; they detect the language spoken."));
    }

    // Parakeet takes no language and does not translate: asked to, the run goes on
    // and says so; a language it knows needs no word.
    void what_it_cannot_do_is_noticed_data()
    {
        QTest::addColumn<bool>("translate");
        QTest::addColumn<QString>("language");  // empty: detection
        QTest::addColumn<QString>("notice");    // empty: none
        QTest::newRow("detection") << false << QString() << QString();
        QTest::newRow("a language it knows") << false << QStringLiteral("pl") << QString();
        QTest::newRow("one it does not") << false << QStringLiteral("ja")
                                         << QStringLiteral("Parakeet models do not know Japanese; they detect the language spoken.");
        QTest::newRow("translation") << true << QStringLiteral("ja")
                                     << QStringLiteral("Parakeet models do not translate; the text is in the language spoken.");
    }
    void what_it_cannot_do_is_noticed()
    {
        QFETCH(bool, translate);
        QFETCH(QString, language);
        QFETCH(QString, notice);
        QTemporaryDir models;
        QVERIFY(QFile::copy(MODEL, models.filePath(QStringLiteral("parakeet.bin"))));
        WhisperModelManager manager(models.path(), QString());
        WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
        const WhisperLoadOptions options{2,     QStringLiteral("parakeet.bin"),
                                         translate, language.isEmpty() ? std::nullopt : std::optional<QString>(language),
                                         std::nullopt, false, std::nullopt};
        const WhisperEngine::Result result = engine.transcribe_pcm(PcmView::of(speech_), options);
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(result->notice.value_or(QString()), notice);
        QVERIFY(!result->segments.isEmpty());
    }

    // Models the writer makes, at tiny dimensions, for each way the loader stores
    // matrices: each loads and its run ends in tokens of its vocabulary, forming words.
    void written_models_load_and_run_data()
    {
        QTest::addColumn<ParakeetWeights>("weights");
        QTest::addColumn<int>("state");
        QTest::addColumn<int>("prediction");
        QTest::newRow("f32, the library's test model's widths") << ParakeetWeights::F32 << 8 << 8;
        QTest::newRow("f16") << ParakeetWeights::F16 << 16 << 8;
        QTest::newRow("q8_0") << ParakeetWeights::Q8_0 << 32 << 32;
        QTest::newRow("q8_0, prediction width not whole blocks") << ParakeetWeights::Q8_0 << 32 << 8;
    }
    void written_models_load_and_run()
    {
        QFETCH(ParakeetWeights, weights);
        QFETCH(int, state);
        QFETCH(int, prediction);
        ParakeetModelShape shape;
        shape.n_vocab = 40;
        shape.n_audio_ctx = 3200;
        shape.n_audio_state = state;
        shape.n_audio_head = 2;
        shape.n_audio_layer = 2;
        shape.n_mels = 16;
        shape.n_fft = 64;
        shape.n_subsampling_channels = 16;
        shape.n_conv_kernel = 3;
        shape.n_pred_dim = prediction;
        shape.n_pred_layers = 2;
        shape.n_tdt_durations = 3;
        shape.n_max_tokens = 5;
        shape.weights = weights;
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("parakeet.bin"));
        QString error;
        QVERIFY2(write_parakeet_model(path, shape, &error), qPrintable(error));

        // Three seconds: a step costs the library about the same at any width.
        const std::vector<float> clip(speech_.begin(), speech_.begin() + 3 * 16000);
        std::unique_ptr<ParakeetContext> ctx = runtime_->create_parakeet_context(path);
        const QList<ParakeetToken> tokens = ctx->transcribe(PcmView::of(clip), 2);
        QVERIFY(!tokens.isEmpty());
        for (const ParakeetToken& token : tokens) {
            QVERIFY(token.id >= 0 && token.id < shape.n_vocab);
            // Not the end: the last frame may start at the audio's end, and a random
            // duration runs on past it.
            QVERIFY(token.start_ticks <= 300);
            QVERIFY2(std::isfinite(token.probability), qPrintable(QString::number(token.probability)));
            QCOMPARE(token.word_start, token.utf8.startsWith(' '));
        }
        QVERIFY(std::any_of(tokens.begin(), tokens.end(), [](const ParakeetToken& t) { return t.word_start; }));
    }

    // Longer than a piece, the audio is heard in pieces of at most 30 s, cut at
    // pauses (or without the detector at quiet points), and joined on its own
    // timeline: words in order, none lost at a cut or told twice, progress rising.
    void long_audio_is_heard_in_pieces_data()
    {
        QTest::addColumn<bool>("detection");
        QTest::newRow("cut at pauses") << true;
        QTest::newRow("cut at quiet points") << false;
    }
    void long_audio_is_heard_in_pieces()
    {
        QFETCH(bool, detection);
        QTemporaryDir models;
        QVERIFY(QFile::copy(MODEL, models.filePath(QStringLiteral("parakeet.bin"))));
        WhisperModelManager manager(models.path(), QString());
        WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
        // Six times the clip, a second of silence after each: 72 s.
        std::vector<float> audio;
        for (int i = 0; i < 6; ++i) {
            audio.insert(audio.end(), speech_.begin(), speech_.end());
            audio.insert(audio.end(), 16000, 0.0f);
        }
        const qint64 length_ms = qint64(audio.size()) / 16;
        const WhisperLoadOptions options{2, QStringLiteral("parakeet.bin"), false, std::nullopt, std::nullopt,
                                         detection, QStringLiteral(AMBREL_DETECTOR_MODEL)};
        QList<double> progress;
        QList<ResultSegment> told;
        QList<double> told_at;  // how far the run was when each segment was told
        const WhisperEngine::Result result = engine.transcribe_pcm(
            PcmView::of(audio), options, [&](double p) { progress << p; },
            [&](const ResultSegment& s) {
                told << s;
                told_at << (progress.isEmpty() ? 0.0 : progress.last());
            });
        QVERIFY2(result, qPrintable(result.error()));
        QCOMPARE(told, result->segments);
        // The text grows piece by piece: the first piece's is told before the rest is heard.
        QVERIFY(!told_at.isEmpty());
        QVERIFY2(told_at.first() < 0.5, qPrintable(QString::number(told_at.first())));
        qint64 previous = 0;
        qint64 last_end = 0;
        for (int i = 0; i < result->segments.size(); ++i) {
            const ResultSegment& segment = result->segments[i];
            QCOMPARE(segment.id, i);
            for (const ResultWord& word : segment.words) {
                QVERIFY2(word.start >= previous, qPrintable(QStringLiteral("%1 after %2").arg(word.start).arg(previous)));
                QVERIFY(word.end <= length_ms);
                previous = word.start;
                last_end = word.end;
            }
        }
        // Words from the last piece: the whole audio was heard.
        QVERIFY2(last_end > 60000, qPrintable(QString::number(last_end)));
        QVERIFY(!progress.isEmpty());
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QVERIFY(progress.last() > 0.9);
    }

    void a_broken_model_is_refused()
    {
        QCOMPARE(error_of([&] { runtime_->create_parakeet_context(MODELS + "/for-tests-ggml-parakeet-tdt-bad-nfft0.bin"); }),
                 QStringLiteral("Failed to initialise Parakeet context"));
        QCOMPARE(error_of([&] { runtime_->create_parakeet_context(MODELS + "/no-such-model.bin"); }),
                 QStringLiteral("Failed to initialise Parakeet context"));
    }

    void abort_stops_a_run_within_a_second()
    {
        std::vector<float> long_speech;
        for (int i = 0; i < 30; ++i)
            long_speech.insert(long_speech.end(), speech_.begin(), speech_.end());
        std::unique_ptr<ParakeetContext> ctx = runtime_->create_parakeet_context(MODEL);
        std::atomic_bool started{false};
        std::atomic_bool stop{false};
        QString error;
        std::thread run([&] {
            error = error_of([&] {
                ctx->transcribe(PcmView::of(long_speech), 2, {}, [&] {
                    started = true;
                    return stop.load();
                });
            });
        });
        QElapsedTimer waited;
        waited.start();
        while (!started && waited.elapsed() < 60000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QElapsedTimer since_stop;
        since_stop.start();
        stop = true;
        run.join();
        QVERIFY(started);
        QVERIFY2(error.startsWith(QStringLiteral("parakeet_full exited with code")), qPrintable(error));
        QVERIFY2(since_stop.elapsed() < 1000, qPrintable(QStringLiteral("%1 ms").arg(since_stop.elapsed())));
        // The context stays usable.
        QVERIFY(!ctx->transcribe(PcmView::of(speech_), 2).isEmpty());
    }
};

QTEST_GUILESS_MAIN(RealParakeetTest)
#include "test_real_parakeet.moc"
