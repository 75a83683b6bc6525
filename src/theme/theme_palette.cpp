#include "theme/theme_palette.h"

#include "theme/themes.h"

namespace ambrel {

QPalette theme_palette(const Theme& theme)
{
    const Palette& p = theme.palette;
    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QString& color) {
        palette.setColor(QPalette::All, role, QColor(color));
    };
    set(QPalette::Window, p.background);
    set(QPalette::WindowText, p.text);
    set(QPalette::Base, p.surface);
    set(QPalette::AlternateBase, p.surface_alt);
    set(QPalette::Text, p.text);
    set(QPalette::PlaceholderText, p.text_muted);
    set(QPalette::Button, p.surface_alt);
    set(QPalette::BrightText, p.danger);
    set(QPalette::Highlight, p.primary);
    set(QPalette::HighlightedText, p.surface);
    set(QPalette::Link, p.primary);
    set(QPalette::LinkVisited, p.primary_strong);
    set(QPalette::ToolTipBase, p.surface);
    set(QPalette::ToolTipText, p.text);
    set(QPalette::Mid, p.border);
    // Disabled text reads as the muted text everywhere the themes draw it.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
        palette.setColor(QPalette::Disabled, role, QColor(p.text_muted));
    return palette;
}

const Theme& theme_for(const QPalette& palette)
{
    // Mid, because style sheets rewrite the window, base and text roles of the widgets
    // their rules colour, and of those widgets' children, but leave Mid alone.
    return palette.color(QPalette::Mid) == QColor(DARK_THEME.palette.border) ? DARK_THEME : LIGHT_THEME;
}

}  // namespace ambrel
