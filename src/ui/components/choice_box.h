#pragma once

#include <QColor>
#include <QComboBox>

namespace ambrel {

// A combo box whose style sheet themes it whole: a styled drop-down loses the
// platform's arrow, so this one draws its own in the palette's text colour.
class ChoiceBox : public QComboBox {
    Q_OBJECT
public:
    static constexpr int ARROW_AREA = 20;

    explicit ChoiceBox(QWidget* parent = nullptr) : QComboBox(parent) {}


protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace ambrel
