#pragma once

#include "theme/theme.h"

#include <QWidget>

class QLabel;

namespace ambrel {

// The application's name and its one-line description, centred.
class HeroHeader : public QWidget {
    Q_OBJECT
public:
    explicit HeroHeader(const Theme& theme, QWidget* parent = nullptr);

    // Lets the description take up to its share of `available` before it wraps.
    void fit_width(int available);

private:
    QLabel* title_;
    QLabel* subtitle_;
};

}  // namespace ambrel
