/*
 * Resolves a model file name to its catalogue label; lower-casing comes last, so it also applies
 * to a name used as the fallback.
 */
#include "view/model_options.h"

namespace ambrel {

QString model_label_for(const QString& model_name, bool lowercase)
{
    const std::optional<SpeechModel> model = find_speech_model(model_name);
    const QString label = model ? model->label : model_name;
    return lowercase ? label.toLower() : label;
}

}  // namespace ambrel
