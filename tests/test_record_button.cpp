/*
 * Checks a button that reports a long press and can show a fill growing across it while a cancel
 * is held. Each test builds a fresh Fixture, which shows the button and finds its timer, fill and
 * animation by object name. The long press is tested in real time, while the fill is tested by
 * setting the animation's time directly, so its geometry, style sheet and signals can be compared
 * exactly without waiting.
 */
#include "ui/components/record_button.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QVariantAnimation>
#include <QtTest>

using namespace ambrel;

namespace {

// The object names are a contract with the button: renaming one there leaves a null pointer here.
// Only initial_state() checks for that; the other tests use the pointers directly.
struct Fixture {
    Fixture() : button("Tap to transcribe")
    {
        // The expected numbers rest on this size: half the width is 150, and half the height gives
        // the corner radius of 30.
        button.resize(300, 60);
        // The fill is a child of the button, so isVisible() could not be true for it while the
        // button is not shown.
        button.show();
        timer = button.findChild<QTimer*>(QStringLiteral("long_press_timer"));
        fill = button.findChild<QWidget*>(QStringLiteral("cancel_fill"));
        animation = button.findChild<QVariantAnimation*>(QStringLiteral("cancel_fill_animation"));
    }
    // Moves the animation at once, its signals arriving before the call returns. Reaching the full
    // duration ends it. A started animation stays at this time as long as no events are processed.
    void at(int ms) { animation->setCurrentTime(ms); }
    // The button's style sheet is compared as text, so a change of its colour or spacing has to be
    // repeated here.
    QString fill_sheet(int radius) const
    {
        return QStringLiteral("background-color: rgba(211, 47, 47, 0.35); border-radius: %1px;").arg(radius);
    }

    RecordButton button;
    // The three pointers are not owned: these are children of the button and go with it.
    QTimer* timer = nullptr;
    QWidget* fill = nullptr;
    QVariantAnimation* animation = nullptr;
};

}  // namespace

class RecordButtonTest : public QObject {
    Q_OBJECT
private slots:
    void initial_state()
    {
        Fixture f;
        QVERIFY(f.timer && f.fill && f.animation);
        QCOMPARE(f.timer->interval(), 600);
        QVERIFY(f.timer->isSingleShot());
        QVERIFY(f.fill->isHidden());
        // The fill lies over the button and would otherwise take the mouse events meant for it.
        QVERIFY(f.fill->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(f.animation->easingCurve().type(), QEasingCurve::InOutCubic);
    }

    void long_press_fires_once_after_the_hold_duration()
    {
        Fixture f;
        QSignalSpy long_press(&f.button, &RecordButton::long_press_triggered);
        QSignalSpy clicked(&f.button, &QPushButton::clicked);
        QElapsedTimer clock;
        // Started before the press, so the time measured covers the whole hold.
        clock.start();
        QTest::mousePress(&f.button, Qt::LeftButton);
        QVERIFY(long_press.wait(2000));
        QVERIFY2(clock.elapsed() >= 600, qPrintable(QString::number(clock.elapsed())));
        // Gives a second, unwanted signal time to arrive.
        QTest::qWait(100);
        QCOMPARE(long_press.count(), 1);
        // Nothing suppresses the click after a long press.
        QTest::mouseRelease(&f.button, Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
    }

    void release_before_the_hold_duration_fires_nothing()
    {
        Fixture f;
        QSignalSpy long_press(&f.button, &RecordButton::long_press_triggered);
        QTest::mousePress(&f.button, Qt::LeftButton);
        QVERIFY(f.timer->isActive());
        QTest::mouseRelease(&f.button, Qt::LeftButton);
        QVERIFY(!f.timer->isActive());
        // Longer than the 600 ms hold, so a timer left running would have fired by now.
        QTest::qWait(700);
        QCOMPARE(long_press.count(), 0);
    }

    void press_that_starts_no_timer_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<Qt::MouseButton>("mouse_button");
        QTest::newRow("disabled") << false << Qt::LeftButton;
        QTest::newRow("right button") << true << Qt::RightButton;
    }

    void press_that_starts_no_timer()
    {
        QFETCH(bool, enabled);
        QFETCH(Qt::MouseButton, mouse_button);
        Fixture f;
        f.button.setEnabled(enabled);
        // The event is built by hand and sent straight to the button, so the disabled button
        // receives it as well and has to ignore it.
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), f.button.mapToGlobal(QPointF(10, 10)),
                          mouse_button, mouse_button, Qt::NoModifier);
        QCoreApplication::sendEvent(&f.button, &press);
        QVERIFY(!f.timer->isActive());
    }

    void keyboard_gives_ordinary_signals_only()
    {
        Fixture f;
        QSignalSpy pressed(&f.button, &QPushButton::pressed);
        QSignalSpy released(&f.button, &QPushButton::released);
        QSignalSpy clicked(&f.button, &QPushButton::clicked);
        f.button.setFocus();
        // The fill is started first, so that the key release below has something it could wrongly
        // cancel.
        f.button.start_cancel_hold(2000);
        QTest::keyPress(&f.button, Qt::Key_Space);
        QCOMPARE(pressed.count(), 1);
        QVERIFY(!f.timer->isActive());
        QTest::keyRelease(&f.button, Qt::Key_Space);
        QCOMPARE(released.count(), 1);
        QCOMPARE(clicked.count(), 1);
        // A keyboard release does not cancel the fill by itself.
        QVERIFY(f.fill->isVisible());
        QCOMPARE(f.animation->state(), QAbstractAnimation::Running);
    }

    void fill_grows_from_the_left_and_reports_completion()
    {
        Fixture f;
        QSignalSpy finished(&f.button, &RecordButton::cancel_hold_finished);
        f.button.start_cancel_hold(1200);
        QCOMPARE(f.animation->duration(), 1200);
        QVERIFY(f.fill->isVisible());
        f.at(600);  // InOutCubic is at one half halfway
        // Half of the 300 pixels, at the full height of 60.
        QCOMPARE(f.fill->geometry(), QRect(0, 0, 150, 60));
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(30));
        f.at(1200);
        QCOMPARE(finished.count(), 1);
        QVERIFY(f.fill->isHidden());

        // The next fill starts empty.
        f.button.start_cancel_hold(2000);
        // The finished fill kept its last width, so the start has to set it back.
        QCOMPARE(f.fill->width(), 0);
    }

    void cancelling_the_fill_data()
    {
        QTest::addColumn<bool>("by_release");
        QTest::newRow("left release") << true;
        QTest::newRow("cancel_cancel_hold") << false;
    }

    void cancelling_the_fill()
    {
        QFETCH(bool, by_release);
        Fixture f;
        QSignalSpy finished(&f.button, &RecordButton::cancel_hold_finished);
        // The button must be down for the release below to count as the end of a hold.
        QTest::mousePress(&f.button, Qt::LeftButton);
        f.button.start_cancel_hold(2000);
        // Three quarters of the time puts the curve at 1 - 4 * 0.25^3 = 0.9375, about 281 of 300
        // pixels: well on its way but not finished.
        f.at(1500);
        QVERIFY(f.fill->width() > 0);
        if (by_release)
            QTest::mouseRelease(&f.button, Qt::LeftButton);
        else
            f.button.cancel_cancel_hold();
        QVERIFY(f.fill->isHidden());
        QCOMPARE(f.fill->width(), 0);
        QCOMPARE(f.animation->state(), QAbstractAnimation::Stopped);
        // Lets pending events run, in case a completion was still on its way.
        QTest::qWait(50);
        QCOMPARE(finished.count(), 0);
    }

    void cancel_without_a_fill_changes_nothing()
    {
        Fixture f;
        f.button.start_cancel_hold(1000);
        f.at(500);
        // The fill has run to its end here, so there is nothing left to cancel. A cancel that
        // reset the width regardless would change the geometry compared below.
        f.at(1000);
        const QRect last = f.fill->geometry();
        f.button.cancel_cancel_hold();
        QCOMPARE(f.fill->geometry(), last);
        QVERIFY(f.fill->isHidden());
    }

    void restart_during_a_fill()
    {
        Fixture f;
        QSignalSpy finished(&f.button, &RecordButton::cancel_hold_finished);
        f.button.start_cancel_hold(2000);
        f.at(1500);
        // Starting again replaces the running fill without a cancel in between; the abandoned one
        // must not report completion.
        f.button.start_cancel_hold(1200);
        QCOMPARE(f.animation->duration(), 1200);
        QCOMPARE(f.animation->currentTime(), 0);
        QCOMPARE(f.fill->width(), 0);
        QCOMPARE(finished.count(), 0);
    }

    void resize_keeps_the_fraction()
    {
        Fixture f;
        f.button.start_cancel_hold(1000);
        f.at(500);
        f.button.resize(400, 80);
        // The fraction of one half is kept, not the 150 pixels: 400 / 2 = 200. The radius follows
        // the new height, 80 / 2 = 40.
        QCOMPARE(f.fill->geometry(), QRect(0, 0, 200, 80));
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(40));
    }

    void corner_radius()
    {
        Fixture f;
        f.button.start_cancel_hold(1000);
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(30));
        // A radius set by hand takes effect on the running fill at once and then outlasts a change
        // of height.
        f.button.set_corner_radius(16);
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(16));
        f.button.resize(300, 100);
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(16));
        // Without a value the radius is again half the height, now 100 / 2 = 50.
        f.button.set_corner_radius(std::nullopt);
        QCOMPARE(f.fill->styleSheet(), f.fill_sheet(50));
    }
};

// Widgets need a full QApplication, which this main function creates.
QTEST_MAIN(RecordButtonTest)
#include "test_record_button.moc"
