#pragma once

#include <QString>
#include <QtGlobal>

// A speech model file small enough to write in a test, that the real speech
// library (whisper.cpp 1.9) loads and runs like a downloaded one.
namespace ambrel::test {

struct TinyWhisperModel {
    int n_state = 64;  // encoder and decoder width; at least 64
    int n_head = 2;
    int n_audio_layer = 1;
    int n_text_layer = 1;
    int n_text_ctx = 64;  // at least 32: the decoder's token positions
    QString language = QStringLiteral("de");  // what language detection answers
    quint32 seed = 1;  // the same seed writes the same bytes
};

// What every 30 s window of audio turns into: two segments of three words each,
// ending at these times (ms) after the window's start. Which words depends on the
// audio, the language, the task (transcribe or translate) and the prompt.
inline constexpr qint64 kTinyModelFirstEndMs = 2000;
inline constexpr qint64 kTinyModelSecondStartMs = 2020;
inline constexpr qint64 kTinyModelSecondEndMs = 5000;

// Writes the model (about 7 MB for the defaults); false with `error` set when the
// parameters cannot make a model or the file cannot be written.
bool write_whisper_model(const QString& path, const TinyWhisperModel& model = {},
                         QString* error = nullptr);

}  // namespace ambrel::test
