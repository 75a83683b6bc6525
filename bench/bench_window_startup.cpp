// Time from process start to the main window's first paint, and resident memory
// once the window is idle with no model loaded. Each run is a fresh process (this
// program started again with --child), on the stand-in speech libraries in a
// throwaway home. Targets: first paint under 400 ms, idle memory under 120 MB.

#include "context/application_context.h"
#include "support/standin_script.h"
#include "controllers/application_core.h"
#include "ui/main_window.h"
#include "ui/qt_window_dialogs.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace ambrel;

namespace {

constexpr int kRuns = 7;
constexpr int kIdleMs = 1000;

// CLOCK_MONOTONIC is one clock for every process on the machine.
qint64 monotonic_us()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long resident_kb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Notes the first paint of anything in the window.
class FirstPaint : public QObject {
public:
    explicit FirstPaint(QWidget* window) : window_(window) {}
    qint64 at_us = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!at_us && event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == window_)
                at_us = monotonic_us();
        }
        return false;
    }

private:
    QWidget* window_;
};

// One start, as the application starts; prints "<paint µs> <rss kB>".
int child(int argc, char** argv)
{
    QApplication app(argc, argv);
    ApplicationContext context;
    ApplicationCore core(&context, std::make_unique<QtWindowDialogs>());
    RecorderWindow window(&core);
    FirstPaint paint(&window);
    app.installEventFilter(&paint);
    window.resize(900, 900);
    window.show();
    QTimer::singleShot(kIdleMs, &app, [&] {
        std::printf("%lld %ld\n", static_cast<long long>(paint.at_us), resident_kb());
        app.exit(paint.at_us ? 0 : 1);
    });
    return app.exec();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && QByteArray(argv[1]) == "--child")
        return child(argc, argv);

    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    test::install_standin_set(home.filePath("libs"));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("XDG_CACHE_HOME", home.filePath("cache"));
    env.insert("AMBREL_WHISPER_LIB_DIR", home.filePath("libs"));
    if (!env.contains("QT_QPA_PLATFORM") && !env.contains("DISPLAY"))
        env.insert("QT_QPA_PLATFORM", "offscreen");

    std::vector<double> paint_ms;
    std::vector<double> rss_mb;
    for (int run = 0; run < kRuns; ++run) {
        QProcess process;
        process.setProcessEnvironment(env);
        const qint64 started = monotonic_us();
        process.start(QCoreApplication::applicationFilePath(), {"--child"});
        if (!process.waitForFinished(60000) || process.exitCode() != 0) {
            std::fprintf(stderr, "run %d failed: %s\n", run, process.readAllStandardError().constData());
            return 1;
        }
        const QList<QByteArray> figures = process.readAllStandardOutput().trimmed().split(' ');
        paint_ms.push_back((figures.value(0).toLongLong() - started) / 1000.0);
        rss_mb.push_back(figures.value(1).toLong() / 1024.0);
    }
    const auto report = [](const char* name, const std::vector<double>& values, double target, const char* unit) {
        const auto [low, high] = std::minmax_element(values.begin(), values.end());
        std::printf("%-28s min %7.1f  median %7.1f  max %7.1f %s  (target < %.0f %s)\n", name, *low, median(values),
                    *high, unit, target, unit);
    };
    std::printf("bench_window_startup: %d fresh processes, platform %s\n", kRuns,
                qPrintable(env.value("QT_QPA_PLATFORM", "default")));
    report("start to first paint", paint_ms, 400, "ms");
    report("resident memory at idle", rss_mb, 120, "MB");
    return 0;
}
