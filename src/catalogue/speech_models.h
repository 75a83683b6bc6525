#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

// The speech models Ambrel offers: one table for the window's choices, the model
// downloads and the command line.
namespace ambrel {

// Which of the speech library's recognisers reads a model.
enum class ModelFamily { Whisper, Parakeet };

struct SpeechModel {
    QString key;  // in the window's object names: "tiny"
    QString label;
    QString description;
    QString name;  // the model file's name, which identifies the model everywhere
    // The name people give it when asking for a download ("tiny-q5_1"): the file
    // name without the ggml- prefix and the .bin suffix.
    QString download_name;
    // The file's size in bytes where downloads come from; -1 until the server says.
    qint64 size = -1;
    ModelFamily family = ModelFamily::Whisper;
    // Where the file is published when not beside the Whisper models; empty there.
    QString url;

    bool operator==(const SpeechModel&) const = default;
};

// Quickest first. Defined in this header so that the names below, and other
// constants built from them, are initialised after it in every file.
inline const QList<SpeechModel> SPEECH_MODELS = {
    {QStringLiteral("tiny"), QStringLiteral("Quicker"), QStringLiteral("Fastest, low accuracy"),
     QStringLiteral("ggml-tiny-q5_1.bin"), QStringLiteral("tiny-q5_1"), 32152673, ModelFamily::Whisper, {}},
    {QStringLiteral("small"), QStringLiteral("Average"), QStringLiteral("Balanced"),
     QStringLiteral("ggml-small-q5_1.bin"), QStringLiteral("small-q5_1"), 190085487, ModelFamily::Whisper, {}},
    {QStringLiteral("large"), QStringLiteral("Slower"), QStringLiteral("Most accurate"),
     QStringLiteral("ggml-large-v3-turbo-q5_0.bin"), QStringLiteral("large-v3-turbo-q5_0"), 574041195, ModelFamily::Whisper, {}},
    // Not a Whisper model: the library's Parakeet TDT 0.6B v3, published in a
    // repository of its own, whose size only the server knows.
    {QStringLiteral("parakeet"), QStringLiteral("Precise"), QStringLiteral("Most accurate, European"),
     QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin"), QStringLiteral("parakeet-tdt-0.6b-v3-q8_0"), -1,
     ModelFamily::Parakeet,
     QStringLiteral("https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/ggml-parakeet-tdt-0.6b-v3-q8_0.bin")},
};

inline const QString QUICK_MODEL_NAME = SPEECH_MODELS.at(0).name;
inline const QString AVERAGE_MODEL_NAME = SPEECH_MODELS.at(1).name;
inline const QString LARGE_MODEL_NAME = SPEECH_MODELS.at(2).name;
inline const QString PARAKEET_MODEL_NAME = SPEECH_MODELS.at(3).name;
// What a new installation offers to download, and what is used when no model is named.
inline const QString DEFAULT_MODEL_NAME = QUICK_MODEL_NAME;

// The catalogue's entry for a model file name; absent for any other file.
std::optional<SpeechModel> find_speech_model(const QString& file_name);

// Whether the catalogue's model of this file name can translate into English: a
// Whisper model, or a file the catalogue does not know (the recogniser decides).
bool model_translates(const QString& file_name);

// The model file a choice names: `name` itself, or the default model's when it is
// absent or empty. The one place of that rule.
QString model_name_or_default(const std::optional<QString>& name);

// The catalogue's file name for a user's model name: "tiny-q5_1", "ggml-tiny-q5_1"
// and "ggml-tiny-q5_1.bin" all give "ggml-tiny-q5_1.bin"; the voice detector's
// ("silero-v6.2.0") too; absent for a model the catalogue does not offer.
std::optional<QString> catalogue_model_file(const QString& name);

// The catalogue's names as users type them ("tiny-q5_1"), in the catalogue's order,
// then the voice detector's.
QStringList catalogue_model_names();

}  // namespace ambrel
