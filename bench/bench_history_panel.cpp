// History panel rebuild: time for update_entries with 40 and with 1,000 entries
// until the panel is laid out (the replaced cards deleted, every layout request
// handled), in a 900-pixel-wide window under the offscreen platform unless another
// is set; wall clock and process CPU time, best and median of several runs. Also
// the first paint after the rebuild, and, since a long list is built in steps as it
// scrolls, the time to scroll to its end with every card built. Then the search:
// typing a query letter by letter over 1,000 entries: the matching alone (target
// 16 ms a keystroke), each keystroke's own handling, and the list's rebuild once
// typing pauses.
#include "bench_support.h"
#include "theme/themes.h"
#include "ui/components/history_card.h"
#include "ui/components/history_panel.h"
#include "ui/components/history_search.h"

#include <QLineEdit>
#include <QTimer>

#include <QApplication>
#include <QVBoxLayout>
#include <algorithm>
#include <QScrollArea>
#include <QScrollBar>
#include <cstdio>
#include <ctime>
#include <vector>

using namespace ambrel;
using ambrel::bench::Clock;
using ambrel::bench::seconds_since;

namespace {

// Short notes and the odd long dictation, as a real history has.
QList<TranscriptionEntry> make_entries(int count)
{
    const QString sentence = QStringLiteral("We went through the quarterly figures and agreed on the next steps. ");
    QList<TranscriptionEntry> list;
    for (int i = 0; i < count; ++i) {
        TranscriptionEntry e;
        e.id = QStringLiteral("entry-%1").arg(i);
        e.created_at = 1.7e9 + i * 60.0;
        e.duration_ms = 3000 + i * 250;
        e.text = sentence.repeated(i % 5 == 0 ? 6 : 1 + i % 3);
        e.state = EntryState::Trashed;  // a recycle bin is the list without a limit
        list.append(e);
    }
    return list;
}

double cpu_seconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// Deletes the replaced cards and handles the layout requests, which take a few
// rounds: the list lays out, then the scroll area resizes it and sets its range.
void settle()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (int round = 0; round < 3; ++round)
        QCoreApplication::processEvents();
}

struct Figures {
    double best_ms;
    double median_ms;
};

Figures summarise(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);

    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* panel = new HistoryPanel(LIGHT_THEME);
    layout->addWidget(panel);
    window.resize(900, 900);
    window.show();
    settle();

    std::printf("history panel update_entries until laid out (%s platform)\n", qPrintable(app.platformName()));
    std::printf("%8s %6s %9s %10s %12s %8s %14s %12s %10s\n", "entries", "runs", "best ms", "median ms",
                "median cpu ms", "cards", "first paint ms", "to end ms", "target ms");
    auto* scroll = panel->findChild<QScrollArea*>(QStringLiteral("scroll_area"));
    for (const auto& [count, runs, target] : {std::tuple{40, 15, 50.0}, std::tuple{1000, 5, 500.0}}) {
        const QList<TranscriptionEntry> list = make_entries(count);
        // Warm-up: the first pass builds style-sheet caches and font metrics.
        panel->update_entries(list, true, HistoryTab::Trash, 0, count, {});
        settle();

        std::vector<double> update_ms;
        std::vector<double> cpu_ms;
        std::vector<double> paint_ms;
        std::vector<double> to_end_ms;
        qsizetype built = 0;
        for (int run = 0; run < runs; ++run) {
            // As when the tab is opened: the list starts at its top.
            scroll->verticalScrollBar()->setValue(0);
            settle();
            const auto start = Clock::now();
            const double cpu_start = cpu_seconds();
            panel->update_entries(list, true, HistoryTab::Trash, 0, count, {});
            settle();
            update_ms.push_back(seconds_since(start) * 1000.0);
            cpu_ms.push_back((cpu_seconds() - cpu_start) * 1000.0);
            built = panel->cards().size();

            const auto paint_start = Clock::now();
            window.grab();
            paint_ms.push_back(seconds_since(paint_start) * 1000.0);

            const auto scroll_start = Clock::now();
            while (panel->cards().size() < count) {
                const qsizetype before = panel->cards().size();
                scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
                settle();
                if (panel->cards().size() == before) {
                    std::fprintf(stderr, "scrolling to the end stopped at %lld cards\n", static_cast<long long>(before));
                    return 1;
                }
            }
            to_end_ms.push_back(seconds_since(scroll_start) * 1000.0);
        }
        const Figures update = summarise(update_ms);
        std::printf("%8d %6d %9.1f %10.1f %12.1f %8lld %14.1f %12.1f %10.0f%s\n", count, runs, update.best_ms,
                    update.median_ms, summarise(cpu_ms).median_ms, static_cast<long long>(built),
                    summarise(paint_ms).median_ms, summarise(to_end_ms).median_ms, target,
                    update.median_ms <= target ? "" : "  (missed)");
    }

    // The search, typed over the recycle bin's 1,000 entries.
    const QList<TranscriptionEntry> thousand = make_entries(1000);
    panel->update_entries(thousand, true, HistoryTab::Trash, 0, 1000, {});
    settle();
    const QString query = QStringLiteral("quarterly steps");
    std::vector<double> match_ms;
    const QStringList keys = search_keys(thousand);
    for (int run = 0; run < 20; ++run) {
        for (qsizetype n = 1; n <= query.size(); ++n) {
            const auto start = Clock::now();
            const QList<qsizetype> found = matching_positions(keys, search_words(query.left(n)));
            match_ms.push_back(seconds_since(start) * 1000.0);
            if (found.size() > 1000)
                return 1;
        }
    }
    auto* search = panel->findChild<QLineEdit*>(QStringLiteral("history_search"));
    std::vector<double> keystroke_ms;
    std::vector<double> rebuild_ms;
    for (int run = 0; run < 5; ++run) {
        search->clear();
        settle();
        for (qsizetype n = 1; n <= query.size(); ++n) {
            const auto start = Clock::now();
            search->setText(query.left(n));
            keystroke_ms.push_back(seconds_since(start) * 1000.0);
        }
        // What the pause in typing sets off.
        auto* timer = panel->findChild<QTimer*>(QStringLiteral("search_timer"));
        const auto start = Clock::now();
        timer->stop();
        QMetaObject::invokeMethod(timer, "timeout");
        settle();
        rebuild_ms.push_back(seconds_since(start) * 1000.0);
    }
    const Figures matching = summarise(match_ms);
    const Figures keystroke = summarise(keystroke_ms);
    std::printf("search over 1000 entries: matching per keystroke best %.3f median %.3f ms (target 16 ms)%s; "
                "keystroke handling median %.3f ms; list rebuilt after the pause median %.1f ms\n",
                matching.best_ms, matching.median_ms, matching.median_ms <= 16.0 ? "" : "  (missed)",
                keystroke.median_ms, summarise(rebuild_ms).median_ms);
    std::printf("peak RSS %.1f MB\n", ambrel::bench::peak_rss_mb());
    return 0;
}
