// ambrel-gallery: every window component in the light and the dark theme, side by
// side, with sample state. `--screenshot DIR` writes gallery-light.png and
// gallery-dark.png into DIR and quits.

#include "catalogue/detector_model.h"
#include "catalogue/speech_models.h"
#include "theme/themes.h"
#include "ui/components/app_theme.h"
#include "ui/components/animated_section.h"
#include "ui/components/history_card.h"
#include "ui/components/history_panel.h"
#include "ui/components/model_missing_bar.h"
#include "ui/components/record_button.h"
#include "ui/components/settings_panel.h"
#include "ui/components/toggle_switch.h"
#include "view/model_options.h"

#include <QAbstractAnimation>
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

using namespace ambrel;

namespace {

// Three entries, newest first: a short text, a long one and a blank one. Ages are in seconds and
// are taken off the current time, while durations are in milliseconds.
QList<TranscriptionEntry> sample_entries()
{
    const double now = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    QList<TranscriptionEntry> entries;
    auto add = [&](const QString& id, const QString& text, qint64 duration_ms, double age) {
        TranscriptionEntry entry;
        entry.id = id;
        entry.text = text;
        entry.duration_ms = duration_ms;
        entry.created_at = now - age;
        entries.append(entry);
    };
    add(QStringLiteral("a"), QStringLiteral("Remember to send the revised budget to the team before Friday."), 4200, 60);
    add(QStringLiteral("b"),
        QStringLiteral("The meeting went well overall. We agreed on the new schedule for the spring release, the "
                       "design review moves to Tuesday and the documentation work starts next week. Nobody objected "
                       "to the budget, although the travel line still needs a second look before it goes out."),
        38000, 3600);
    // Only spaces, to show a card whose text has no words.
    add(QStringLiteral("c"), QStringLiteral("   "), 900, 7200);
    return entries;
}

// Builds one column with every sample component. It has no parent, so the caller owns it, and the
// widgets in its layouts belong to it. The zero-delay timers set here fire only once an event loop
// runs, by which time the caller has sized and shown the column. Each timer has its widget as
// context, so it does not fire after that widget is gone.
QWidget* build_column(const Theme& theme)
{
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("gallery_column"));
    // The theme for the whole application, as the window sets it.
    use_theme(theme);
    // Has the column paint its own background from the palette, so that a grabbed picture has one
    // as well.
    column->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(theme.spacing.gutter, theme.spacing.gutter, theme.spacing.gutter, theme.spacing.gutter);
    layout->setSpacing(theme.spacing.lg);

    const Palette& p = theme.palette;
    auto* title = new QLabel(QStringLiteral("%1 theme").arg(theme.mode));
    title->setFont(styled_font(title->font(), theme.typography.title));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(p.text));
    layout->addWidget(title);

    auto* record = new RecordButton(QStringLiteral("Tap to transcribe"));
    record->setFixedHeight(static_cast<int>(theme.spacing.xl * 2.5));
    record->setMinimumWidth(280);
    // The first arg() fills %1 and %2 together and each later one the lowest number left, so the
    // radius, size and weight must keep this order.
    record->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: %3px; "
                                         "font-size: %4px; font-weight: %5; }")
                              .arg(p.success, p.surface)
                              .arg(theme.shapes.radius_md)
                              .arg(theme.typography.subtitle.size)
                              .arg(theme.typography.subtitle.weight));
    // The same radius as in the style sheet above; the two have to change together.
    record->set_corner_radius(theme.shapes.radius_md);
    layout->addWidget(record);
    // Freeze the hold-to-cancel fill at 40 % so it shows.
    QTimer::singleShot(0, record, [record] {
        // The animation is looked up by its object name once the hold has started. It is paused
        // before it is moved, so it stands still at 450 ms instead of running on.
        record->start_cancel_hold(1000);
        if (auto* anim = record->findChild<QAbstractAnimation*>(QStringLiteral("cancel_fill_animation"))) {
            anim->pause();
            anim->setCurrentTime(450);
        }
    });

    // Under the record button while no model is installed: offered, running, failed.
    using Stage = ModelDownloadView::Stage;
    // 32.2 MiB in bytes, rounded down to 33764147. The running sample has received 13.1 MiB of it,
    // about 41 %.
    const qint64 size = qint64(32.2 * 1024 * 1024);
    const ModelDownloadView downloads[] = {
        {Stage::Offer, size, 0, -1, {}},
        {Stage::Running, size, qint64(13.1 * 1024 * 1024), size, {}},
        {Stage::Failed, size, 0, size,
         QStringLiteral("The download of ggml-tiny-q5_1.bin was interrupted: Host huggingface.co not found")},
    };
    for (const ModelDownloadView& download : downloads) {
        auto* missing = new ModelMissingBar(QStringLiteral("Quicker"), theme);
        missing->update_state(true, download);
        layout->addWidget(missing);
    }

    auto* settings = new SettingsPanel(theme, MODEL_OPTIONS);
    SettingsState state;
    // Keeps the panel's dark theme switch in step with the theme it is drawn in.
    state.use_dark_theme = theme.is_dark();
    state.enable_live_transcription = true;
    state.auto_stop_on_silence = true;
    state.auto_stop_silence_seconds = 8;
    state.use_recycle_bin = true;
    state.preferred_model_name = AVERAGE_MODEL_NAME;
    // A missing model and a missing detector: their downloads show.
    settings->update_state(state, {{LARGE_MODEL_NAME, false}, {DETECTOR_MODEL_NAME, false}});
    // The preferred model is also the one marked as loading, so both states show on the same
    // choice.
    settings->set_model_loading(AVERAGE_MODEL_NAME, true);
    settings->set_expanded(true);
    layout->addWidget(new AnimatedSection(settings, true));

    // What the panels never show by themselves: disabled switches, and the recycle bin.
    auto* extras = new QHBoxLayout;
    auto* disabled_label = new QLabel(QStringLiteral("Disabled switches"));
    disabled_label->setFont(styled_font(disabled_label->font(), theme.typography.body));
    disabled_label->setStyleSheet(QStringLiteral("color: %1;").arg(p.text));
    extras->addWidget(disabled_label, 1);
    // One switch off and one on, as the disabled look has to be checked for both.
    for (bool checked : {false, true}) {
        auto* toggle = new ToggleSwitch;
        toggle->setChecked(checked);
        toggle->setEnabled(false);
        extras->addWidget(toggle);
    }
    layout->addLayout(extras);

    auto* bin = new HistoryPanel(theme);
    // mid() gives a list of its own holding just the first entry, so marking it trashed leaves the
    // history's samples further down untouched.
    QList<TranscriptionEntry> trashed = sample_entries().mid(0, 1);
    trashed.first().state = EntryState::Trashed;
    bin->update_entries(trashed, true, HistoryTab::Trash, 3, 1, QSet<QString>{});
    bin->setFixedHeight(300);
    layout->addWidget(bin);
    QTimer::singleShot(0, bin, [bin] {
        // value() gives null when there is no card at that index, where at() would fail.
        if (HistoryCard* card = bin->cards().value(0)) {
            // sendEvent delivers the event at once and does not take it over, so it can live on
            // the stack; postEvent would need one from the heap. The point lies near the card's
            // corner and is also given in global coordinates, as a real press has both.
            QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), card->mapToGlobal(QPointF(4, 4)),
                              Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(card, &press);
        }
    });

    auto* history = new HistoryPanel(theme);
    const QList<TranscriptionEntry> entries = sample_entries();
    history->update_entries(entries, true, HistoryTab::Active, entries.size(), 2, QSet<QString>{});
    layout->addWidget(new AnimatedSection(history, true), 1);
    // Select one card and expand the long one, as a user would.
    QTimer::singleShot(0, history, [history] {
        // Index 1 is the long sample, the second entry handed to the panel.
        HistoryCard* card = history->cards().value(1);
        if (!card)
            return;
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(4, 4), card->mapToGlobal(QPointF(4, 4)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &press);
        // Looked up by object name and skipped if the card has no such button. click() acts like a
        // user's click, so it runs whatever is connected to the button.
        if (auto* expand = card->findChild<QPushButton*>(QStringLiteral("expand_button")))
            expand->click();
    });
    return column;
}

}  // namespace

// Without `--screenshot` it shows one column and runs until the window closes; `--dark` matters
// only there. With it, both themes are drawn in turn, and the exit code is 0 only if both pictures
// were saved.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption screenshot(QStringLiteral("screenshot"), QStringLiteral("Write PNGs into <dir> and quit."),
                                  QStringLiteral("dir"));
    parser.addOption(screenshot);
    QCommandLineOption dark(QStringLiteral("dark"), QStringLiteral("Show the dark theme."));
    parser.addOption(dark);
    // Comes after the options are added, since process() ends the program itself on `--help` or an
    // option it does not know.
    parser.process(app);

    // One theme at a time: like the window, the theme is the whole application's.
    if (!parser.isSet(screenshot)) {
        QWidget* column = build_column(parser.isSet(dark) ? DARK_THEME : LIGHT_THEME);
        column->setWindowTitle(QStringLiteral("Ambrel components"));
        column->resize(626, 1840);
        column->show();
        return app.exec();
    }

    // The folder is not created here; if it is missing, saving fails and the exit code is 1.
    const QDir dir(parser.value(screenshot));
    bool ok = true;
    for (const Theme* theme : {&LIGHT_THEME, &DARK_THEME}) {
        // Deleted at the end of each pass, so the light column is gone before build_column
        // switches the whole application to the dark theme.
        std::unique_ptr<QWidget> column(build_column(*theme));
        column->resize(626, 1840);
        column->show();
        // Runs events for 400 ms before the grab. The zero-delay timers fire in this time and the
        // animations can move on; without it the picture would lack the frozen fill, the selected
        // cards and the expanded text.
        QEventLoop settle;
        QTimer::singleShot(400, &settle, &QEventLoop::quit);
        settle.exec();
        // save() stands left of the &&, so the dark picture is still written after the light one
        // fails, while `ok` stays false from the first failure on.
        ok = column->grab().save(dir.filePath(QStringLiteral("gallery-%1.png").arg(theme->mode))) && ok;
    }
    return ok ? 0 : 1;
}
