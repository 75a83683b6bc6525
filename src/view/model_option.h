#pragma once

#include <QString>

namespace ambrel {

// One model choice offered by the window; `name` is the model file name and
// identifies the choice.
struct ModelOption {
    QString key;
    QString label;
    QString description;
    QString name;

    bool operator==(const ModelOption&) const = default;
};

}  // namespace ambrel
