#pragma once

#include "services/job_times.h"

#include <QList>
#include <QMetaType>
#include <QString>
#include <optional>

namespace ambrel {

// One word of a segment, from a recogniser that times its words; times in milliseconds.
struct ResultWord {
    QString text;  // trimmed, with the punctuation that follows it
    qint64 start = 0;
    qint64 end = 0;
    double probability = 0;

    bool operator==(const ResultWord&) const = default;
};

// One segment of a result; times in milliseconds.
struct ResultSegment {
    int id = 0;
    QString text;  // trimmed
    qint64 start = 0;
    qint64 end = 0;
    std::optional<double> confidence;  // never filled
    QList<ResultWord> words;  // empty when the recogniser does not time words

    bool operator==(const ResultSegment&) const = default;
};

struct TranscriptionResult {
    QString text;  // trimmed segment texts joined by one blank, trimmed again
    QList<ResultSegment> segments;
    qint64 duration_ms = 0;  // largest segment end; 0 without segments
    // The model file that produced the text. Read with the run, not afterwards:
    // another caller may switch the engine's model in between.
    std::optional<QString> model_path;
    // Why voice detection was asked for but left out ("the detector model … is
    // incomplete."); the text was then made from the whole audio.
    std::optional<QString> detection_off;
    // The language the recogniser heard (or was told), when the library says.
    std::optional<QString> language;
    // What the model could not do as asked; the text was made without it.
    std::optional<QString> notice;
    // The engine's steps: loading, reading, detection, the recogniser.
    JobTimes times;

    // The same words from the same model; how long it took is no part of it.
    bool operator==(const TranscriptionResult& other) const
    {
        return text == other.text && segments == other.segments && duration_ms == other.duration_ms
               && model_path == other.model_path && detection_off == other.detection_off
               && notice == other.notice;
    }
};

}  // namespace ambrel

Q_DECLARE_METATYPE(ambrel::TranscriptionResult)
