#pragma once

#include "services/transcription_result.h"

#include <QList>
#include <QString>
#include <optional>

namespace ambrel::cli {

enum class OutputFormat { Text, Json, Srt, Vtt };

std::optional<OutputFormat> output_format_from_name(const QString& name);

// One transcribed file, as the command prints it.
struct FileTranscript {
    QString file;
    TranscriptionResult result;
    qint64 duration_ms = 0;
};

// Timestamps: "HH:MM:SS,mmm" (SubRip) and "HH:MM:SS.mmm" (WebVTT).
QString srt_timestamp(qint64 ms);
QString vtt_timestamp(qint64 ms);

QString to_srt(const TranscriptionResult& result);
QString to_vtt(const TranscriptionResult& result);
// One object for a single file, an array for several.
QString to_json(const QList<FileTranscript>& transcripts);
// Everything the command prints for `transcripts` in `format`; several files in
// text, SRT or WebVTT form each start with a "==> FILE <==" line.
QString render(const QList<FileTranscript>& transcripts, OutputFormat format);

}  // namespace ambrel::cli
