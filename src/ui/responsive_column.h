#pragma once

#include <QWidget>
#include <vector>

class QVBoxLayout;

namespace ambrel {

struct Theme;

// The window's scrolling column: its sections stack from the top and take the
// window's width less the gutters, each no narrower than its own minimum.
class ResponsiveColumn : public QWidget {
    Q_OBJECT
public:
    explicit ResponsiveColumn(const Theme& theme, QWidget* parent = nullptr);

    void add_section(QWidget* section, int min_width = 320, int stretch = 0);
    void add_spacing(int height);
    // At least `height`, more when the column is taller than its sections.
    void add_growing_space(int height);
    // Sizes the sections for a window `window_width` wide; returns the width available.
    int fit(int window_width);

private:
    struct Section {
        QWidget* widget;
        int min_width;
    };

    QVBoxLayout* layout_;
    std::vector<Section> sections_;
};

}  // namespace ambrel
