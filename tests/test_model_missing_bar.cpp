/*
 * Puts the bar that reports a missing speech model through its download stages and looks at what
 * the user would see: which labels and buttons show, their texts, their order on the line and
 * their colours. A fixture builds and shows the bar and finds its parts by object name. The tests
 * then drive it through update_state alone and read the widgets back, or click the buttons and
 * count the signals.
 */
#include "theme/themes.h"
#include "ui/components/app_theme.h"
#include "ui/components/model_download_control.h"
#include "ui/components/model_missing_bar.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

using namespace ambrel;
using Stage = ModelDownloadView::Stage;

namespace {

// Sizes are shown in units of 1024 x 1024 bytes, so 31 * kMb reads as exactly "31.0 MB".
constexpr qint64 kMb = 1024 * 1024;

// Looks the children up by object name, so renaming one in the bar leaves a null pointer here. The
// bar has to be shown first, because isVisible is false for any child of a hidden parent.
struct Fixture {
    explicit Fixture(const Theme& theme = LIGHT_THEME) : bar(QStringLiteral("Quicker"), theme)
    {
        bar.resize(640, 60);
        bar.show();
        text = bar.findChild<QLabel*>(QStringLiteral("model_missing_text"));
        download = bar.findChild<QPushButton*>(QStringLiteral("download_button"));
        cancel = bar.findChild<QPushButton*>(QStringLiteral("cancel_download_button"));
        status = bar.findChild<QLabel*>(QStringLiteral("download_status"));
    }

    // Owns the widgets the pointers below refer to, which are valid only as long as the fixture
    // lives.
    ModelMissingBar bar;
    QLabel* text = nullptr;
    QPushButton* download = nullptr;
    QPushButton* cancel = nullptr;
    QLabel* status = nullptr;
};

}  // namespace

// Lets the view travel through the test table, since addColumn and QFETCH need a type known to
// Qt's meta-object system. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(ModelDownloadView)

class ModelMissingBarTest : public QObject {
    Q_OBJECT
private slots:
    void states_data()
    {
        QTest::addColumn<bool>("missing");
        QTest::addColumn<ModelDownloadView>("view");
        QTest::addColumn<QString>("button");  // empty: hidden
        QTest::addColumn<QString>("status");  // empty: hidden
        QTest::addColumn<bool>("cancel");
        QTest::newRow("size unknown") << true << ModelDownloadView{} << "Download" << "" << false;
        // The values are the stage, the size offered, the bytes received, the total and the reason
        // for a failure, with -1 for a size or total not known.
        QTest::newRow("size known") << true << ModelDownloadView{Stage::Offer, 31 * kMb, 0, -1, {}}
                                    << "Download (31.0 MB)" << "" << false;
        // 13 of 31 is 41.9 percent and shows as 41: the share is cut off, not rounded.
        QTest::newRow("running") << true << ModelDownloadView{Stage::Running, 31 * kMb, 13 * kMb, 31 * kMb, {}} << ""
                                 << "41% (13.0 of 31.0 MB)" << true;
        // Without a total there is no share to work out, so only the received amount is shown.
        QTest::newRow("running, total unknown")
            << true << ModelDownloadView{Stage::Running, -1, 13 * kMb, -1, {}} << "" << "13.0 MB" << true;
        QTest::newRow("failed") << true
                                << ModelDownloadView{Stage::Failed, 31 * kMb, 13 * kMb, 31 * kMb, "Host not found"}
                                << "Download (31.0 MB)" << "Host not found" << false;
        // A model arrived while the download ran elsewhere.
        QTest::newRow("not missing") << false << ModelDownloadView{Stage::Running, -1, 0, -1, {}} << "" << "" << false;
    }
    void states()
    {
        QFETCH(bool, missing);
        QFETCH(ModelDownloadView, view);
        QFETCH(QString, button);
        QFETCH(QString, status);
        QFETCH(bool, cancel);
        Fixture f;
        // From another state, so that nothing is left over from the one before.
        f.bar.update_state(true, {Stage::Failed, 5 * kMb, 0, -1, "earlier"});
        f.bar.update_state(missing, view);
        QCOMPARE(f.bar.isVisible(), missing);
        // A hidden bar hides its children too, so their texts no longer matter to the user and are
        // not compared.
        if (!missing)
            return;
        QCOMPARE(f.text->text(), QString("No speech model yet"));
        QVERIFY(f.text->isVisible());
        QCOMPARE(f.download->isVisible(), !button.isEmpty());
        if (!button.isEmpty())
            QCOMPARE(f.download->text(), button);
        QCOMPARE(f.status->isVisible(), !status.isEmpty());
        // Compared even when the label is hidden, so the reason "earlier" must be cleared and not
        // merely put out of sight.
        QCOMPARE(f.status->text(), status);
        QCOMPARE(f.cancel->isVisible(), cancel);
    }

    // One line that reads in order: the text, the progress or reason, then the button.
    void reads_left_to_right_on_one_line_data()
    {
        QTest::addColumn<ModelDownloadView>("view");
        QTest::addColumn<QString>("button");
        QTest::newRow("running") << ModelDownloadView{Stage::Running, 31 * kMb, 13 * kMb, 31 * kMb, {}}
                                 << "cancel_download_button";
        QTest::newRow("failed") << ModelDownloadView{Stage::Failed, -1, 0, -1, "The server answered 503."}
                                << "download_button";
    }
    void reads_left_to_right_on_one_line()
    {
        QFETCH(ModelDownloadView, view);
        QFETCH(QString, button);
        Fixture f;
        f.bar.update_state(true, view);
        // Lets the pending layout work run; before that the widgets may still have the positions
        // of the previous state.
        QApplication::processEvents();
        auto* trailing = f.bar.findChild<QPushButton*>(button);
        // Maps to the bar's coordinates, so that widgets can be compared even if they sit in
        // different parents.
        const auto left = [&f](QWidget* w) { return w->mapTo(&f.bar, QPoint(0, 0)).x(); };
        const auto middle = [&f](QWidget* w) { return w->mapTo(&f.bar, w->rect().center()).y(); };
        QVERIFY(left(f.text) < left(f.status));
        QVERIFY(left(f.status) < left(trailing));
        // Centres are compared because a label and a button differ in height; two pixels leave
        // room for rounding.
        QVERIFY(qAbs(middle(f.text) - middle(trailing)) <= 2);
        QVERIFY(qAbs(middle(f.status) - middle(trailing)) <= 2);
        // A short text is not wrapped.
        QVERIFY(f.status->contentsRect().width() >= f.status->fontMetrics().horizontalAdvance(f.status->text()));
    }

    void buttons_emit_requests()
    {
        Fixture f;
        QSignalSpy requested(&f.bar, &ModelMissingBar::download_requested);
        QSignalSpy cancelled(&f.bar, &ModelMissingBar::cancel_requested);
        f.bar.update_state(true, {});
        f.download->click();
        // The cancel button belongs to the running stage, so the bar is moved there before the
        // click.
        f.bar.update_state(true, {Stage::Running, -1, 0, -1, {}});
        f.cancel->click();
        QCOMPARE(requested.size(), 1);
        QCOMPARE(cancelled.size(), 1);
        // Setting the state asks for nothing.
        f.bar.update_state(false, {});
        // Still the two signals from the clicks: neither the changes of state nor hiding the bar
        // added one.
        QCOMPARE(requested.size() + cancelled.size(), 2);
    }

    void follows_the_theme_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light to dark") << true;
        QTest::newRow("dark to light") << false;
    }
    void follows_the_theme()
    {
        QFETCH(bool, dark);
        // Starts from the opposite theme, so that colours left from the start cannot match the
        // expected ones.
        const Theme& from = get_theme(!dark);
        const Theme& to = get_theme(dark);
        Fixture f(from);
        // The failed stage shows the text, the download button and the reason at once, and it is
        // the one whose status takes the danger colour.
        f.bar.update_state(true, {Stage::Failed, -1, 0, -1, "Host not found"});
        use_theme(from);
        use_theme(to);
        // Style sheet colours reach a widget's palette when it is polished, so this is forced
        // before the palettes are read.
        for (QWidget* widget : {static_cast<QWidget*>(f.text), static_cast<QWidget*>(f.download),
                                static_cast<QWidget*>(f.status)})
            widget->ensurePolished();
        QCOMPARE(f.text->palette().color(QPalette::WindowText), QColor(to.palette.text));
        QCOMPARE(f.download->palette().color(QPalette::Button), QColor(to.palette.surface));
        QCOMPARE(f.download->palette().color(QPalette::ButtonText), QColor(to.palette.text));
        QCOMPARE(f.status->palette().color(QPalette::WindowText), QColor(to.palette.danger));
    }
};

// Widgets need a QApplication, which this main creates, unlike the guiless one.
QTEST_MAIN(ModelMissingBarTest)
#include "test_model_missing_bar.moc"
