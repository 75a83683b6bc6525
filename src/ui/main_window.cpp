/*
 * Builds the main window and joins it to the controllers, stores and services that do the work.
 * Widgets send what the user does to a controller or to the settings store; the answers come back
 * as signals, and the _show methods draw them. The window holds little state itself: the theme,
 * which sections are unfolded, the last runtime status and dictation problem, and whether it is
 * quitting. The constructor depends on its order: widgets first, then connections, then the first
 * fill. Two pages share the window, the scrolling main column and the transcript.
 */
#include "ui/main_window.h"

#include "catalogue/speech_models.h"
#include "context/application_context.h"
#include "controllers/application_core.h"
#include "controllers/dictation_controller.h"
#include "controllers/history_controller.h"
#include "controllers/model_switcher.h"
#include "controllers/status_messages.h"
#include "controllers/transcript_controller.h"
#include "controllers/transcription_jobs.h"
#include "services/live_transcription_service.h"
#include "services/whisper_engine.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "theme/themes.h"
#include "ui/components/app_theme.h"
#include "ui/components/animated_section.h"
#include "ui/components/dictation_settings.h"
#include "ui/components/history_panel.h"
#include "ui/components/model_missing_bar.h"
#include "ui/components/record_button.h"
#include "ui/components/settings_panel.h"
#include "ui/components/shadow_frame.h"
#include "ui/components/transcript_page.h"
#include "ui/live_card.h"
#include "ui/responsive_column.h"
#include "ui/hero_header.h"
#include "ui/status_area.h"
#include "ui/top_bar.h"
#include "ui/tray_icon.h"
#include "ui/window_actions.h"
#include "view/live_card_view.h"
#include "view/model_options.h"
#include "view/status_badge_content.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QAction>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {
namespace {

// Folds `inner` open and shut; expanding vertically, or only as tall as `inner`.
AnimatedSection* folding(QWidget* inner, const QString& name, bool expanded, QSizePolicy::Policy vertical,
                         QWidget* parent)
{
    auto* section = new AnimatedSection(inner, expanded, 160, parent);
    section->setObjectName(name);
    section->setSizePolicy(QSizePolicy::Expanding, vertical);
    return section;
}

}  // namespace

// ctx_ comes from core_, and the settings, theme and status are read through it, so the class has
// to declare these members in a matching order: C++ initialises members as declared, not as listed
// here. The tray icon likewise needs actions_ to exist.
RecorderWindow::RecorderWindow(ApplicationCore* core, QWidget* parent)
    : QMainWindow(parent),
      core_(core),
      ctx_(core->context()),
      is_dark_mode_(ctx_->settings_store->state().use_dark_theme),
      theme_(get_theme(is_dark_mode_)),
      runtime_status_(ctx_->engine->status()),
      messages_(core->messages()),
      jobs_(core->jobs()),
      recording_(core->recording()),
      models_(core->models()),
      history_(core->history()),
      dictation_(core->dictation()),
      transcript_(core->transcript()),
      actions_(new WindowActions(this)),
      tray_(new TrayIcon(actions_->show, actions_->dictation, actions_->quit, this))
{
    setWindowTitle(QStringLiteral("Ambrel"));
    setMinimumSize(720, 640);

    // The connections below take the widgets' pointers, so the widgets must exist first.
    _build_ui();
    _connect_controllers();
    _connect_panels();
    _connect_dictation();
    _connect_actions();
    _connect_transcript();

    // Signals tell of changes only, so the present state is fetched once here.
    _show_settings(ctx_->settings_store->state());
    _show_model_availability();
    _show_runtime_status(ctx_->engine->status());
    // Comes after the connections, so that what it emits reaches the history panel.
    history_->refresh();
    // _show_settings restyles only when the dark flag differs from is_dark_mode_, and the two were
    // just read from the same settings, so the first theme has to be applied by hand.
    _apply_theme();
}

RecorderWindow::~RecorderWindow() = default;

// A change in the rows goes to the store, whose changed signal brings the new settings back to
// them through _show_settings.
void RecorderWindow::_connect_dictation()
{
    DictationSettings* rows = settings_panel_->dictation();
    SettingsStore* settings = ctx_->settings_store;
    connect(rows, &DictationSettings::shortcut_changed, settings, &SettingsStore::set_dictation_shortcut);
    connect(rows, &DictationSettings::mode_changed, settings, &SettingsStore::set_dictation_mode);
    connect(rows, &DictationSettings::keep_in_tray_toggled, settings,
            [settings](bool keep) { settings->set_flag(&SettingsState::keep_running_in_tray, keep); });
    connect(dictation_, &DictationController::shortcut_problem_changed, this,
            [this](const std::optional<QString>& problem) {
                // Kept, because _show_settings hands it to the rows again with each settings
                // change; passing none there would drop a problem that still stands.
                dictation_problem_ = problem;
                settings_panel_->dictation()->update_state(ctx_->settings_store->state(), problem);
            });
    connect(dictation_, &DictationController::problem, tray_, &TrayIcon::show_problem);
    connect(core_, &ApplicationCore::activity_changed, this, &RecorderWindow::_show_tray_activity);
}

void RecorderWindow::_show_tray_activity()
{
    // An activity other than recording or transcribing shows as idle. Whether dictation is on is
    // passed beside it, as a fact of its own.
    const ApplicationCore::Activity activity = core_->activity();
    tray_->show_activity(activity == ApplicationCore::Activity::Recording      ? TrayIcon::Activity::Recording
                         : activity == ApplicationCore::Activity::Transcribing ? TrayIcon::Activity::Transcribing
                                                                               : TrayIcon::Activity::Idle,
                         dictation_->dictating());
}

// Works from a hidden, minimised or covered window: show() brings back one hidden in the tray but
// leaves a minimised one minimised, showNormal() restores that, raise() puts it on top and
// activateWindow() asks for the keyboard.
void RecorderWindow::bring_to_front()
{
    show();
    if (isMinimized())
        showNormal();
    raise();
    activateWindow();
}

// The flag is set first because close() runs closeEvent before it returns, and that would
// otherwise hide the window in the tray.
void RecorderWindow::_quit()
{
    quitting_ = true;
    close();
}

void RecorderWindow::closeEvent(QCloseEvent* event)
{
    // Hiding needs a tray icon to come back from; without a tray the window closes even if the
    // setting is on. ignore() tells Qt that the close did not happen, so the window lives on
    // unseen.
    if (!quitting_ && ctx_->settings_store->state().keep_running_in_tray && TrayIcon::available()) {
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

// ---------------------------------------------------------------------------
// Layout

void RecorderWindow::_build_ui()
{
    const Spacing& spacing = theme_.spacing;
    auto* root = new QWidget(this);
    root->setObjectName(QStringLiteral("RecorderRoot"));
    auto* root_layout = new QVBoxLayout(root);
    root_layout->setContentsMargins(0, 0, 0, 0);
    root_layout->setSpacing(0);
    // The stack shows the page added first, so the window opens with the main column and not the
    // transcript.
    pages_ = new QStackedWidget(root);
    pages_->setObjectName(QStringLiteral("pages"));
    root_layout->addWidget(pages_, 1);
    scroll_area_ = new QScrollArea(pages_);
    scroll_area_->setObjectName(QStringLiteral("scroll_area"));
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    pages_->addWidget(scroll_area_);
    transcript_page_ = new TranscriptPage(theme_, pages_);
    pages_->addWidget(transcript_page_);
    setCentralWidget(root);

    column_ = new ResponsiveColumn(theme_, scroll_area_);
    QWidget* content = column_;

    top_bar_ = new TopBar(theme_, this);
    column_->add_section(top_bar_);
    hero_ = new HeroHeader(theme_, this);
    column_->add_section(hero_);
    column_->add_spacing(spacing.sm);
    column_->add_section(_build_record_section());

    // Offers the default model's download while no model is installed.
    model_missing_bar_ = new ModelMissingBar(model_label_for(DEFAULT_MODEL_NAME), theme_, content);
    model_missing_bar_->setObjectName(QStringLiteral("model_missing_bar"));
    // Hidden until update_state is told whether a model is installed.
    model_missing_bar_->hide();
    column_->add_section(model_missing_bar_);

    live_card_ = new LiveCard(theme_, this);
    // Starts as the setting has it; from then on _show_live_state folds it open or shut.
    live_section_ = folding(live_card_, QStringLiteral("live_section"),
                            ctx_->settings_store->state().enable_live_transcription, QSizePolicy::Maximum, this);
    column_->add_section(live_section_);

    status_area_ = new StatusArea(theme_, this);
    column_->add_section(status_area_);

    settings_panel_ = new SettingsPanel(theme_, MODEL_OPTIONS, this);
    settings_panel_->setObjectName(QStringLiteral("settings_panel"));
    settings_section_ = folding(settings_panel_, QStringLiteral("settings_section"), false, QSizePolicy::Maximum, content);
    column_->add_section(settings_section_);
    // The panel is told its state as well as the section that folds it, here and in
    // _toggle_settings_panel; the two must agree.
    settings_panel_->set_expanded(false);

    history_toggle_ = new QPushButton(QStringLiteral("Expand transcription history"), content);
    history_toggle_->setObjectName(QStringLiteral("history_toggle"));
    history_toggle_->setProperty("variant", QStringLiteral("secondary"));
    history_toggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column_->add_section(history_toggle_, 220);

    history_panel_ = new HistoryPanel(theme_, this);
    history_panel_->setObjectName(QStringLiteral("history_panel"));
    history_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    history_section_ = folding(history_panel_, QStringLiteral("history_section"), false, QSizePolicy::Expanding, content);
    column_->add_section(history_section_, 320, 1);

    column_->add_growing_space(spacing.xl);
    // Set once the column has its sections; the scroll area owns it from here on.
    scroll_area_->setWidget(column_);
    _update_responsive_widths();
}

// Returns the frame around the button, and that is what goes into the column. record_button_ keeps
// the button itself for the connections and the tooltip.
QWidget* RecorderWindow::_build_record_section()
{
    // This is just the first text; later ones come from the recording controller through
    // button_text_changed.
    record_button_ = new RecordButton(RecordingController::TAP_TEXT);
    record_button_->setObjectName(QStringLiteral("record_button"));
    record_button_->set_corner_radius(theme_.shapes.radius_md);
    // Grows with the theme's spacing. The fraction is cut off: a spacing of 25 gives 62 pixels,
    // not 62.5.
    record_button_->setFixedHeight(int(theme_.spacing.xl * 2.5));
    record_button_->setMinimumWidth(280);
    record_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* wrapper = new ShadowFrame(record_button_, this);
    wrapper->setObjectName(QStringLiteral("record_wrapper"));
    // The same radius as the button's, or the shadow would not follow its corners.
    wrapper->set_corner_radius(theme_.shapes.radius_md);
    return wrapper;
}

// ---------------------------------------------------------------------------
// Wiring

void RecorderWindow::_connect_controllers()
{
    connect(messages_, &StatusMessages::message_shown, status_area_, &StatusArea::show_message);
    connect(messages_, &StatusMessages::error_set, status_area_, &StatusArea::set_error);

    // The button reports gestures and the recording controller decides what they mean. It answers
    // with the button's text and by starting or stopping the cancel hold, and the button in turn
    // reports when that hold has run its time.
    connect(record_button_, &RecordButton::clicked, recording_, &RecordingController::click);
    connect(record_button_, &RecordButton::pressed, recording_, &RecordingController::press_started);
    connect(record_button_, &RecordButton::long_press_triggered, recording_, &RecordingController::long_press);
    connect(record_button_, &RecordButton::released, recording_, &RecordingController::press_released);
    connect(record_button_, &RecordButton::cancel_hold_finished, recording_, &RecordingController::hold_completed);
    connect(recording_, &RecordingController::button_text_changed, record_button_, &RecordButton::setText);
    connect(recording_, &RecordingController::hold_started, record_button_, &RecordButton::start_cancel_hold);
    connect(recording_, &RecordingController::hold_stopped, record_button_, &RecordButton::cancel_cancel_hold);
    // The badge takes no argument and asks recording_ itself, so the controller has to change its
    // own state before it emits this. The same goes for jobs_ and busy_changed below.
    connect(recording_, &RecordingController::recording_changed, this, [this](bool recording) {
        record_button_->set_recording(recording);
        settings_panel_->set_recording(recording);
        _render_status_badge();
    });

    connect(jobs_, &TranscriptionJobs::progress_started, status_area_, &StatusArea::show_progress);
    connect(jobs_, &TranscriptionJobs::progress_changed, status_area_, &StatusArea::set_progress);
    connect(jobs_, &TranscriptionJobs::progress_ended, status_area_, &StatusArea::hide_progress);
    connect(jobs_, &TranscriptionJobs::busy_changed, this, &RecorderWindow::_render_status_badge);

    connect(models_, &ModelSwitcher::availability_changed, this, &RecorderWindow::_show_model_availability);
    connect(models_, &ModelSwitcher::loading_changed, settings_panel_, &SettingsPanel::set_model_loading);
    connect(models_, &ModelSwitcher::download_changed, this, [this](const QString& name, const ModelDownloadView& view) {
        settings_panel_->set_model_download(name, view);
        // The bar offers the default model alone, so the progress of other downloads must not show
        // in it.
        if (name == DEFAULT_MODEL_NAME)
            model_missing_bar_->update_state(!models_->has_any_model(), view);
    });

    connect(history_, &HistoryController::view_changed, history_panel_, &HistoryPanel::update_entries);
    // Of the whole view only the bin's count matters here: the settings panel is told whether the
    // bin holds something, so a count of 0 gives false and 1 or more gives true.
    connect(history_, &HistoryController::view_changed, settings_panel_,
            [this](const auto&, bool, HistoryTab, int, int trash_count) {
                settings_panel_->set_bin_holds_entries(trash_count > 0);
            });
    connect(history_, &HistoryController::selection_cleared, history_panel_, &HistoryPanel::clear_selection);

    // A change to the store comes back through here whichever widget made it, so the connections
    // that set a value need not update the widgets as well.
    connect(ctx_->settings_store, &SettingsStore::changed, this, &RecorderWindow::_show_settings);
    connect(ctx_->engine, &WhisperEngine::status_changed, this, &RecorderWindow::_show_runtime_status);
    connect(ctx_->live_transcriber, &LiveTranscriptionService::state_changed, this, &RecorderWindow::_show_live_state);
    connect(ctx_->transcript_store, &TranscriptStore::write_failed, messages_, [this](const QString& error) {
        messages_->set_error(QStringLiteral("Could not save the history: %1").arg(error));
    });
    connect(ctx_->settings_store, &SettingsStore::write_failed, messages_, [this](const QString& error) {
        messages_->set_error(QStringLiteral("Could not save the settings: %1").arg(error));
    });
}

void RecorderWindow::_connect_panels()
{
    SettingsStore* settings = ctx_->settings_store;
    SettingsPanel* panel = settings_panel_;
    // The signal carries the arguments of set_flag, a pointer to the flag's member in
    // SettingsState and its new value, so a single connection can serve different switches.
    connect(panel, &SettingsPanel::switch_toggled, settings, &SettingsStore::set_flag);
    connect(panel, &SettingsPanel::auto_stop_seconds_changed, settings, &SettingsStore::set_auto_stop_silence_seconds);
    connect(panel, &SettingsPanel::language_changed, settings, &SettingsStore::set_language);
    connect(panel, &SettingsPanel::audio_source_changed, settings, &SettingsStore::set_audio_source);
    // Brings the result of the check that _toggle_settings_panel asks for when the panel unfolds.
    connect(core_, &ApplicationCore::computer_sound_checked, panel, &SettingsPanel::set_computer_sound_unavailable);
    connect(panel, &SettingsPanel::model_selected, models_, &ModelSwitcher::select);
    connect(panel, &SettingsPanel::model_download_requested, models_, &ModelSwitcher::start_download);
    connect(panel, &SettingsPanel::model_download_cancel_requested, models_, &ModelSwitcher::cancel_download);
    connect(panel, &SettingsPanel::delete_all_requested, history_, &HistoryController::delete_all);
    connect(panel, &SettingsPanel::empty_trash_requested, history_, &HistoryController::empty_trash);
    connect(panel, &SettingsPanel::toggle_requested, this, &RecorderWindow::_toggle_settings_panel);
    // The bar's signals name no model, so the default one, whose label the bar was built with, is
    // filled in here.
    connect(model_missing_bar_, &ModelMissingBar::download_requested, models_,
            [this] { models_->start_download(DEFAULT_MODEL_NAME); });
    connect(model_missing_bar_, &ModelMissingBar::cancel_requested, models_,
            [this] { models_->cancel_download(DEFAULT_MODEL_NAME); });
    connect(history_toggle_, &QPushButton::clicked, this, &RecorderWindow::_toggle_history_section);
    connect(history_panel_, &HistoryPanel::tab_changed, history_, &HistoryController::switch_tab);
    connect(history_panel_, &HistoryPanel::delete_requested, history_, &HistoryController::delete_entries);
    connect(history_panel_, &HistoryPanel::restore_requested, history_, &HistoryController::restore_entries);
    connect(history_panel_, &HistoryPanel::copy_requested, history_, &HistoryController::copy_text);
    connect(history_panel_, &HistoryPanel::share_requested, history_, &HistoryController::save_text);
    connect(history_panel_, &HistoryPanel::export_requested, history_, &HistoryController::export_entries);
}

void RecorderWindow::_connect_actions()
{
    // The actions are shared by the window's keys, the tray icon and the top bar, so each is wired
    // once here and behaves the same from wherever it is triggered.
    connect(actions_->record, &QAction::triggered, recording_, &RecordingController::toggle);
    connect(actions_->import_audio, &QAction::triggered, jobs_, &TranscriptionJobs::choose_and_import);
    connect(actions_->settings, &QAction::triggered, this, &RecorderWindow::_toggle_settings_panel);
    connect(actions_->search, &QAction::triggered, this, &RecorderWindow::_focus_history_search);
    connect(actions_->dictation, &QAction::triggered, dictation_, &DictationController::toggle);
    connect(actions_->show, &QAction::triggered, this, &RecorderWindow::bring_to_front);
    connect(actions_->quit, &QAction::triggered, this, [this] {
        // A window kept in the tray is hidden: closing it ends nothing by itself.
        const bool hidden = isHidden();
        // hidden has to be read before this call: closing hides the window, and the test would
        // then be true each time.
        _quit();
        if (hidden)
            QCoreApplication::quit();
    });
    // Window-wide, so that the keys work whichever child has the focus.
    addActions(actions_->with_keys());
    // The button borrows only the action's tooltip. Its clicks do not trigger the action but go
    // through the gestures wired in _connect_controllers, which also know long presses.
    record_button_->setToolTip(actions_->record->toolTip());
    top_bar_->set_actions(actions_->settings, actions_->import_audio);
}

// The page does not leave by itself: its back signal goes to the controller, and the controller's
// closed signal turns the stack back to the main column. Playback and corrections take the same
// way round, a request out and new state back in.
void RecorderWindow::_connect_transcript()
{
    TranscriptPage* page = transcript_page_;
    TranscriptController* transcript = transcript_;
    connect(history_panel_, &HistoryPanel::open_requested, transcript, &TranscriptController::open);
    connect(transcript, &TranscriptController::opened, this, [this](const TranscriptPageState& state) {
        // Filled before it is shown, so that the transcript opened earlier does not appear for a
        // moment. The page then takes the focus, because its shortcuts work only while it or one
        // of its children has it.
        transcript_page_->show_transcript(state);
        pages_->setCurrentWidget(transcript_page_);
        transcript_page_->setFocus();
    });
    // Refills the page in place; unlike opened, it neither switches pages nor moves the focus.
    connect(transcript, &TranscriptController::entry_changed, page, &TranscriptPage::show_transcript);
    connect(transcript, &TranscriptController::playback_changed, page, &TranscriptPage::show_playback);
    connect(transcript, &TranscriptController::closed, this, [this] { pages_->setCurrentWidget(scroll_area_); });
    connect(page, &TranscriptPage::back_requested, transcript, &TranscriptController::close);
    connect(page, &TranscriptPage::play_toggled, transcript, &TranscriptController::toggle_play);
    connect(page, &TranscriptPage::seek_requested, transcript, &TranscriptController::seek);
    connect(page, &TranscriptPage::move_requested, transcript, &TranscriptController::move_to);
    connect(page, &TranscriptPage::speed_requested, transcript, &TranscriptController::set_speed);
    connect(page, &TranscriptPage::correction_requested, transcript, &TranscriptController::correct);
    connect(page, &TranscriptPage::undo_requested, transcript, &TranscriptController::undo);
    connect(page, &TranscriptPage::again_requested, transcript, &TranscriptController::transcribe_again);
}

// ---------------------------------------------------------------------------
// What the window shows

void RecorderWindow::_show_settings(const SettingsState& state)
{
    // Runs for a change of any setting, not just of those drawn here, so each step has to bear
    // being repeated with the same values.
    settings_panel_->update_state(state, models_->availability());
    settings_panel_->dictation()->update_state(state, dictation_problem_);
    // Whether the live section is open is a setting, though the rest of the card comes from the
    // transcriber. Its state is drawn again so that a flipped switch takes effect at once.
    _show_live_state(ctx_->live_transcriber->state());
    history_->settings_changed(state);
    // Restyling is kept for a real change of theme. theme_ is replaced before _apply_theme, which
    // reads it.
    if (state.use_dark_theme != is_dark_mode_) {
        is_dark_mode_ = state.use_dark_theme;
        theme_ = get_theme(is_dark_mode_);
        _apply_theme();
    }
}

// Draws the state of all the models afresh from models_, which makes it fit for the first fill as
// well as for changes. The download_changed handler, by contrast, updates a single model.
void RecorderWindow::_show_model_availability()
{
    settings_panel_->update_state(ctx_->settings_store->state(), models_->availability());
    for (const ModelOption& option : MODEL_OPTIONS)
        settings_panel_->set_model_download(option.name, models_->download(option.name));
    model_missing_bar_->update_state(!models_->has_any_model(), models_->download(DEFAULT_MODEL_NAME));
}

// The card is planned from three sources: the setting, the transcriber's state and whether a
// recording runs. The setting alone decides if the section is open, so it stays open between
// recordings.
void RecorderWindow::_show_live_state(const LiveTranscriptionState& state)
{
    const bool enabled = ctx_->settings_store->state().enable_live_transcription;
    live_section_->set_expanded(enabled);
    live_card_->show_view(plan_live_card(enabled, state, recording_->recording()));
}

void RecorderWindow::_show_runtime_status(const WhisperRuntimeStatus& status)
{
    // Stored first, because the badge is drawn from runtime_status_ and not from the argument.
    runtime_status_ = status;
    // The message is optional and is tested before it is read. An error without a text shows in
    // the badge alone.
    if (status.kind == WhisperRuntimeKind::Error && status.message && !status.message->isEmpty())
        messages_->show(*status.message, 0);
    _render_status_badge();
}

// Reads all three inputs anew instead of taking what changed, so the signals of the jobs, the
// recording and the engine may come in any order.
void RecorderWindow::_render_status_badge()
{
    top_bar_->show_badge({jobs_->running(), recording_->recording(), runtime_status_});
}

void RecorderWindow::_toggle_settings_panel()
{
    // The flag is the window's record of the state, and both the section and the panel are set
    // from it, so they cannot drift apart.
    settings_expanded_ = !settings_expanded_;
    settings_section_->set_expanded(settings_expanded_);
    settings_panel_->set_expanded(settings_expanded_);
    // Looked up on unfolding, when the results are about to be seen; folding needs neither.
    if (settings_expanded_) {
        models_->probe_missing();
        // A sound server may have started or stopped since the last look.
        core_->check_computer_sound();
    }
}

void RecorderWindow::_toggle_history_section()
{
    history_expanded_ = !history_expanded_;
    // The text names what the next click does, so it is chosen after the flag has flipped.
    history_toggle_->setText(history_expanded_ ? QStringLiteral("Hide transcription history")
                                               : QStringLiteral("Expand transcription history"));
    history_section_->set_expanded(history_expanded_);
}

void RecorderWindow::_focus_history_search()
{
    // Toggling would fold a section that is already open, hence the test. The search gets the
    // focus only after the section has been told to unfold.
    if (!history_expanded_)
        _toggle_history_section();
    history_panel_->focus_search();
}

// ---------------------------------------------------------------------------
// Theming and widths

void RecorderWindow::_apply_theme()
{
    use_theme(theme_);
    _update_responsive_widths();  // the sheet's letter spacing widens the description
}

void RecorderWindow::_update_responsive_widths()
{
    // The column is fitted to the window first, and the width it returns is the room the
    // description may use before it wraps.
    hero_->fit_width(column_->fit(width()));
}

void RecorderWindow::resizeEvent(QResizeEvent* event)
{
    // width() already gives the new size when Qt delivers this event, so the widths can be worked
    // out from it directly.
    _update_responsive_widths();
    QMainWindow::resizeEvent(event);
}

}  // namespace ambrel
