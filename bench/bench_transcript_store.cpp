// Load, sort and write of a large history: 6,000 trashed and 40 active entries,
// each with a few hundred characters of text and eight segments.
// Prints the time of each step (best of several runs), the file size and the
// peak memory. Target: load plus one change (sort and write) under 200 ms.

#include "bench_support.h"
#include "stores/transcript_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <optional>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

using namespace ambrel;
using bench::Clock;
using bench::seconds_since;

namespace {

// A full recycle bin: the store keeps no more.
constexpr int kTrashed = int(TranscriptStore::MAX_TRASHED_ENTRIES);
constexpr int kActive = 40;
constexpr int kRuns = 5;

// Builds the history file's JSON once; each run writes the same bytes again, so all runs start
// from equal input.
QByteArray seed_history()
{
    const std::string words =
        "so the plan for the next release is to finish the import path first, then look at the "
        "history panel again and make sure that nothing is lost when the disk is full or the "
        "program is closed in the middle of a write. caf\u00e9 na\u00efve \u00fcber.";
    nlohmann::json list = nlohmann::json::array();
    // Spread over a year, in no particular order.
    for (int i = 0; i < kTrashed + kActive; ++i) {
        const bool trashed = i < kTrashed;
        // 7919 shares no factor with 31536000, the seconds in a year, so every entry gets its own
        // time. The order wraps: entry 3982 is at 31533458 s, entry 3983 at 5377 s. The added
        // 0.125 is a fraction that binary can hold exactly.
        const double created = 1.7e9 + static_cast<double>((i * 7919) % 31536000) + 0.125;
        nlohmann::json segments = nlohmann::json::array();
        for (int s = 0; s < 8; ++s) {
            // The eight pieces start at bytes 0 to 210, all before the first accented letter. No
            // UTF-8 character is cut in two, which matters because dump() throws on invalid UTF-8.
            segments.push_back({{"id", s}, {"text", words.substr(static_cast<std::size_t>(s) * 30, 30)},
                                {"start_ms", s * 4000}, {"end_ms", s * 4000 + 3990}, {"confidence", nullptr}});
        }
        // Adding 1000000 keeps the number at seven digits, so the ids are unique and equally long.
        const std::string id = "tx-" + std::to_string(1000000 + i) + "0123456789abcdef0123456789";
        list.push_back({{"id", id},
                        {"created_at", created},
                        {"source", i % 3 ? "microphone" : "import"},
                        {"text", words},
                        {"duration_ms", 32000 + i},
                        {"model", "/home/user/.local/share/Ambrel/whisper-models/ggml-small-q5_1.bin"},
                        {"audio_path", "/home/user/.local/share/Ambrel/recordings/" + id + ".wav"},
                        {"segments", segments},
                        {"state", trashed ? "trashed" : "active"},
                        {"trashed_at", trashed ? nlohmann::json(created + 60) : nlohmann::json(nullptr)}});
    }
    return QByteArray::fromStdString(list.dump(2, ' ', true));
}

// CPU time of this thread: on a machine shared with other work it shows the
// cost of the code itself, where wall time also counts the waiting.
double thread_cpu_seconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The huge start values make the first measurement win the std::min comparison.
struct Step {
    double wall = 1e9;
    double cpu = 1e9;
};

bool write_bytes(const QString& path, const QByteArray& bytes)
{
    // The file is closed when the function returns, so the store can read it straight afterwards.
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

TranscriptionEntry new_entry()
{
    TranscriptionEntry e;
    e.id = QStringLiteral("tx-new");
    // Later than every seeded entry, whose times stay below 1.732e9, so this one is the newest.
    e.created_at = 1.8e9;
    e.text = QStringLiteral("A new transcript.");
    e.audio_path = QStringLiteral("/tmp/new.wav");
    return e;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString path = dir.path() + "/transcripts.json";
    const QByteArray seed = seed_history();

    Step load_step;
    Step trash_step;
    Step add_step;
    Step total;
    qint64 size = 0;
    // Keeps the best wall and CPU time in `step`, each on its own, and also returns this run's
    // pair so that the caller can add up steps of the same run. A failed step returns nothing.
    const auto measure = [](Step& step, auto&& run) {
        const double cpu = thread_cpu_seconds();
        const auto start = Clock::now();
        const bool ok = run();
        const Step taken{seconds_since(start), thread_cpu_seconds() - cpu};
        step.wall = std::min(step.wall, taken.wall);
        step.cpu = std::min(step.cpu, taken.cpu);
        return ok ? std::optional<Step>(taken) : std::nullopt;
    };
    for (int run = 0; run < kRuns; ++run) {
        // The steps below change the file, so it is written afresh for every run.
        if (!write_bytes(path, seed)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
            return 1;
        }
        TranscriptStore store(path);
        const auto load = measure(load_step, [&] {
            store.load();
            return true;
        });
        // A copy of the id, so it stays valid while the store moves its entries around.
        const QString some_active = store.entries().first().id;
        // The store's calls return something that tests true on failure, hence the negation.
        const auto trash = measure(trash_step, [&] { return !store.move_to_trash({some_active}); });
        const auto add = measure(add_step, [&] { return !store.add_entry(new_entry()); });
        // The move leaves 6001 trashed and 39 active entries, and the new one makes 6041. The
        // expected 6040 is reached only if the trash limit then drops one.
        if (!load || !trash || !add || store.entries().size() != kTrashed + kActive) {
            std::fprintf(stderr, "a write failed or the entry count is wrong\n");
            return 1;
        }
        // Load and change are summed within one run before taking the minimum; adding the separate
        // bests could combine two different runs. add_entry is left out, as the target covers a
        // single change.
        total.wall = std::min(total.wall, load->wall + trash->wall);
        total.cpu = std::min(total.cpu, load->cpu + trash->cpu);
        // Read after the changes, so it is the size of the file the store wrote, not of the seed.
        size = QFileInfo(path).size();
    }

    const auto print = [](const char* what, const Step& step) {
        std::printf("%-40s %7.1f ms wall %7.1f ms CPU\n", what, step.wall * 1e3, step.cpu * 1e3);
    };
    std::printf("history: %d trashed + %d active entries, file %.2f MB\n", kTrashed, kActive, size / 1e6);
    print("load (read, parse, sort)", load_step);
    print("move_to_trash (sort, write)", trash_step);
    print("add_entry (sort, limit, write)", add_step);
    print("load + one change (target < 200 ms)", total);
    std::printf("best of %d runs; peak RSS %.1f MB\n", kRuns, bench::peak_rss_mb());
    return 0;
}
