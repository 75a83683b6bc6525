#pragma once

#include <QWidget>

class QVariantAnimation;

namespace ambrel {

// Shows or hides one content widget by animating its height. While animating, the
// content's minimum and maximum height are pinned to the animation value; at rest
// an expanded content follows its own size hint and a collapsed one is hidden.
class AnimatedSection : public QWidget {
    Q_OBJECT
public:
    AnimatedSection(QWidget* content, bool expanded = true, int duration = 160, QWidget* parent = nullptr);

    // The requested state, also while the animation towards it still runs.
    bool is_expanded() const { return expanded_; }
    void toggle();
    void set_expanded(bool expanded);

    QWidget* content() const { return content_; }

private:
    void _apply_value(const QVariant& value);
    void _finish();

    QWidget* content_;
    bool expanded_;
    int target_height_;
    QVariantAnimation* animation_;
};

}  // namespace ambrel
