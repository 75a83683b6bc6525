// Long audio through Ambrel's engine with Whisper base at its real dimensions (f16,
// random weights): speech with pauses (jfk.wav and a second of silence, over and
// over) of each length, voice detection on, 2 threads, two ways:
//   whole  the audio in one call, as the engine gives it to Whisper;
//   cut    cut as the engine cuts it for Parakeet (PieceSplitter::file_cuts over the
//          detector's stretches), one call a piece, the texts joined.
// Whisper encodes fixed 30 s windows, so a piece shorter than that costs a window.
// Each length and way runs in a child process of its own, ROUNDS times (3), the
// ways alternating; loading the model is left out of the time, detection is in.
//
//   bench_long_whisper [MODEL|-] [ROUNDS] [MINUTES ...]
//
// MODEL is written there unless it exists; "-" (the default) writes it into a
// temporary folder. The lengths default to 1, 5 and 10 minutes. AMBREL_BENCH_LANGUAGE
// (for example "en") names the language; without it each run detects it, as the app
// does by default, at the cost of one more window per run. The writer's decoder
// gives two segments of three words a window, chosen by the audio, so the texts
// compare the windows each way saw rather than recognition.

#include "audio/mono_16k_stream.h"
#include "bench_support.h"
#include "services/piece_splitter.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "services/whisper_model_manager.h"
#include "support/whisper_model_writer.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <span>
#include <vector>

namespace {

const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
const QString LIBRARY_DIR = QStringLiteral(AMBREL_BUNDLED_LIB_DIR);
const QString DETECTOR = QStringLiteral(AMBREL_DETECTOR_MODEL);
const char* const kRunFlag = "--run";
const QByteArray kTextMarker = "== text";
constexpr int kThreads = 2;

std::vector<float> speech_with_pauses(double minutes)
{
    return ambrel::bench::speech_with_pauses(ambrel::load_mono_16k(CLIP), minutes);
}

// The engine's own clipping of the stretches to a piece, on the piece's timeline.
QList<ambrel::SampleSpan> spans_within(const QList<ambrel::SampleSpan>& speech, qint64 begin, qint64 end)
{
    QList<ambrel::SampleSpan> within;
    for (const ambrel::SampleSpan& span : speech) {
        const qint64 from = std::max(span.begin, begin);
        const qint64 to = std::min(span.end, end);
        if (from < to)
            within << ambrel::SampleSpan{from - begin, to - begin};
    }
    return within;
}

// Why the cuts are not pieces of the whole audio, each at most MAX_PIECE, in order; empty when they are.
QString cut_fault(const QList<qint64>& ends, qint64 total)
{
    qint64 begin = 0;
    for (const qint64 end : ends) {
        if (end <= begin || end - begin > ambrel::PieceSplitter::MAX_PIECE)
            return QStringLiteral("piece %1..%2 of %3").arg(begin).arg(end).arg(total);
        begin = end;
    }
    return begin == total ? QString() : QStringLiteral("the pieces end at %1 of %2").arg(begin).arg(total);
}

// The child: one length one way; prints "seconds PEAK_MB SEGMENTS WORDS PIECES CUTS_IN_SPEECH
// SPEECH_S" (the last two cut only), then the text after the marker.
int run_one(const QString& model, double minutes, bool cut)
{
    const std::vector<float> audio = speech_with_pauses(minutes);
    ambrel::WhisperModelManager manager(QFileInfo(model).absolutePath(), QString());
    ambrel::WhisperEngine engine(&manager, nullptr, QStringList{LIBRARY_DIR});
    const QString language = qEnvironmentVariable("AMBREL_BENCH_LANGUAGE");
    const ambrel::WhisperLoadOptions options{kThreads,
                                             QFileInfo(model).fileName(),
                                             false,
                                             language.isEmpty() ? std::nullopt : std::optional<QString>(language),
                                             std::nullopt,
                                             true,
                                             DETECTOR};
    if (const auto ready = engine.ensure_ready(options); !ready) {
        std::fprintf(stderr, "%s\n", qPrintable(ready.error()));
        return 1;
    }

    const auto start = ambrel::bench::Clock::now();
    QStringList texts;
    qsizetype segments = 0;
    qsizetype words = 0;
    qsizetype pieces = 1;
    qsizetype cuts_in_speech = 0;
    qint64 speech_samples = 0;
    const auto count = [&](const ambrel::TranscriptionResult& result) {
        texts << result.text;
        segments += result.segments.size();
        for (const ambrel::ResultSegment& segment : result.segments)
            words += segment.words.size();
    };
    if (!cut) {
        const ambrel::WhisperEngine::Result result = engine.transcribe_pcm(ambrel::PcmView::of(audio), options);
        if (!result) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error()));
            return 1;
        }
        count(*result);
    } else {
        const auto speech = engine.detect_speech(ambrel::PcmView::of(audio), options);
        if (!speech) {
            std::fprintf(stderr, "%s\n", qPrintable(speech.error()));
            return 1;
        }
        const QList<qint64> ends = ambrel::PieceSplitter::file_cuts(audio, *speech);
        if (const QString fault = cut_fault(ends, qint64(audio.size())); !fault.isEmpty()) {
            std::fprintf(stderr, "bad cuts: %s\n", qPrintable(fault));
            return 1;
        }
        pieces = ends.size();
        for (const ambrel::SampleSpan& span : *speech)
            speech_samples += span.end - span.begin;
        qint64 begin = 0;
        for (const qint64 end : ends) {
            for (const ambrel::SampleSpan& span : *speech)
                cuts_in_speech += end < qint64(audio.size()) && span.begin < end && end < span.end;
            const QList<ambrel::SampleSpan> spoken = spans_within(*speech, begin, end);
            if (!spoken.isEmpty()) {
                const std::span<const float> piece(audio.data() + begin, std::size_t(end - begin));
                const ambrel::WhisperEngine::Result result =
                    engine.transcribe_pcm(ambrel::PcmView::of(piece), options, {}, {}, {}, spoken);
                if (!result) {
                    std::fprintf(stderr, "%s\n", qPrintable(result.error()));
                    return 1;
                }
                count(*result);
            }
            begin = end;
        }
    }
    const double seconds = ambrel::bench::seconds_since(start);
    std::printf("%.3f %.0f %lld %lld %lld %lld %.1f\n%s\n%s\n", seconds, ambrel::bench::peak_memory_mb(),
                static_cast<long long>(segments), static_cast<long long>(words), static_cast<long long>(pieces),
                static_cast<long long>(cuts_in_speech), double(speech_samples) / 16000, kTextMarker.constData(),
                qPrintable(texts.join(QLatin1Char(' ')).trimmed()));
    return 0;
}

struct Run {
    double seconds = 0;
    QByteArray peak_mb, segments, words, pieces, cuts_in_speech, speech_s;
    QByteArray text;
};

std::optional<Run> run_child(const QString& model, double minutes, bool cut)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QLatin1String(kRunFlag), model, QString::number(minutes), QLatin1String(cut ? "cut" : "whole")});
    if (!child.waitForFinished(-1) || child.exitCode() != 0) {
        std::fprintf(stderr, "%g min %s failed: %s\n", minutes, cut ? "cut" : "whole",
                     child.readAllStandardError().constData());
        return std::nullopt;
    }
    const QByteArray out = child.readAllStandardOutput();
    const qsizetype marker = out.indexOf(kTextMarker);
    const QList<QByteArray> figures = out.left(marker).trimmed().split(' ');
    if (marker < 0 || figures.size() != 7)
        return std::nullopt;
    return Run{figures.at(0).toDouble(), figures.at(1), figures.at(2), figures.at(3), figures.at(4), figures.at(5),
               figures.at(6), out.mid(marker + kTextMarker.size()).trimmed()};
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 5 && args.at(1) == QLatin1String(kRunFlag))
            return run_one(args.at(2), args.at(3).toDouble(), args.at(4) == QLatin1String("cut"));

        QTemporaryDir temporary;
        QString model = args.size() > 1 ? args.at(1) : QStringLiteral("-");
        if (model == QLatin1String("-"))
            model = temporary.filePath(QStringLiteral("ggml-base.bin"));
        model = QFileInfo(model).absoluteFilePath();
        if (!QFileInfo::exists(model)) {
            ambrel::test::TinyWhisperModel base;
            base.n_state = 512;
            base.n_head = 8;
            base.n_audio_layer = 6;
            base.n_text_layer = 6;
            base.n_text_ctx = 448;
            // What detection answers, as for jfk.wav; with the writer's German its decoder
            // strays from its grammar on this audio, repeating words, and times itself.
            base.language = QStringLiteral("en");
            QString error;
            if (!ambrel::test::write_whisper_model(model, base, &error)) {
                std::fprintf(stderr, "%s\n", qPrintable(error));
                return 1;
            }
        }
        const int rounds = args.size() > 2 ? std::max(1, args.at(2).toInt()) : 3;
        QList<double> lengths;
        for (int i = 3; i < args.size(); ++i)
            lengths << args.at(i).toDouble();
        if (lengths.isEmpty())
            lengths = {1, 5, 10};

        const QString language = qEnvironmentVariable("AMBREL_BENCH_LANGUAGE");
        std::printf("Whisper base (f16, random weights), %d threads, voice detection on, language %s; "
                    "min / median of %d rounds\n",
                    kThreads, language.isEmpty() ? "detected each run" : qPrintable(language), rounds);
        // "speech s": what the detector kept, which the whole run encodes in 30 s windows;
        // "in speech": cuts inside a stretch of speech rather than a pause.
        std::printf("%8s %-6s %16s %14s %8s %9s %7s %9s %6s %10s %s\n", "minutes", "way", "work s",
                    "s per s audio", "peak MB", "speech s", "pieces", "segments", "words", "in speech", "same text");
        int failures = 0;
        for (const double minutes : lengths) {
            std::vector<Run> ways[2];
            for (int round = 0; round < rounds; ++round) {
                for (const bool cut : {round % 2 == 1, round % 2 == 0}) {
                    if (const std::optional<Run> run = run_child(model, minutes, cut))
                        ways[cut].push_back(*run);
                    else
                        ++failures;
                }
            }
            if (ways[0].empty() || ways[1].empty())
                continue;
            for (const bool cut : {false, true}) {
                std::vector<Run>& runs = ways[cut];
                std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.seconds < b.seconds; });
                const Run& median = runs[runs.size() / 2];
                const QByteArray times = QByteArray::number(runs.front().seconds, 'f', 1) + " / " +
                                         QByteArray::number(median.seconds, 'f', 1);
                const char* same = !cut ? "" : median.text == ways[0].front().text ? "yes" : "no";
                std::printf("%8g %-6s %16s %14.3f %8s %9s %7s %9s %6s %10s %s\n", minutes, cut ? "cut" : "whole",
                            times.constData(), median.seconds / (minutes * 60), median.peak_mb.constData(),
                            cut ? median.speech_s.constData() : "", median.pieces.constData(), median.segments.constData(), median.words.constData(),
                            cut ? median.cuts_in_speech.constData() : "", same);
            }
            std::fflush(stdout);
        }
        return failures == 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
}
