#pragma once

#include <QString>

namespace ambrel {

// How one push button looks. Every button dims a little while pressed; the disabled
// and hover rules are added only when their colours are given.
struct ButtonLook {
    QString background{};
    QString text{};
    QString border{};  // the 1px border's colour; empty: no border
    int radius = 0;
    int padding_vertical = -1;  // negative: no padding rule
    int padding_horizontal = 0;
    QString font{};  // CSS declarations, e.g. font_css(style)
    QString disabled_background{};
    QString disabled_text{};
    QString hover_border{};
};

// The style sheet of a QPushButton with that look.
QString button_sheet(const ButtonLook& look);

}  // namespace ambrel
