#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace ambrel {

// A word with its own times, from a recogniser that times words.
struct TranscriptionWord {
    QString text;
    qint64 start_ms = 0;
    qint64 end_ms = 0;
    double probability = 0;

    bool operator==(const TranscriptionWord&) const = default;
};

struct TranscriptionSegment {
    qint64 id = 0;
    QString text;
    qint64 start_ms = 0;
    qint64 end_ms = 0;
    std::optional<double> confidence;
    QList<TranscriptionWord> words;  // empty when the recogniser did not time them
    // The recogniser's own text and words, kept while the user's correction stands
    // in `text` and `words`: the correction can always be undone.
    std::optional<QString> recognised_text;
    QList<TranscriptionWord> recognised_words;

    bool operator==(const TranscriptionSegment&) const = default;
};

}  // namespace ambrel
