#pragma once

#include "catalogue/speech_models.h"
#include "records/settings_state.h"
#include "view/model_option.h"

#include <QList>
#include <QString>

namespace ambrel {

// The model choices the window offers: the whole catalogue, quickest first.
inline const QList<ModelOption>& MODEL_OPTIONS = SPEECH_MODELS;

// The option's label ("Average") for a model file name, or the name itself when no
// option has it; lower-cased with `lowercase`.
QString model_label_for(const QString& model_name, bool lowercase = false);

}  // namespace ambrel
