/*
 * Answers questions about model names by walking the SPEECH_MODELS table from the header. The
 * voice detector is not in that table, so the two functions that deal in download names add it by
 * hand.
 */
#include "catalogue/speech_models.h"

#include "catalogue/detector_model.h"

namespace ambrel {

std::optional<SpeechModel> find_speech_model(const QString& file_name)
{
    for (const SpeechModel& model : SPEECH_MODELS) {
        if (model.name == file_name)
            return model;
    }
    return std::nullopt;
}

bool model_translates(const QString& file_name)
{
    const std::optional<SpeechModel> model = find_speech_model(file_name);
    return !model || model->family == ModelFamily::Whisper;
}

QString model_name_or_default(const std::optional<QString>& name)
{
    return name && !name->isEmpty() ? *name : DEFAULT_MODEL_NAME;
}

std::optional<QString> catalogue_model_file(const QString& name)
{
    // Prefix and suffix are removed independently, so "tiny-q5_1.bin" works as well.
    // "ggml-tiny-q5_1.bin" becomes "tiny-q5_1.bin", then "tiny-q5_1", which matches the first
    // entry.
    QString bare = name;
    if (bare.startsWith(QLatin1String("ggml-")))
        bare = bare.mid(5);
    if (bare.endsWith(QLatin1String(".bin")))
        bare.chop(4);
    for (const SpeechModel& model : SPEECH_MODELS) {
        if (model.download_name == bare)
            return model.name;
    }
    if (bare == DETECTOR_DOWNLOAD_NAME)
        return DETECTOR_MODEL_NAME;
    return std::nullopt;
}

QStringList catalogue_model_names()
{
    QStringList names;
    for (const SpeechModel& model : SPEECH_MODELS)
        names << model.download_name;
    names << DETECTOR_DOWNLOAD_NAME;
    return names;
}

}  // namespace ambrel
