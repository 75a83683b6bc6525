// Test helper: rewrites a large history over and over until it is killed.
//
//   history_writer PATH COUNT
//
// Seeds PATH with COUNT trashed entries and one "marker" entry when it does not
// exist yet, then moves the marker to the bin and back forever, each step a full
// write of the list. Prints "written" after the first write.

#include "stores/transcript_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>
#include <nlohmann/json.hpp>

using namespace ambrel;

namespace {

bool seed(const QString& path, int count)
{
    nlohmann::json list = nlohmann::json::array();
    list.push_back({{"id", "marker"}, {"created_at", 2e9}, {"text", "marker"}, {"state", "active"}});
    for (int i = count - 1; i >= 0; --i) {
        const std::string id = "tx-trashed-" + std::to_string(i);
        list.push_back({{"id", id},
                        {"created_at", 1.7e9 - 1e6 + i * 0.25},
                        {"source", "microphone"},
                        {"text", "Entry " + std::to_string(i) + " with some words of text, caf\u00e9."},
                        {"duration_ms", 1000 + i},
                        {"model", "/models/ggml-tiny-q5_1.bin"},
                        {"audio_path", "/recordings/" + id + ".wav"},
                        {"segments", {{{"id", 0}, {"text", "Entry"}, {"start_ms", 0}, {"end_ms", 500}},
                                      {{"id", 1}, {"text", " with some words"}, {"start_ms", 500}, {"end_ms", 1000}}}},
                        {"state", "trashed"},
                        {"trashed_at", 1.7e9 + i}});
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    const std::string text = list.dump();
    return file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size());
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: history_writer PATH COUNT\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    if (!QFileInfo::exists(path) && !seed(path, QByteArray(argv[2]).toInt())) {
        std::fprintf(stderr, "cannot seed %s\n", argv[1]);
        return 1;
    }
    TranscriptStore store(path);
    store.load();
    for (bool first = true;; first = false) {
        if (store.move_to_trash({QStringLiteral("marker")}) || store.restore({QStringLiteral("marker")})) return 1;
        if (first) {
            std::printf("written\n");
            std::fflush(stdout);
        }
    }
}
