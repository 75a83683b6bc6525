/*
 * Reports a chip's active and loading flags to assistive technology and lets it press the chip
 * through the same clicked signal as a mouse click.
 */
#include "ui/components/model_chip_accessible.h"

#include "ui/components/model_chip.h"

namespace ambrel {

namespace {

// Null for other objects lets Qt go on to its other factories.
QAccessibleInterface* factory(const QString&, QObject* object)
{
    if (auto* chip = qobject_cast<ModelChip*>(object))
        return new ModelChipAccessible(chip);
    return nullptr;
}

}  // namespace

ModelChipAccessible::ModelChipAccessible(ModelChip* chip) : QAccessibleWidget(chip, QAccessible::Button) {}

QAccessible::State ModelChipAccessible::state() const
{
    QAccessible::State s = QAccessibleWidget::state();
    const auto* chip = static_cast<const ModelChip*>(widget());
    s.checkable = true;
    s.checked = chip->is_active();
    s.busy = chip->is_loading();
    return s;
}

QStringList ModelChipAccessible::actionNames() const
{
    return {pressAction()};
}

void ModelChipAccessible::doAction(const QString& action_name)
{
    auto* chip = static_cast<ModelChip*>(widget());
    // The same test as in the chip's own input handlers, so an action that arrives during loading
    // is dropped.
    if (action_name == pressAction() && chip->is_available() && !chip->is_loading())
        emit chip->clicked(chip->option().name);
}

void ModelChipAccessible::install()
{
    // The initialiser of a local static runs once, however many chips call this.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace ambrel
