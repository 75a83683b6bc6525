/*
 * Builds the text of one application-wide Qt style sheet from a Theme. The rules are a fixed list
 * of templates in which names such as {muted} or {radius_md} stand for theme values.
 * app_style_sheet joins the list and has fill put the values in, after px has turned lengths into
 * text and tint has made the translucent colours. Colours written as palette(...) stay in the text
 * and are resolved by Qt from the palette in force, so the sheet fits its theme only together with
 * the palette that theme_palette builds. Nothing here keeps state or touches a widget.
 */
#include "theme/app_style_sheet.h"

#include "theme/themes.h"

#include <QColor>
#include <QStringList>

namespace ambrel {
namespace {

// A see-through shade of a theme colour. Style sheets read "#rrggbbaa" as alpha
// first, which would turn a faint tint into an opaque muddy colour.
QString tint(const QString& color, int alpha)
{
    // QColor parses the "#rrggbb" text into channels. Text it cannot parse gives an invalid colour
    // whose channels read as 0, so a bad theme colour would show up as a black tint, not as an
    // error.
    const QColor c(color);
    // Alpha runs from 0 to 255 here, as the colour channels do. For example, "#336699" with alpha
    // 34 becomes "rgba(51, 102, 153, 34)", about 13% opaque. Chaining arg() works because every
    // inserted value is a plain number and cannot bring in a new % marker.
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// "{name}" in `rule` replaced by the value of each pair.
QString fill(QString rule, std::initializer_list<std::pair<const char*, QString>> values)
{
    // The search text includes both braces, so {chip_active} never matches inside
    // {chip_active_text}, nor {body} inside {body_weight}, and the braces that open and close a
    // CSS block are left alone. Each pass replaces every occurrence in the whole text. The pairs
    // are applied in list order, so a value that itself contained a later pair's "{name}" would be
    // expanded as well; values should therefore hold no such names.
    for (const auto& [name, value] : values)
        rule.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    // A name without a pair raises no error: it stays in the result, braces included, where Qt
    // would meet it as part of the rule. A pair that no rule uses has no effect.
    return rule;
}

// A length as a style sheet writes it: 16 becomes "16px". The unit is added here, so the templates
// must not put one after a placeholder.
QString px(int value)
{
    return QString::number(value) + QStringLiteral("px");
}

}  // namespace

// Returns text and applies nothing. The same theme gives the same text, which lets use_theme
// compare it with the sheet in force and skip setting it again. The selectors are tied to widgets
// only by strings: renaming an object or a dynamic property in a widget makes its rule stop
// matching without any message. Flags are compared as text, so a bool property that is true
// matches "true".
QString app_style_sheet(const Theme& theme)
{
    // These colours are written into the text as they are now, while palette(...) entries follow
    // the widget's palette. Some meet in the same colour: theme_palette sets Base from surface, so
    // {surface} and palette(base) agree only while the sheet and the application palette come from
    // the same theme. That is why a theme switch needs both.
    const Palette& p = theme.palette;
    // Only the radii named through {radius_...} follow the theme. Those written as plain numbers
    // belong to parts whose size is also fixed in the rule, such as the history's scroll bar
    // handle: 10px wide with a 5px radius, so its ends are half circles. Change such a size and
    // its radius together.
    const Shapes& r = theme.shapes;
    // {sm} is a spacing step and {radius_sm} a corner radius. Both come out as 8px with the
    // SPACING and SHAPES constants, yet they are not interchangeable. The progress bar takes {sm}
    // for its height and its corners alike, so both move with the spacing scale.
    const Spacing& s = theme.spacing;
    // Sizes are used as pixels here, through px, while weights go in as bare numbers because CSS
    // font weights have no unit.
    const Typography& t = theme.typography;
    // Unlike the other values this is a run of whole declarations, for the body constants
    // "font-size: 16px; font-weight: 400;". A template therefore writes {body} where a declaration
    // would stand, with no property name before it and no semicolon after it.
    const QString body = font_css(t.body);
    // Order matters: between rules of equal specificity the later one wins. A primary button that
    // is both recording and disabled takes the disabled background, a chosen chip that is missing
    // the greyed one, and a latest card that is selected the selected look. Keep such pairs in
    // this order when adding or moving rules. Some plain numbers also depend on each other: the
    // play bar's handle reaches 5px beyond the 4px groove on both sides, 14px in all, and its 12px
    // width plus two 1px borders is 14px too, so the 7px radius makes it a circle.
    const QStringList rules = {
        // The window and its scrolling column.
        QStringLiteral("QWidget#RecorderRoot { background-color: palette(window); }"),
        QStringLiteral("QScrollArea#scroll_area, QScrollArea#scroll_area > QWidget#qt_scrollarea_viewport "
                       "{ background: transparent; border: none; }"),
        // The window's scroll bar as the window's background always drew it.
        QStringLiteral("QWidget#RecorderRoot QScrollBar { background-color: palette(window); }"),

        // Labels by the part their text plays.
        QStringLiteral("QLabel[textRole=\"muted\"] { color: {muted}; }"),
        QStringLiteral("QLabel[textRole=\"danger\"] { color: {danger}; }"),
        QStringLiteral("QLabel#subtitle_label { letter-spacing: 0.25px; }"),

        // Push buttons: the variant picks the colours, the object name the metrics.
        QStringLiteral("QPushButton[variant=\"primary\"] { background-color: {success}; color: {surface}; border: none; "
                       "border-radius: {radius_md}; padding: {md} {xl}; font-size: {record_size}; "
                       "font-weight: {record_weight}; }"),
        QStringLiteral("QPushButton[variant=\"primary\"][state=\"recording\"] { background-color: {accent}; }"),
        QStringLiteral("QPushButton[variant=\"primary\"]:disabled { background-color: palette(alternate-base); "
                       "color: {muted}; }"),
        QStringLiteral("QPushButton[variant=\"secondary\"] { background-color: palette(alternate-base); "
                       "color: palette(text); border: 1px solid palette(mid); border-radius: {radius_md}; "
                       "padding: {sm} {lg}; {body} }"),
        // The transcript's play bar: the part heard filled, the rest a groove that shows on both themes.
        QStringLiteral("QSlider#play_position::groove:horizontal { height: 4px; background: palette(mid); "
                       "border-radius: 2px; }"),
        QStringLiteral("QSlider#play_position::sub-page:horizontal { background: {success}; border-radius: 2px; }"),
        QStringLiteral("QSlider#play_position::handle:horizontal { background: palette(base); "
                       "border: 1px solid {success}; width: 12px; margin: -5px 0; border-radius: 7px; }"),
        // A button or a field that cannot be used now says so.
        QStringLiteral("QPushButton[variant=\"secondary\"]:disabled, QComboBox:disabled { color: {muted}; }"),
        QStringLiteral("QPushButton[variant=\"icon\"] { background-color: palette(alternate-base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: 21px; {body} }"),
        QStringLiteral("QPushButton[variant=\"icon\"]:disabled { color: {muted}; }"),
        QStringLiteral("QPushButton[variant=\"step\"] { background-color: palette(base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_md}; padding: {xs} {sm}; "
                       "font-size: {subtitle_size}; }"),
        QStringLiteral("QPushButton[variant=\"danger\"], QPushButton[variant=\"warning\"] { color: #f3e6cf; "
                       "border: none; border-radius: {radius_md}; padding: {sm} {lg}; font-weight: {body_weight}; }"),
        QStringLiteral("QPushButton[variant=\"danger\"] { background-color: #d32f2f; }"),
        QStringLiteral("QPushButton[variant=\"warning\"] { background-color: #e38b2d; }"),
        QStringLiteral("QPushButton[variant=\"download\"] { background-color: palette(base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_sm}; padding: 4px 8px; "
                       "font-size: {caption_size}; }"),
        QStringLiteral("QPushButton[variant=\"download\"]:hover { border-color: {primary}; }"),
        QStringLiteral("QPushButton[variant=\"tab\"] { background-color: palette(alternate-base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_md}; padding: {sm} {lg}; {body} }"),
        QStringLiteral("QPushButton[variant=\"tab\"][current=\"true\"] { background-color: {success}; "
                       "color: {surface}; border: none; }"),
        QStringLiteral("QPushButton#toggle_button { padding: {xs} {md}; font-size: {caption_size}; font-weight: normal; }"),

        // Cards.
        QStringLiteral("QFrame[role=\"card\"] { background-color: palette(base); border: 1px solid palette(mid); "
                       "border-radius: {radius_lg}; }"),
        QStringLiteral("QFrame#history_panel { background-color: palette(base); border: none; "
                       "border-radius: {radius_lg}; }"),

        // Under the record button.
        QStringLiteral("QProgressBar#progress_bar { background-color: palette(base); border: 1px solid palette(mid); "
                       "border-radius: {sm}; height: {sm}; padding: 0px; }"),
        QStringLiteral("QProgressBar#progress_bar::chunk { background-color: {success}; border-radius: {sm}; }"),

        // The live card's text.
        QStringLiteral("QLabel#live_text { color: {muted}; font-size: {caption_size}; font-weight: {caption_weight}; }"),
        QStringLiteral("QLabel#live_text[look=\"text\"] { color: palette(text); {body} }"),
        QStringLiteral("QLabel#live_text[look=\"error\"] { color: {danger}; }"),

        // Fields.
        QStringLiteral("QComboBox, QKeySequenceEdit QLineEdit { background-color: palette(base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_sm}; padding: {xs} {sm}; "
                       "font-size: {caption_size}; }"),
        QStringLiteral("QComboBox { padding-right: {arrow}; }"),
        QStringLiteral("QComboBox:focus, QKeySequenceEdit QLineEdit:focus { border-color: palette(highlight); }"),
        QStringLiteral("QComboBox::drop-down { border: none; width: {arrow}; }"),
        QStringLiteral("QComboBox::down-arrow { image: none; }"),
        QStringLiteral("QComboBox QAbstractItemView { background-color: palette(base); color: palette(text); "
                       "selection-background-color: palette(highlight); selection-color: palette(base); }"),
        // A choice that cannot be made, greyed: the colour above would draw it as one that can.
        QStringLiteral("QComboBox::item:disabled { color: {muted}; }"),
        QStringLiteral("QSpinBox#auto_stop_seconds { background-color: palette(base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_md}; padding: {xs} {sm}; "
                       "font-size: {subtitle_size}; }"),

        // The model chips: the chosen one in the success colour, a missing one greyed.
        QStringLiteral("QFrame[role=\"chip\"] { background-color: palette(base); border: 1px solid palette(mid); "
                       "border-radius: {radius_md}; }"),
        QStringLiteral("QFrame[role=\"chip\"][active=\"true\"] { background-color: {success}; }"),
        QStringLiteral("QFrame[role=\"chip\"][available=\"false\"] { background-color: palette(alternate-base); }"),
        QStringLiteral("QLabel#chip_label { color: palette(text); {body} }"),
        QStringLiteral("QLabel#chip_description { color: {muted}; font-size: {caption_size}; }"),
        QStringLiteral("QLabel#chip_spinner { color: palette(text); font-size: {caption_size}; }"),
        QStringLiteral("QFrame[active=\"true\"] QLabel#chip_label, QFrame[active=\"true\"] QLabel#chip_description, "
                       "QFrame[active=\"true\"] QLabel#chip_spinner { color: {surface}; }"),
        // After the chosen one's: a chosen model that is missing has no success colour behind it.
        QStringLiteral("QFrame[available=\"false\"] QLabel#chip_label, "
                       "QFrame[available=\"false\"] QLabel#chip_description { color: {muted}; }"),
        // The labels keep the room a border would take, as the chip's text always had.
        QStringLiteral("QFrame[role=\"chip\"] QLabel { border: 1px solid transparent; }"),

        // A model's download.
        QStringLiteral("QLabel#download_status { color: {muted}; font-size: {caption_size}; }"),
        QStringLiteral("QLabel#download_status[failed=\"true\"] { color: {danger}; }"),

        // The history.
        QStringLiteral("QFrame#selection_bar { background-color: palette(alternate-base); border: 1px solid palette(mid); "
                       "border-radius: {radius_md}; }"),
        QStringLiteral("QLabel#selection_summary { font-size: {caption_size}; }"),
        // The list scrolls on the panel's own surface.
        QStringLiteral("QFrame#history_panel QScrollArea, QFrame#history_panel QScrollArea > QWidget, "
                       "QWidget#list_widget { background-color: {surface}; border: none; }"),
        QStringLiteral("QLabel#history_match_count { color: {muted}; font-size: {caption_size}; }"),
        QStringLiteral("QLineEdit#history_search { background-color: palette(alternate-base); color: palette(text); "
                       "border: 1px solid palette(mid); border-radius: {radius_sm}; padding: {xs} {sm}; "
                       "font-size: {caption_size}; }"),
        QStringLiteral("QLineEdit#history_search:focus { border-color: palette(highlight); }"),
        // A slim bar instead of Qt's bare boxes.
        QStringLiteral("QFrame#history_panel QScrollBar:vertical { background: transparent; width: 10px; margin: 0; "
                       "border: none; }"),
        QStringLiteral("QFrame#history_panel QScrollBar::handle:vertical { background: palette(mid); "
                       "border-radius: 5px; min-height: 24px; }"),
        QStringLiteral("QFrame#history_panel QScrollBar::add-line:vertical, "
                       "QFrame#history_panel QScrollBar::sub-line:vertical { height: 0; border: none; }"),
        QStringLiteral("QFrame#history_panel QScrollBar::add-page:vertical, "
                       "QFrame#history_panel QScrollBar::sub-page:vertical { background: none; }"),
        QStringLiteral("QFrame#history_card { background-color: palette(base); border: 1px solid palette(mid); "
                       "border-radius: {radius_md}; }"),
        QStringLiteral("QFrame#history_card[latest=\"true\"] { background-color: palette(alternate-base); }"),
        QStringLiteral("QFrame#history_card[selected=\"true\"] { background-color: {selected}; "
                       "border: 2px solid {success}; }"),
        QStringLiteral("QFrame#history_card QLabel, QFrame#selection_bar QLabel { border: 1px solid transparent; }"),
        QStringLiteral("QFrame#history_card[selected=\"true\"] QLabel { border-width: 2px; }"),
        QStringLiteral("QLabel#text_label { {body} }"),
        QStringLiteral("QLabel#meta_label { color: {muted}; font-size: {caption_size}; }"),
        QStringLiteral("QWidget#highlight_overlay { background-color: {highlight}; border-radius: {radius_md}; }"),

        // The tray's menu, as Qt draws it.
        QStringLiteral("QMenu#tray_menu { background-color: palette(base); color: palette(text); "
                       "border: 1px solid palette(mid); padding: {xs}; }"),
        QStringLiteral("QMenu#tray_menu::item { padding: {xs} {md}; border-radius: {radius_sm}; }"),
        QStringLiteral("QMenu#tray_menu::item:selected { background-color: {chip_active}; color: {chip_active_text}; }"),
        QStringLiteral("QMenu#tray_menu::separator { height: 1px; background: palette(mid); margin: {xs} 0; }"),
    };
    // Joining first lets one fill serve the whole sheet, and keeps the rules in list order. A new
    // placeholder in a template needs a pair here. Some values are derived: with the TYPOGRAPHY
    // constants record_size is 18 + 2, so "20px", at the subtitle's weight of 600. The selected
    // card's tint has alpha 0x22, 34 of 255, and the highlight overlay's 0x4d, 77 of 255 or about
    // 30%, so what lies behind shows through. The arrow width equals ChoiceBox::ARROW_AREA but is
    // not linked to it; change the two together.
    return fill(rules.join(QLatin1Char('\n')),
                {
                    {"muted", p.text_muted},
                    {"danger", p.danger},
                    {"success", p.success},
                    {"surface", p.surface},
                    {"accent", p.accent},
                    {"primary", p.primary},
                    {"chip_active", p.chip_active_background},
                    {"chip_active_text", p.chip_active_text},
                    {"selected", tint(p.success, 0x22)},
                    {"highlight", tint(p.accent, 0x4d)},
                    {"radius_sm", px(r.radius_sm)},
                    {"radius_md", px(r.radius_md)},
                    {"radius_lg", px(r.radius_lg)},
                    {"xs", px(s.xs)},
                    {"sm", px(s.sm)},
                    {"md", px(s.md)},
                    {"lg", px(s.lg)},
                    {"xl", px(s.xl)},
                    {"arrow", px(20)},
                    {"body", body},
                    {"body_weight", QString::number(t.body.weight)},
                    {"caption_size", px(t.caption.size)},
                    {"caption_weight", QString::number(t.caption.weight)},
                    {"subtitle_size", px(t.subtitle.size)},
                    {"record_size", px(t.subtitle.size + 2)},
                    {"record_weight", QString::number(t.subtitle.weight)},
                });
}

}  // namespace ambrel
