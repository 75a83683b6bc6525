/*
 * Stacks sections in a top-aligned vertical layout and keeps its own list of them, so that their
 * widths can be worked out again for each window width. add_section fills both; fit then walks the
 * list and sets each widget's limits, so a section added later has none from here until the next
 * fit.
 */
#include "ui/responsive_column.h"

#include "theme/theme.h"
#include "view/responsive_widths.h"

#include <QVBoxLayout>

namespace ambrel {

ResponsiveColumn::ResponsiveColumn(const Theme& theme, QWidget* parent)
    : QWidget(parent), layout_(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("content"));
    const Spacing& spacing = theme.spacing;
    layout_->setContentsMargins(spacing.gutter, spacing.md, spacing.gutter, spacing.md);
    layout_->setSpacing(spacing.md);
    layout_->setAlignment(Qt::AlignTop);
}

void ResponsiveColumn::add_section(QWidget* section, int min_width, int stretch)
{
    layout_->addWidget(section, stretch);
    section->setSizePolicy(QSizePolicy::Expanding, section->sizePolicy().verticalPolicy());
    sections_.push_back({section, min_width});
}

void ResponsiveColumn::add_spacing(int height)
{
    layout_->addSpacing(height);
}

void ResponsiveColumn::add_growing_space(int height)
{
    // The Minimum policy lets the spacer grow beyond its height, unlike the fixed gap of
    // add_spacing.
    layout_->addSpacerItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Minimum));
}

int ResponsiveColumn::fit(int window_width)
{
    const int available = ResponsiveWidths::available(window_width);
    for (const Section& section : sections_) {
        const int target = ResponsiveWidths::section_max(available, std::nullopt);
        section.widget->setMaximumWidth(target);
        section.widget->setMinimumWidth(ResponsiveWidths::section_min(target, section.min_width));
    }
    return available;
}

}  // namespace ambrel
