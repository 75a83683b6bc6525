#pragma once

#include <QAccessibleWidget>

namespace ambrel {

class ModelChip;

// Presents a model chip to screen readers as a checkable button, checked while
// its model is the chosen one.
class ModelChipAccessible : public QAccessibleWidget {
public:
    explicit ModelChipAccessible(ModelChip* chip);

    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& action_name) override;

    // Registers the factory once per process.
    static void install();
};

}  // namespace ambrel
