#include "view/model_options.h"

#include "catalogue/constants.h"

namespace ambrel {

const QList<ModelOption> MODEL_OPTIONS = {
    {QStringLiteral("tiny"), QStringLiteral("Quicker"), QStringLiteral("Fastest, low accuracy"), QUICK_MODEL_NAME},
    {QStringLiteral("small"), QStringLiteral("Average"), QStringLiteral("Balanced"), AVERAGE_MODEL_NAME},
    {QStringLiteral("large"), QStringLiteral("Slower"), QStringLiteral("Most accurate"), LARGE_MODEL_NAME},
};

QString model_label_for(const QString& model_name, bool lowercase)
{
    QString label = model_name;
    for (const ModelOption& option : MODEL_OPTIONS) {
        if (option.name == model_name) {
            label = option.label;
            break;
        }
    }
    return lowercase ? label.toLower() : label;
}

QString preferred_model_name(const SettingsState& settings)
{
    const std::optional<QString>& name = settings.preferred_model_name;
    return name && !name->isEmpty() ? *name : DEFAULT_MODEL_NAME;
}

}  // namespace ambrel
