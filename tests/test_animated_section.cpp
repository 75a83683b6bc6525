/*
 * Builds an AnimatedSection around content of a known preferred height in a shown window, then
 * checks the height limits, visibility and animation values at chosen moments. Most tests set the
 * animation's current time by hand, so they don't depend on how fast the machine is; the last one
 * lets the timer run. Where a real height is compared after a finished expansion, pending events
 * are processed first so that the layout has applied it.
 */
#include "ui/components/animated_section.h"

#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QtTest>

using namespace ambrel;

namespace {

// Content whose preferred height the test sets.
class HintWidget : public QWidget {
public:
    explicit HintWidget(int hint_height) : hint_height_(hint_height) {}
    QSize sizeHint() const override { return {100, hint_height_}; }
    int hint_height_;
};

constexpr int DURATION = 160;

struct Fixture {
    // Members are initialised in the order they are declared, so the window and the content exist
    // before the section that takes both.
    explicit Fixture(bool expanded, int hint = 200)
        : window(new QWidget), content(new HintWidget(hint)), section(new AnimatedSection(content, expanded, DURATION, window.get()))
    {
        auto* layout = new QVBoxLayout(window.get());
        layout->addWidget(section);
        // The stretch takes up the rest of the 600 pixels, so the section gets its preferred
        // height and isn't pulled to fill the window.
        layout->addStretch(1);
        window->resize(300, 600);
        window->show();
        // Found by object name; if the name changes this stays null, and the later calls through
        // `animation` would crash. `construction` checks the pointer.
        animation = section->findChild<QVariantAnimation*>(QStringLiteral("section_animation"));
    }
    // Drives the animation to `ms` without waiting on its timer.
    void at(int ms) { animation->setCurrentTime(ms); }
    void finish() { animation->setCurrentTime(animation->duration()); }
    // Equal minimum and maximum heights leave the layout no choice, which is how the section
    // imposes each animated height.
    bool pinned_to(int h) const { return content->minimumHeight() == h && content->maximumHeight() == h; }

    std::unique_ptr<QWidget> window;
    HintWidget* content;
    AnimatedSection* section;
    QVariantAnimation* animation = nullptr;
};

}  // namespace

class AnimatedSectionTest : public QObject {
    Q_OBJECT
private slots:
    void construction()
    {
        Fixture collapsed(false);
        QVERIFY(collapsed.animation);
        QCOMPARE(collapsed.animation->duration(), DURATION);
        QCOMPARE(collapsed.animation->easingCurve().type(), QEasingCurve::InOutCubic);
        QVERIFY(!collapsed.section->is_expanded());
        QVERIFY(collapsed.content->isHidden());
        QVERIFY(collapsed.pinned_to(0));
        QCOMPARE(collapsed.animation->state(), QAbstractAnimation::Stopped);

        // A section built expanded leaves the content's own limits alone.
        auto* content = new HintWidget(50);
        content->setMaximumHeight(300);
        content->setMinimumHeight(20);
        AnimatedSection expanded(content);
        QVERIFY(expanded.is_expanded());
        QCOMPARE(content->maximumHeight(), 300);
        QCOMPARE(content->minimumHeight(), 20);
        QVERIFY(!content->isHidden());
    }

    void expand_then_collapse()
    {
        Fixture f(false);
        f.section->set_expanded(true);
        QVERIFY(f.section->is_expanded());
        QVERIFY(f.content->isVisible());
        QCOMPARE(f.animation->startValue().toInt(), 0);
        QCOMPARE(f.animation->endValue().toInt(), 200);

        f.at(DURATION / 2);
        const int mid = f.content->maximumHeight();
        // At 80 of 160 ms the curve is at its middle, so about 100 of 200 pixels; the check asks
        // just for a value strictly between the ends.
        QVERIFY(mid > 0 && mid < 200);
        QVERIFY(f.pinned_to(mid));

        f.finish();
        QCOMPARE(f.animation->state(), QAbstractAnimation::Stopped);
        QCOMPARE(f.content->minimumHeight(), 0);
        // A finished expansion lifts the limits, so the content can follow later changes of its
        // preferred height.
        QCOMPARE(f.content->maximumHeight(), QWIDGETSIZE_MAX);
        QVERIFY(f.content->isVisible());

        QCoreApplication::processEvents();  // let the layout give the content its height
        // With the limits lifted, the maximum height no longer tells the size on screen, so the
        // collapse has to start from the real height.
        const int shown = f.content->height();
        QVERIFY(shown > 0);
        f.section->toggle();
        QVERIFY(!f.section->is_expanded());
        QCOMPARE(f.animation->startValue().toInt(), shown);
        QCOMPARE(f.animation->endValue().toInt(), 0);
        QVERIFY(f.content->isVisible());  // hidden only when the collapse ends
        f.finish();
        QVERIFY(f.content->isHidden());
        QVERIFY(f.pinned_to(0));
    }

    void reversal_starts_from_the_present_height()
    {
        Fixture f(false);
        f.section->set_expanded(true);
        f.finish();
        QCoreApplication::processEvents();

        f.section->set_expanded(false);
        f.at(DURATION / 2);
        // Read without processing events: narrowing a widget's height limits resizes it at once.
        const int present = f.content->height();
        QVERIFY(present > 0 && present < 200);

        f.section->set_expanded(true);
        QCOMPARE(f.animation->state(), QAbstractAnimation::Running);
        QCOMPARE(f.animation->startValue().toInt(), present);
        QCOMPARE(f.animation->endValue().toInt(), 200);
        // A reversal starts a new run of the full 160 ms, not one shortened to the distance left.
        QCOMPARE(f.animation->currentTime(), 0);
        QCOMPARE(f.animation->duration(), DURATION);
        QVERIFY(f.content->isVisible());  // the stopped collapse did not run its finish step
        QVERIFY(f.pinned_to(present));
    }

    void requesting_the_requested_state_restarts_nothing()
    {
        Fixture f(false);
        f.section->set_expanded(true);
        f.at(60);
        const int height = f.content->maximumHeight();
        f.section->set_expanded(true);
        // A restart would have put the time back to 0 and the start value to the present height.
        QCOMPARE(f.animation->currentTime(), 60);
        QCOMPARE(f.animation->startValue().toInt(), 0);
        QVERIFY(f.pinned_to(height));

        Fixture rest(true);
        rest.section->set_expanded(true);
        QCOMPARE(rest.animation->state(), QAbstractAnimation::Stopped);
    }

    void empty_content_expands_to_one_pixel_then_is_released()
    {
        Fixture f(false, 0);
        f.section->set_expanded(true);
        // A preferred height of 0 still gives an end value of 1.
        QCOMPARE(f.animation->endValue().toInt(), 1);
        f.finish();
        QCOMPARE(f.content->maximumHeight(), QWIDGETSIZE_MAX);
    }

    void growing_content_stops_at_the_height_taken_at_the_start()
    {
        Fixture f(false, 100);
        f.section->set_expanded(true);
        f.content->hint_height_ = 400;
        f.content->updateGeometry();
        f.at(DURATION - 1);
        // At 159 of 160 ms the value is nearly the end value, so a target that had followed the
        // new hint of 400 would show here as far more than 100.
        QVERIFY(f.content->maximumHeight() <= 100);
        QCOMPARE(f.animation->endValue().toInt(), 100);
        f.finish();
        QCOMPARE(f.content->maximumHeight(), QWIDGETSIZE_MAX);
        QCoreApplication::processEvents();
        QCOMPARE(f.content->height(), 400);
    }

    void runs_to_the_end_on_its_own_timer()
    {
        Fixture f(false, 80);
        f.section->set_expanded(true);
        // Time isn't set by hand here, so this fails if the section doesn't really start its
        // animation.
        QTRY_COMPARE_WITH_TIMEOUT(f.animation->state(), QAbstractAnimation::Stopped, 2000);
        QCOMPARE(f.content->maximumHeight(), QWIDGETSIZE_MAX);
    }
};

QTEST_MAIN(AnimatedSectionTest)
#include "test_animated_section.moc"
