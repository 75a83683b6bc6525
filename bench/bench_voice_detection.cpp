// Voice detection on a clip that is mostly silence: 30 s of faint noise, the 11 s
// speech sample, 30 s of faint noise (85 % not speech), through Ambrel's engine on
// the bundled speech library and a model of the tests' own, with detection
// and without. Prints the best and median time of each, their ratio (target: at
// most 0.85), and how many segments lie outside the speech (target: none with
// detection). A fresh engine per round, so the detector's loading is counted.

#include "bench_support.h"
#include "audio/mono_16k_stream.h"
#include "services/whisper_engine.h"
#include "services/whisper_load_options.h"
#include "services/whisper_model_manager.h"
#include "support/whisper_model_writer.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <vector>

namespace {

const QString MODEL_NAME = QStringLiteral("bench.bin");
const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");
constexpr int kRounds = 5;
constexpr qint64 kSpeechStartMs = 30000;
// The detector pads speech by a little; more than this outside the speech is made up.
constexpr qint64 kSlackMs = 1500;

struct Figures {
    std::vector<double> seconds;
    int outside = 0;
    int segments = 0;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir root;
    QString error;
    // The smallest real model's dimensions (random weights): the recogniser's work per
    // 30 s window is what detection saves, the detector's pass over all audio what it costs.
    ambrel::test::TinyWhisperModel tiny_dimensions;
    tiny_dimensions.n_state = 384;
    tiny_dimensions.n_head = 6;
    tiny_dimensions.n_audio_layer = 4;
    tiny_dimensions.n_text_layer = 4;
    tiny_dimensions.n_text_ctx = 448;
    if (!root.isValid()
        || !ambrel::test::write_whisper_model(root.filePath("models/" + MODEL_NAME), tiny_dimensions, &error)) {
        std::fprintf(stderr, "no model: %s\n", qPrintable(error));
        return 1;
    }
    try {
        const std::vector<float> speech = ambrel::load_mono_16k(CLIP);
        std::vector<float> padded(30 * 16000);
        QRandomGenerator generator(11);
        for (float& sample : padded)
            sample = static_cast<float>(generator.generateDouble() * 0.01 - 0.005);
        const std::vector<float> noise = padded;
        padded.insert(padded.end(), speech.begin(), speech.end());
        padded.insert(padded.end(), noise.begin(), noise.end());
        const qint64 speech_end_ms = kSpeechStartMs + qint64(speech.size()) / 16;

        Figures figures[2];
        for (int round = 0; round < kRounds; ++round) {
            for (const bool detect : {false, true}) {
                ambrel::WhisperModelManager manager(root.filePath("models"), QString());
                ambrel::WhisperEngine engine(&manager, nullptr, QStringList{QStringLiteral(AMBREL_REAL_WHISPER_DIR)});
                const ambrel::WhisperLoadOptions options{2,     MODEL_NAME, false, QStringLiteral("en"), std::nullopt,
                                                         detect, QStringLiteral(AMBREL_DETECTOR_MODEL)};
                if (!engine.ensure_ready(options)) {
                    std::fprintf(stderr, "the model did not load\n");
                    return 1;
                }
                const auto start = ambrel::bench::Clock::now();
                const auto result = engine.transcribe_pcm(ambrel::PcmView::of(padded), options);
                const double seconds = ambrel::bench::seconds_since(start);
                if (!result || result->detection_off) {
                    std::fprintf(stderr, "transcription failed: %s\n",
                                 qPrintable(result ? *result->detection_off : result.error()));
                    return 1;
                }
                Figures& f = figures[detect ? 1 : 0];
                f.seconds.push_back(seconds);
                if (round == 0) {
                    f.segments = int(result->segments.size());
                    for (const ambrel::ResultSegment& segment : result->segments)
                        f.outside += segment.start < kSpeechStartMs - kSlackMs || segment.end > speech_end_ms + kSlackMs;
                }
            }
        }
        double medians[2];
        for (int i = 0; i < 2; ++i) {
            std::vector<double>& s = figures[i].seconds;
            std::sort(s.begin(), s.end());
            medians[i] = s[s.size() / 2];
            std::printf("%-18s best %7.3f s  median %7.3f s  segments %2d, outside the speech %2d\n",
                        i ? "with detection" : "without detection", s.front(), medians[i], figures[i].segments,
                        figures[i].outside);
        }
        std::printf("ratio with/without (median): %.3f  (target <= 0.85)\n", medians[1] / medians[0]);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
