#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/recording_controller.h"
#include "controllers/status_messages.h"
#include "controllers/transcription_jobs.h"
#include "native/whisper_cpp_runtime.h"
#include "services/join_pieces.h"
#include "services/live_transcription_service.h"
#include "services/piece_splitter.h"
#include "services/whisper_engine.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "support/audio_formats.h"
#include "support/detector_model_bytes.h"
#include "support/scripted_audio_input.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "support/tone_analysis.h"
#include "support/user_home.h"
#include "utils/task_runner.h"

#include <QThreadPool>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

using namespace ambrel;
using namespace ambrel::test;

namespace {

constexpr int RATE = 16000;

qint64 at(double seconds)
{
    return std::llround(seconds * RATE);
}

QByteArray pcm16(std::span<const float> samples)
{
    QByteArray bytes(qsizetype(samples.size() * 2), Qt::Uninitialized);
    auto* out = reinterpret_cast<qint16*>(bytes.data());
    for (std::size_t i = 0; i < samples.size(); ++i)
        out[i] = qint16(std::lround(samples[i] * 32767.0f));
    return bytes;
}

// Tone and silence in turn, starting with tone: {5, 1, 5} is 5 s of tone, 1 s
// of silence, 5 s of tone.
std::vector<float> bursts(const QList<double>& lengths)
{
    std::vector<float> out;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        const std::vector<float> part =
            i % 2 == 0 ? tone(RATE, 440, lengths[i], 0.5) : std::vector<float>(std::size_t(at(lengths[i])), 0.0f);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// A detector model on which the stand-in hears tones as speech and silence as none.
const QByteArray TONES = detector_model_bytes(4, "silero-tones");

// The recorder's controller over a real context with the stand-in library, a
// voice detector and a microphone the test scripts. Every run of the stand-in
// answers "<{its prompt}>", so a chain of prompts shows in the text.
struct Fixture {
    UserHome home;
    ScriptedInput* input = nullptr;
    std::unique_ptr<ApplicationContext> ctx;
    TaskRunner runner;
    StatusMessages messages;
    std::unique_ptr<TranscriptionJobs> jobs;
    std::unique_ptr<RecordingController> controller;

    // Each run takes `steps` × `delay_ms`, asking whether to stop at every step.
    explicit Fixture(int steps = 1, int delay_ms = 0, const QByteArray& detector = TONES,
                     const QByteArray& text = "<{prompt}>")
    {
        home.model(DEFAULT_MODEL_NAME, steps, delay_ms, text);
        write_file(home.models() + "/" + DETECTOR_MODEL_NAME, detector);
        auto scripted = std::make_unique<ScriptedInput>();
        scripted->format = audio_format(RATE, 1, QAudioFormat::Int16);
        input = scripted.get();
        ctx = std::make_unique<ApplicationContext>(std::move(scripted));
        ctx->settings_store->set_flag(&SettingsState::skip_silence, true);
        ctx->settings_store->set_warmup_prompt(QStringLiteral("warm"));
        ctx->settings_store->set_flag(&SettingsState::enable_live_transcription, false);
        jobs = std::make_unique<TranscriptionJobs>(ctx.get(), &runner, &messages, nullptr, nullptr);
        controller = std::make_unique<RecordingController>(ctx.get(), jobs.get(), &messages);
    }
    ~Fixture()
    {
        controller.reset();
        jobs.reset();
        ctx.reset();
    }

    StandinInspector library() const { return StandinInspector(ctx->engine->runtime().lib()); }

    void start()
    {
        QVERIFY(controller->start());
        QTRY_VERIFY(input->stream);
    }
    // Fed as the device would, in blocks of `block_ms`, only faster.
    void feed(const std::vector<float>& samples, int block_ms)
    {
        const QByteArray bytes = pcm16(samples);
        const qsizetype block = qsizetype(block_ms) * RATE / 1000 * 2;
        for (qsizetype offset = 0; offset < bytes.size(); offset += block) {
            input->stream->feed(bytes.mid(offset, block));
            QTest::qWait(20);
        }
    }
    // Holds the button until the recording is thrown away, then waits for the pool.
    void hold_to_cancel()
    {
        controller->press_started();
        controller->long_press();
        controller->hold_completed();
        QVERIFY(!controller->recording());
        QThreadPool::globalInstance()->waitForDone();
    }
    // Stops, waits for the job and gives its entry.
    std::optional<TranscriptionEntry> stop()
    {
        std::optional<TranscriptionEntry> entry;
        QObject::connect(jobs.get(), &TranscriptionJobs::job_ended, [&entry](const TranscriptionReport& report) {
            if (report.created)
                entry = report.created->entry;
        });
        if (!controller->stop())
            return std::nullopt;
        [&] { QTRY_VERIFY_WITH_TIMEOUT(!jobs->running(), 20000); }();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::processEvents();
        return entry;
    }
};

// Each run echoes its prompt: the settings' prompt, then the previous piece's text.
const QString PIECED = QStringLiteral("<warm> <warm <warm>> <warm <warm <warm>>>");

}  // namespace

class RecordingPiecesTest : public QObject {
    Q_OBJECT
private slots:
    void the_splitter_cuts_after_a_pause_or_at_the_quietest_point_data()
    {
        QTest::addColumn<QList<double>>("speech");  // begin, end, begin, end… in seconds
        QTest::addColumn<double>("heard");
        QTest::addColumn<double>("dip");  // a quiet 100 ms centred here; negative: none
        QTest::addColumn<double>("cut");  // negative: none yet
        QTest::newRow("still speaking") << QList<double>{0, 6} << 6.3 << -1.0 << -1.0;
        QTest::newRow("a pause after enough speech") << QList<double>{0.5, 5.5} << 6.1 << -1.0 << 5.8;
        QTest::newRow("a pause after too little speech") << QList<double>{0, 2, 3, 4} << 5.0 << -1.0 << -1.0;
        QTest::newRow("the first pause after enough speech")
            << QList<double>{0, 3, 3.8, 6, 7, 9} << 10.0 << -1.0 << 6.3;
        QTest::newRow("gaps shorter than a pause") << QList<double>{0, 2, 2.4, 4.4, 4.8, 7} << 7.5 << -1.0 << -1.0;
        QTest::newRow("40 s without a pause") << QList<double>{0, 40} << 40.0 << 26.0 << 26.0;
        QTest::newRow("a pause exactly at the limit") << QList<double>{0, 29.7} << 30.3 << 24.0 << 30.0;
        QTest::newRow("a pause just past the limit") << QList<double>{0, 29.8} << 30.5 << 24.0 << 24.0;
        QTest::newRow("speech ending at stop") << QList<double>{0, 12} << 12.0 << -1.0 << -1.0;
        QTest::newRow("no speech for a whole window") << QList<double>{} << 31.0 << 27.0 << 27.0;
    }
    void the_splitter_cuts_after_a_pause_or_at_the_quietest_point()
    {
        QFETCH(QList<double>, speech);
        QFETCH(double, heard);
        QFETCH(double, dip);
        QFETCH(double, cut);
        std::vector<float> samples(std::size_t(at(heard)), 0.5f);
        if (dip >= 0)
            std::fill(samples.begin() + at(dip - 0.05), samples.begin() + at(dip + 0.05), 0.0f);
        QList<SampleSpan> spans;
        for (qsizetype i = 0; i + 1 < speech.size(); i += 2)
            spans << SampleSpan{at(speech[i]), at(speech[i + 1])};
        const std::optional<qint64> found = PieceSplitter::next_cut(samples, spans, at(heard));
        QCOMPARE(found.has_value(), cut >= 0);
        if (found) {
            QCOMPARE(*found, at(cut));
            QVERIFY(*found <= PieceSplitter::MAX_PIECE);
        }
    }

    // A whole file for a recogniser that takes 30 s at most: each piece ends at its
    // last pause, else at its quietest point, and never runs past 30 s.
    void a_file_is_cut_at_its_last_pauses_data()
    {
        QTest::addColumn<QList<double>>("speech");  // begin, end, begin, end… in seconds
        QTest::addColumn<double>("length");
        QTest::addColumn<QList<double>>("dips");  // quiet 100 ms centred here
        QTest::addColumn<QList<double>>("ends");
        QTest::newRow("short enough for one run") << QList<double>{0, 29} << 30.0 << QList<double>{}
                                                  << QList<double>{30};
        QTest::newRow("the last pause before the limit, not the first")
            << QList<double>{0, 5, 6, 20, 21, 28, 29, 40} << 40.0 << QList<double>{} << QList<double>{28.3, 40};
        QTest::newRow("a pause too early to be worth a run")
            << QList<double>{0, 2, 3, 45} << 45.0 << QList<double>{25} << QList<double>{25, 45};
        QTest::newRow("no pause: the quietest points")
            << QList<double>{0, 70} << 70.0 << QList<double>{26, 50} << QList<double>{26, 50, 70};
        QTest::newRow("no detector: the quietest points")
            << QList<double>{} << 65.0 << QList<double>{29, 55} << QList<double>{29, 55, 65};
        // The piece of silence alone is left out by the engine.
        QTest::newRow("a long silence")
            << QList<double>{0, 10, 50, 60} << 60.0 << QList<double>{} << QList<double>{10.3, 40.25, 60};
    }
    void a_file_is_cut_at_its_last_pauses()
    {
        QFETCH(QList<double>, speech);
        QFETCH(double, length);
        QFETCH(QList<double>, dips);
        QFETCH(QList<double>, ends);
        std::vector<float> samples(std::size_t(at(length)), 0.5f);
        for (const double dip : dips)
            std::fill(samples.begin() + at(dip - 0.05), samples.begin() + at(dip + 0.05), 0.0f);
        QList<SampleSpan> spans;
        for (qsizetype i = 0; i + 1 < speech.size(); i += 2)
            spans << SampleSpan{at(speech[i]), at(speech[i + 1])};
        QList<qint64> expected;
        for (const double end : ends)
            expected << at(end);
        const QList<qint64> found = PieceSplitter::file_cuts(samples, spans);
        QCOMPARE(found, expected);
        qint64 begin = 0;
        for (const qint64 end : found) {
            QVERIFY(end > begin && end - begin <= PieceSplitter::MAX_PIECE);
            begin = end;
        }
    }

    void pieces_join_on_the_recordings_timeline()
    {
        const auto result = [](const QString& text, QList<ResultSegment> segments) {
            TranscriptionResult r;
            r.text = text;
            r.segments = segments;
            r.model_path = QStringLiteral("/m.bin");
            return r;
        };
        const TranscriptionResult joined = join_pieces({
            {0, result("one two", {{0, "one", 0, 900, {}, {}}, {1, "two", 900, 2000, {}, {}}})},
            {6000, result("", {})},  // a piece nobody spoke in
            {9500, result("three", {{0, "three", 300, 1200, {}, {{"three", 300, 1200, 0.5}}}})},
        });
        QCOMPARE(joined.text, QStringLiteral("one two three"));
        QCOMPARE(joined.segments, (QList<ResultSegment>{{0, "one", 0, 900, {}, {}},
                                                        {1, "two", 900, 2000, {}, {}},
                                                        {2, "three", 9800, 10700, {}, {{"three", 9800, 10700, 0.5}}}}));
        QCOMPARE(joined.duration_ms, 10700);
        QCOMPARE(joined.model_path, QStringLiteral("/m.bin"));
    }

    // Pieces are transcribed while the microphone goes on, a slow recogniser
    // notwithstanding, and the entry is one: joined text, the prompt carried from
    // piece to piece, segments where their words were, the audio all of it.
    void a_recording_is_transcribed_in_pieces_while_it_goes_on()
    {
        Fixture f(1, 300);
        f.start();
        const std::vector<float> audio = bursts({5, 1, 5, 1, 3});
        // The detector looks at each new second: 13.5 s have it hear the second pause whole.
        f.feed(std::vector<float>(audio.begin(), audio.begin() + at(13.5)), 100);
        // Both pieces that ended in a pause were done before the recording was.
        QTRY_COMPARE_WITH_TIMEOUT(f.library().count("full"), 2, 10000);
        QVERIFY(f.controller->recording());
        f.feed(std::vector<float>(audio.begin() + at(13.5), audio.end()), 100);
        const std::optional<TranscriptionEntry> entry = f.stop();
        QVERIFY(entry);
        QCOMPARE(f.library().count("full"), 3);
        QCOMPARE(entry->text, PIECED);
        QCOMPARE(entry->segments.size(), 3);
        // Each segment starts where its burst's speech does (the detector pads 30 ms),
        // and so does its first word.
        const QList<qint64> starts{0, 5970, 11970};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(entry->segments[i].id, i);
            QCOMPARE(entry->segments[i].start_ms, starts[i]);
            QVERIFY(!entry->segments[i].words.isEmpty());
            QCOMPARE(entry->segments[i].words.first().start_ms, starts[i]);
        }
        QCOMPARE(read_file(entry->audio_path).mid(44), pcm16(audio));
    }

    void without_pieces_the_recording_is_transcribed_whole_data()
    {
        QTest::addColumn<QByteArray>("detector");
        QTest::addColumn<bool>("skip_silence");
        QTest::addColumn<bool>("change_language");
        QTest::addColumn<QString>("text");
        QTest::newRow("pieces") << TONES << true << false << PIECED;
        QTest::newRow("voice detection off") << TONES << false << false << "<warm>";
        QTest::newRow("no usable detector") << detector_model_bytes(4, "silero-refuse") << true << false << "<warm>";
        QTest::newRow("options changed while recording") << TONES << true << true << "<warm>";
    }
    void without_pieces_the_recording_is_transcribed_whole()
    {
        QFETCH(QByteArray, detector);
        QFETCH(bool, skip_silence);
        QFETCH(bool, change_language);
        Fixture f(1, 0, detector);
        f.ctx->settings_store->set_flag(&SettingsState::skip_silence, skip_silence);
        f.start();
        f.feed(bursts({5, 1, 5, 1, 3}), 1000);
        if (change_language)
            f.ctx->settings_store->set_language(QStringLiteral("de"));
        const std::optional<TranscriptionEntry> entry = f.stop();
        QVERIFY(entry);
        QTEST(entry->text, "text");
    }

    // The recogniser's language detection runs for the first piece only.
    void later_pieces_keep_the_language_of_the_first_data()
    {
        QTest::addColumn<std::optional<QString>>("language");
        QTest::addColumn<QString>("text");  // each run shows the language it was told
        QTest::newRow("detected") << std::optional<QString>() << "[] [de] [de]";
        QTest::newRow("set") << std::optional<QString>("fr") << "[fr] [fr] [fr]";
    }
    void later_pieces_keep_the_language_of_the_first()
    {
        QFETCH(std::optional<QString>, language);
        Fixture f(1, 0, TONES, "[{language}]");
        f.ctx->settings_store->set_language(language);
        f.start();
        f.feed(bursts({5, 1, 5, 1, 3}), 1000);
        const std::optional<TranscriptionEntry> entry = f.stop();
        QVERIFY(entry);
        QTEST(entry->text, "text");
    }

    void a_cancelled_recording_stops_its_pieces()
    {
        constexpr int steps = 20;
        Fixture f(steps, 200);
        f.start();
        f.feed(bursts({5, 2}), 200);
        QTRY_COMPARE_WITH_TIMEOUT(f.library().count("full"), 1, 10000);
        f.hold_to_cancel();
        // The stand-in asks twice at each step: the piece stopped long before its last.
        QVERIFY(f.library().count("abort") < steps);
        QCOMPARE(f.library().count("full"), 1);
        QCOMPARE(f.ctx->transcript_store->entries().size(), 0);
    }

    // A piece whose run succeeds although the recording was thrown away meanwhile
    // (the library saw the stop too late) is dropped with the rest.
    void a_piece_finishing_after_the_cancel_is_dropped()
    {
        Fixture f;
        Script late;
        late.segments = {{0, 100, " <{prompt}>"}};
        late.progress = {50};
        late.delay_ms = 1500;
        late.ignores_abort = true;
        write_model(f.home.models() + "/" + DEFAULT_MODEL_NAME, late);
        f.start();
        f.feed(bursts({5, 2}), 200);
        QTRY_COMPARE_WITH_TIMEOUT(f.library().count("full"), 1, 10000);
        f.hold_to_cancel();
        QCoreApplication::processEvents();
        QCOMPARE(f.library().count("full"), 1);
        QCOMPARE(f.ctx->transcript_store->entries().size(), 0);
    }
};

QTEST_MAIN(RecordingPiecesTest)
#include "test_recording_pieces.moc"
