#pragma once

#include "theme/theme.h"
#include "view/model_option.h"

#include <QFrame>

class QLabel;

namespace ambrel {

class SpinnerLabel;

// A clickable card for one model choice: its label, its description and a
// spinner while the model loads. Takes keyboard focus; Space, Enter and Return
// choose it like a left click.
class ModelChip : public QFrame {
    Q_OBJECT
public:
    ModelChip(const ModelOption& option, const Theme& theme, QWidget* parent = nullptr);

    const ModelOption& option() const { return option_; }
    bool is_active() const { return active_; }
    bool is_available() const { return available_; }
    bool is_loading() const { return loading_; }

    void set_active(bool active);
    void set_available(bool available);
    void set_loading(bool loading);

signals:
    // The option's model file name; also when the chip is already active.
    void clicked(const QString& name);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool _accepts_clicks() const { return available_ && !loading_; }

    ModelOption option_;
    int radius_;
    bool active_ = false;
    bool available_ = true;
    bool loading_ = false;
    QLabel* label_;
    QLabel* description_;
    SpinnerLabel* spinner_;
};

}  // namespace ambrel
