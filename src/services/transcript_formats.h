#pragma once

#include "services/subtitle_cues.h"
#include "services/transcription_result.h"

#include <QList>
#include <QString>
#include <optional>

namespace ambrel {

enum class OutputFormat { Text, Json, Srt, Vtt };

std::optional<OutputFormat> output_format_from_name(const QString& name);

// One transcribed file, as the command prints it.
struct FileTranscript {
    QString file;
    TranscriptionResult result;
    qint64 duration_ms = 0;
};

// Timestamps: "HH:MM:SS,mmm" (SubRip) and "HH:MM:SS.mmm" (WebVTT); negative
// times print as 0, hours grow past two digits.
QString srt_timestamp(qint64 ms);
QString vtt_timestamp(qint64 ms);

// The cues of subtitle_cues(), numbered from 1 in SubRip.
QString to_srt(const TranscriptionResult& result, const SubtitleLimits& limits = {});
QString to_vtt(const TranscriptionResult& result, const SubtitleLimits& limits = {});
// One object, or an array of them when `as_array`.
QString to_json(const QList<FileTranscript>& transcripts, bool as_array);

// What the command prints for one file in text, SRT or WebVTT form. When it was
// given several files, `heading` puts a "==> FILE <==" line first, and `first`
// tells whether a blank line must separate it from the file before. (JSON is one
// document for all files: to_json, an array whenever several files were given,
// whatever number of them succeeded.) `limits` shape the subtitles.
QString render_file(const FileTranscript& transcript, OutputFormat format, bool heading, bool first,
                    const SubtitleLimits& limits = {});

}  // namespace ambrel
