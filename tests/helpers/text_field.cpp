// A window with one multi-line text field that takes the keyboard focus on its X
// display, for the typing tests. It prints "ready" once the field has the focus; F12
// prints the field's text (UTF-8, base64) and F11 empties it. The keys come through
// the same X connection as the typed text, so F12 shows everything typed before it.
#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTimer>
#include <cstdio>

namespace {

class FieldKeys : public QObject {
public:
    explicit FieldKeys(QPlainTextEdit* field) : field_(field) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return QObject::eventFilter(watched, event);
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_F12) {
            std::printf("%s\n", field_->toPlainText().toUtf8().toBase64().constData());
            std::fflush(stdout);
            return true;
        }
        if (key == Qt::Key_F11) {
            field_->clear();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPlainTextEdit* field_;
};

}  // namespace

int main(int argc, char** argv)
{
    // A real X window, whatever the test suite's platform; no input method between
    // the keys and the field.
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("QT_IM_MODULE");
    QApplication app(argc, argv);
    QPlainTextEdit field;
    FieldKeys keys(&field);
    app.installEventFilter(&keys);
    field.setGeometry(0, 0, 800, 600);
    field.show();
    field.activateWindow();
    field.setFocus();

    QTimer focus_check;
    QObject::connect(&focus_check, &QTimer::timeout, [&] {
        if (field.isActiveWindow() && QApplication::focusWidget() == &field) {
            focus_check.stop();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    focus_check.start(20);
    return app.exec();
}
