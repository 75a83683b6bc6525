#pragma once

#include "records/settings_state.h"
#include "view/model_option.h"

#include <QList>
#include <QString>

namespace ambrel {

// The three model choices the window offers, quickest first.
extern const QList<ModelOption> MODEL_OPTIONS;

// The option's label ("Average") for a model file name, or the name itself when no
// option has it; lower-cased with `lowercase`.
QString model_label_for(const QString& model_name, bool lowercase = false);

// The model file a job will ask for: the preferred one, or the default when none is set.
QString preferred_model_name(const SettingsState& settings);

}  // namespace ambrel
