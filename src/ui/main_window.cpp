#include "ui/main_window.h"

#include "context/application_context.h"
#include "services/model_downloader.h"
#include "services/audio_recorder.h"
#include "services/live_transcription_service.h"
#include "services/whisper_engine.h"
#include "services/whisper_model_manager.h"
#include "catalogue/constants.h"
#include "stores/settings_store.h"
#include "stores/transcript_store.h"
#include "theme/themes.h"
#include "ui/components/animated_section.h"
#include "ui/components/history_panel.h"
#include "ui/components/model_missing_bar.h"
#include "ui/components/record_button.h"
#include "ui/components/restyle.h"
#include "ui/components/settings_panel.h"
#include "ui/helper_line.h"
#include "view/history_view.h"
#include "view/model_options.h"
#include "view/progress_text.h"
#include "ui/qt_window_dialogs.h"
#include "view/responsive_widths.h"
#include "ui/status_badge.h"
#include "view/transcript_export.h"
#include "view/status_badge_content.h"
#include "services/transcription_queue.h"
#include "view/window_icons.h"
#include "utils/formatting.h"
#include "utils/task_runner.h"
#include "utils/worker_signals.h"
#include "utils/clock.h"
#include "utils/whole_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {
namespace {

const QString kRecordingTarget = QStringLiteral("recording");
const QString kTranscriptionTarget = QStringLiteral("transcription");
const QString kTapText = QStringLiteral("Tap to transcribe");
const QString kLivePlaceholderRecording = QStringLiteral("Say something to see live text appear.");
const QString kLivePlaceholderIdle = QStringLiteral("Tap transcribe to view live transcription here.");


QSet<QString> id_set(const QStringList& ids)
{
    return QSet<QString>(ids.begin(), ids.end());
}

// A round top-bar button whose icon is painted by the theming pass.
QPushButton* icon_button(QWidget* parent, const QString& name, const QString& accessible_name)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setAccessibleName(accessible_name);
    button->setFixedSize(42, 42);
    return button;
}

QString with_shortcut(const QString& text, const QKeySequence& keys)
{
    return QStringLiteral("%1 (%2)").arg(text, keys.toString(QKeySequence::NativeText));
}

}  // namespace

RecorderWindow::RecorderWindow(ApplicationContext* ctx, QWidget* parent, std::unique_ptr<WindowDialogs> dialogs)
    : QMainWindow(parent),
      ctx_(ctx),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<QtWindowDialogs>()),
      is_dark_mode_(ctx->settings_store->state().use_dark_theme),
      theme_(get_theme(is_dark_mode_)),
      runner_(new TaskRunner(this)),
      jobs_(new TranscriptionQueue(ctx->transcriber, runner_, ctx->shutdown_check(), this)),
      record_timer_(new QTimer(this)),
      runtime_status_(ctx->engine->status()),
      history_tab_(HISTORY_TAB_ACTIVE),
      recycle_bin_enabled_(ctx->settings_store->state().use_recycle_bin)
{
    setWindowTitle(QStringLiteral("Ambrel"));
    setMinimumSize(720, 640);
    record_timer_->setObjectName(QStringLiteral("record_timer"));
    record_timer_->setInterval(RECORD_TICK_MS);
    connect(record_timer_, &QTimer::timeout, this, &RecorderWindow::_update_record_duration);
    _fetch_models();

    _build_ui();
    _connect_signals();
    _install_shortcuts();

    _update_settings_ui(ctx_->settings_store->state());
    _update_model_missing_bar();
    _update_runtime_status(ctx_->engine->status());
    _refresh_from_store();
    _apply_theme();

    if (ctx_->settings_store->state().auto_start_on_launch)
        QTimer::singleShot(AUTO_START_DELAY_MS, this, &RecorderWindow::_auto_start_if_idle);
}

RecorderWindow::~RecorderWindow() = default;

bool RecorderWindow::is_transcribing() const
{
    return jobs_->running();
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
    scroll_area_ = new QScrollArea(root);
    scroll_area_->setObjectName(QStringLiteral("scroll_area"));
    scroll_area_->setWidgetResizable(true);
    scroll_area_->setFrameShape(QFrame::NoFrame);
    root_layout->addWidget(scroll_area_, 1);
    setCentralWidget(root);

    auto* content = new QWidget(scroll_area_);
    content->setObjectName(QStringLiteral("content"));
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(spacing.gutter, spacing.md, spacing.gutter, spacing.md);
    layout->setSpacing(spacing.md);
    layout->setAlignment(Qt::AlignTop);

    QWidget* top_bar = _build_top_bar();
    layout->addWidget(top_bar);
    _register_responsive_section(top_bar, std::nullopt, 320);

    QWidget* hero = _build_hero();
    layout->addWidget(hero);
    _register_responsive_section(hero, std::nullopt, 320);

    layout->addSpacing(spacing.sm);

    QWidget* record_wrapper = _build_record_section();
    layout->addWidget(record_wrapper);
    _register_responsive_section(record_wrapper, std::nullopt, 320);

    // Offers the default model's download while no model is installed. Outside the
    // record wrapper, which clips the button's shadow.
    model_missing_bar_ = new ModelMissingBar(model_label_for(DEFAULT_MODEL_NAME), theme_, content);
    model_missing_bar_->setObjectName(QStringLiteral("model_missing_bar"));
    model_missing_bar_->hide();
    layout->addWidget(model_missing_bar_);
    _register_responsive_section(model_missing_bar_, std::nullopt, 320);

    _build_live_section();
    layout->addWidget(live_section_);
    _register_responsive_section(live_section_, std::nullopt, 320);

    _build_status_area();
    layout->addWidget(status_container_);
    _register_responsive_section(status_container_, std::nullopt, 320);

    settings_panel_ = new SettingsPanel(theme_, MODEL_OPTIONS, this);
    settings_panel_->setObjectName(QStringLiteral("settings_panel"));
    settings_section_ = new AnimatedSection(settings_panel_, false, 160, content);
    settings_section_->setObjectName(QStringLiteral("settings_section"));
    settings_section_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
    layout->addWidget(settings_section_);
    _register_responsive_section(settings_section_, std::nullopt, 320);
    settings_panel_->set_expanded(false);

    history_toggle_ = new QPushButton(QStringLiteral("Expand transcription history"), content);
    history_toggle_->setObjectName(QStringLiteral("history_toggle"));
    history_toggle_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(history_toggle_);
    _register_responsive_section(history_toggle_, std::nullopt, 220);

    history_panel_ = new HistoryPanel(theme_, this);
    history_panel_->setObjectName(QStringLiteral("history_panel"));
    history_panel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    history_section_ = new AnimatedSection(history_panel_, false, 160, content);
    history_section_->setObjectName(QStringLiteral("history_section"));
    history_section_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    layout->addWidget(history_section_, 1);
    _register_responsive_section(history_section_, std::nullopt, 320);

    layout->addSpacerItem(new QSpacerItem(0, spacing.xl, QSizePolicy::Minimum, QSizePolicy::Minimum));
    scroll_area_->setWidget(content);
    _update_responsive_widths();
}

QWidget* RecorderWindow::_build_top_bar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("top_bar"));
    bar->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, theme_.spacing.sm, 0, 0);
    layout->setSpacing(theme_.spacing.lg);

    settings_button_ = icon_button(bar, QStringLiteral("settings_button"), QStringLiteral("Settings"));
    layout->addWidget(settings_button_);

    auto* badge_wrapper = new QWidget(bar);
    badge_wrapper->setObjectName(QStringLiteral("badge_wrapper"));
    auto* badge_layout = new QVBoxLayout(badge_wrapper);
    badge_layout->setContentsMargins(0, 0, 0, 0);
    badge_layout->setAlignment(Qt::AlignCenter);
    status_badge_ = new StatusBadge(badge_wrapper);
    status_badge_->setObjectName(QStringLiteral("status_badge"));
    status_badge_->setText(QStringLiteral("Idle"));
    badge_layout->addWidget(status_badge_);
    layout->addWidget(badge_wrapper, 1);

    import_button_ = icon_button(bar, QStringLiteral("import_button"), QStringLiteral("Import audio"));
    layout->addWidget(import_button_);
    return bar;
}

QWidget* RecorderWindow::_build_hero()
{
    auto* hero = new QWidget(this);
    hero->setObjectName(QStringLiteral("hero"));
    auto* layout = new QVBoxLayout(hero);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme_.spacing.md);
    layout->setAlignment(Qt::AlignCenter);
    title_label_ = new QLabel(QStringLiteral("Ambrel"), hero);
    title_label_->setObjectName(QStringLiteral("title_label"));
    title_label_->setAlignment(Qt::AlignCenter);
    subtitle_label_ = new QLabel(QStringLiteral("Private, on-device speech transcription."), hero);
    subtitle_label_->setObjectName(QStringLiteral("subtitle_label"));
    subtitle_label_->setAlignment(Qt::AlignCenter);
    subtitle_label_->setWordWrap(true);
    layout->addWidget(title_label_);
    layout->addWidget(subtitle_label_, 0, Qt::AlignHCenter);
    return hero;
}

QWidget* RecorderWindow::_build_record_section()
{
    auto* wrapper = new QWidget(this);
    wrapper->setObjectName(QStringLiteral("record_wrapper"));
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme_.spacing.xs);
    record_button_ = new RecordButton(kTapText, wrapper);
    record_button_->setObjectName(QStringLiteral("record_button"));
    record_button_->setFixedHeight(int(theme_.spacing.xl * 2.5));
    record_button_->setMinimumWidth(280);
    record_button_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    layout->addWidget(record_button_);
    return wrapper;
}

void RecorderWindow::_build_live_section()
{
    live_card_ = new QFrame(this);
    live_card_->setObjectName(QStringLiteral("live_card"));
    live_card_->setProperty("role", QStringLiteral("card"));
    auto* layout = new QVBoxLayout(live_card_);
    const int pad = theme_.spacing.lg;
    layout->setContentsMargins(pad, pad, pad, pad);
    layout->setSpacing(theme_.spacing.xs);
    live_title_ = new QLabel(QStringLiteral("Live transcription"), live_card_);
    live_title_->setObjectName(QStringLiteral("live_title"));
    live_text_ = new QLabel(kLivePlaceholderRecording, live_card_);
    live_text_->setObjectName(QStringLiteral("live_text"));
    live_text_->setWordWrap(true);
    live_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(live_title_);
    layout->addWidget(live_text_);
    live_section_ = new AnimatedSection(live_card_, ctx_->settings_store->state().enable_live_transcription, 160,
                                        this);
    live_section_->setObjectName(QStringLiteral("live_section"));
    live_section_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

void RecorderWindow::_build_status_area()
{
    status_container_ = new QWidget(this);
    status_container_->setObjectName(QStringLiteral("status_container"));
    auto* layout = new QVBoxLayout(status_container_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme_.spacing.xxs);
    // Not centred as a whole: the message lines take the column's width (their text
    // is centred) so that long messages wrap instead of being cut; the progress
    // block is centred on its own.

    progress_container_ = new QWidget(status_container_);
    progress_container_->setObjectName(QStringLiteral("progress_container"));
    progress_container_->setMaximumWidth(360);
    // Centred, it would otherwise shrink to a word-wrapped caption's narrow size hint.
    progress_container_->setMinimumWidth(360);
    auto* progress_layout = new QVBoxLayout(progress_container_);
    progress_layout->setContentsMargins(0, 0, 0, 0);
    progress_layout->setSpacing(theme_.spacing.xs);
    auto* header = new QHBoxLayout();
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(theme_.spacing.sm);
    progress_caption_ = new QLabel(progress_container_);
    progress_caption_->setObjectName(QStringLiteral("progress_caption"));
    progress_caption_->setWordWrap(true);
    progress_caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    progress_percent_ = new QLabel(QStringLiteral("0%"), progress_container_);
    progress_percent_->setObjectName(QStringLiteral("progress_percent"));
    progress_percent_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    header->addWidget(progress_caption_, 1);
    header->addWidget(progress_percent_);
    progress_layout->addLayout(header);
    progress_bar_ = new QProgressBar(progress_container_);
    progress_bar_->setObjectName(QStringLiteral("progress_bar"));
    progress_bar_->setRange(0, 100);
    progress_bar_->setTextVisible(false);
    progress_layout->addWidget(progress_bar_);
    progress_container_->hide();
    layout->addWidget(progress_container_, 0, Qt::AlignHCenter);

    helper_label_ = new QLabel(status_container_);
    helper_label_->setObjectName(QStringLiteral("helper_label"));
    helper_label_->setAlignment(Qt::AlignCenter);
    helper_label_->setWordWrap(true);
    helper_ = new HelperLine(helper_label_, this);
    layout->addWidget(helper_label_);

    error_label_ = new QLabel(status_container_);
    error_label_->setObjectName(QStringLiteral("error_label"));
    error_label_->setAlignment(Qt::AlignCenter);
    error_label_->setWordWrap(true);
    error_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(error_label_);
}

void RecorderWindow::_connect_signals()
{
    SettingsStore* settings = ctx_->settings_store;
    connect(settings_button_, &QPushButton::clicked, this, &RecorderWindow::_toggle_settings_panel);
    connect(import_button_, &QPushButton::clicked, this, &RecorderWindow::_handle_import);
    connect(record_button_, &RecordButton::clicked, this, &RecorderWindow::_on_record_clicked);
    connect(record_button_, &RecordButton::longPressTriggered, this, &RecorderWindow::_handle_record_long_press);
    connect(record_button_, &RecordButton::pressed, this, &RecorderWindow::_handle_record_press_start);
    connect(record_button_, &RecordButton::released, this, &RecorderWindow::_handle_record_press_end);
    connect(record_button_, &RecordButton::cancelHoldFinished, this, &RecorderWindow::_perform_cancel_action);
    connect(ctx_->recorder, &AudioRecorder::state_changed, this, &RecorderWindow::_handle_recording_state);
    connect(ctx_->recorder, &AudioRecorder::chunk_ready, this, &RecorderWindow::_handle_chunk_for_auto_stop);
    connect(settings, &SettingsStore::changed, this, &RecorderWindow::_update_settings_ui);
    connect(ctx_->transcript_store, &TranscriptStore::changed, this, &RecorderWindow::_handle_history_changed);
    connect(ctx_->engine, &WhisperEngine::status_changed, this, &RecorderWindow::_update_runtime_status);
    connect(ctx_->live_transcriber, &LiveTranscriptionService::state_changed, this,
            &RecorderWindow::_update_live_state);
    connect(settings_panel_, &SettingsPanel::live_toggled, settings, &SettingsStore::set_enable_live_transcription);
    connect(settings_panel_, &SettingsPanel::auto_start_toggled, settings, &SettingsStore::set_auto_start_on_launch);
    connect(settings_panel_, &SettingsPanel::translate_toggled, settings, &SettingsStore::set_translate_to_english);
    connect(settings_panel_, &SettingsPanel::auto_copy_toggled, settings,
            &SettingsStore::set_auto_copy_after_transcription);
    connect(settings_panel_, &SettingsPanel::auto_stop_toggled, settings, &SettingsStore::set_auto_stop_on_silence);
    connect(settings_panel_, &SettingsPanel::auto_stop_seconds_changed, settings,
            &SettingsStore::set_auto_stop_silence_seconds);
    connect(settings_panel_, &SettingsPanel::recycle_bin_toggled, settings, &SettingsStore::set_use_recycle_bin);
    connect(settings_panel_, &SettingsPanel::theme_mode_toggled, settings, &SettingsStore::set_use_dark_theme);
    connect(settings_panel_, &SettingsPanel::model_selected, this, &RecorderWindow::_handle_model_selected);
    connect(settings_panel_, &SettingsPanel::language_changed, settings, &SettingsStore::set_language);
    connect(settings_panel_, &SettingsPanel::delete_all_requested, this, &RecorderWindow::_delete_all_entries);
    connect(settings_panel_, &SettingsPanel::empty_trash_requested, this, &RecorderWindow::_empty_trash);
    connect(settings_panel_, &SettingsPanel::toggle_requested, this, &RecorderWindow::_toggle_settings_panel);
    connect(history_toggle_, &QPushButton::clicked, this, &RecorderWindow::_toggle_history_section);
    connect(history_panel_, &HistoryPanel::tab_changed, this, &RecorderWindow::_switch_history_tab);
    connect(history_panel_, &HistoryPanel::delete_requested, this, &RecorderWindow::_delete_entries);
    connect(history_panel_, &HistoryPanel::restore_requested, this, &RecorderWindow::_restore_entries);
    connect(history_panel_, &HistoryPanel::copy_requested, this, &RecorderWindow::_copy_text);
    connect(history_panel_, &HistoryPanel::share_requested, this, &RecorderWindow::_share_text);
    connect(history_panel_, &HistoryPanel::export_requested, this, &RecorderWindow::_export_entries);

    // Beyond the table: the recorder stopping by itself, jobs, failed writes and model files.
    connect(ctx_->recorder, &AudioRecorder::recording_interrupted, this,
            &RecorderWindow::_handle_recording_interrupted);
    connect(jobs_, &TranscriptionQueue::job_started, this, &RecorderWindow::_handle_job_started);
    connect(jobs_, &TranscriptionQueue::progress, this, [this](int percent) { _set_progress_value(percent); });
    connect(jobs_, &TranscriptionQueue::job_ended, this, &RecorderWindow::_handle_job_ended);
    connect(ctx_->transcript_store, &TranscriptStore::write_failed, this, [this](const QString& error) {
        _set_error(QStringLiteral("Could not save the history: %1").arg(error));
    });
    connect(settings, &SettingsStore::write_failed, this, [this](const QString& error) {
        _set_error(QStringLiteral("Could not save the settings: %1").arg(error));
    });
    connect(ctx_->model_manager, &WhisperModelManager::models_changed, this,
            &RecorderWindow::_refresh_model_availability);
    _connect_model_downloads();
}

void RecorderWindow::_connect_model_downloads()
{
    using Stage = ModelDownloadView::Stage;
    ModelDownloader* downloader = ctx_->model_downloader;
    connect(settings_panel_, &SettingsPanel::model_download_requested, this, &RecorderWindow::_start_model_download);
    connect(settings_panel_, &SettingsPanel::model_download_cancel_requested, downloader, &ModelDownloader::cancel);
    connect(model_missing_bar_, &ModelMissingBar::download_requested, this,
            [this] { _start_model_download(DEFAULT_MODEL_NAME); });
    connect(model_missing_bar_, &ModelMissingBar::cancel_requested, downloader,
            [downloader] { downloader->cancel(DEFAULT_MODEL_NAME); });
    connect(downloader, &ModelDownloader::size_known, this, [this](const QString& name, qint64 bytes) {
        _update_model_download(name, [bytes](ModelDownloadView& view) { view.size = bytes; });
    });
    connect(downloader, &ModelDownloader::progress, this, [this](const QString& name, qint64 received, qint64 total) {
        _update_model_download(name, [received, total](ModelDownloadView& view) {
            view.stage = Stage::Running;
            view.received = received;
            view.total = total;
            if (total >= 0)
                view.size = total;
        });
    });
    connect(downloader, &ModelDownloader::failed, this, [this](const QString& name, const QString& error) {
        _update_model_download(name, [error](ModelDownloadView& view) {
            view.stage = Stage::Failed;
            view.error = error;
        });
    });
    connect(downloader, &ModelDownloader::cancelled, this, [this](const QString& name) {
        _update_model_download(name, [](ModelDownloadView& view) { view.stage = Stage::Offer; });
    });
    connect(downloader, &ModelDownloader::finished, this, [this](const QString& name) {
        _update_model_download(name, [](ModelDownloadView& view) { view.stage = Stage::Offer; });
        // The folder watcher says so too, a moment later.
        _refresh_model_availability();
    });
}

void RecorderWindow::_start_model_download(const QString& name)
{
    // Running at once, so a second click cannot start it twice.
    _update_model_download(name, [](ModelDownloadView& view) {
        view.stage = ModelDownloadView::Stage::Running;
        view.received = 0;
        view.total = view.size;
    });
    ctx_->model_downloader->start(name);
}

void RecorderWindow::_update_model_download(const QString& name, const std::function<void(ModelDownloadView&)>& change)
{
    ModelDownloadView& view = model_downloads_[name];
    change(view);
    settings_panel_->set_model_download(name, view);
    if (name == DEFAULT_MODEL_NAME)
        _update_model_missing_bar();
}

void RecorderWindow::_update_model_missing_bar()
{
    model_missing_bar_->update_state(!has_any_model_, model_downloads_.value(DEFAULT_MODEL_NAME));
}

void RecorderWindow::_probe_missing_models()
{
    // Only once the user looks at the choices: the size of a missing model, as the
    // server tells it.
    for (const ModelOption& option : MODEL_OPTIONS) {
        if (!model_availability_.value(option.name, true) && !probed_models_.contains(option.name)) {
            probed_models_.insert(option.name);
            ctx_->model_downloader->probe(option.name);
        }
    }
}

void RecorderWindow::_install_shortcuts()
{
    // Window-wide, so that they work whichever child has the focus.
    const auto add = [this](const QKeySequence& keys, const QString& name, auto slot) {
        auto* shortcut = new QShortcut(keys, this);
        shortcut->setObjectName(name);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
        return keys;
    };
    const QKeySequence record = add(QKeySequence(Qt::CTRL | Qt::Key_R), QStringLiteral("record_shortcut"),
                                    &RecorderWindow::_handle_record);
    const QKeySequence import = add(QKeySequence(Qt::CTRL | Qt::Key_O), QStringLiteral("import_shortcut"),
                                    &RecorderWindow::_handle_import);
    const QKeySequence settings = add(QKeySequence(Qt::CTRL | Qt::Key_Comma), QStringLiteral("settings_shortcut"),
                                      &RecorderWindow::_toggle_settings_panel);
    add(QKeySequence(Qt::CTRL | Qt::Key_Q), QStringLiteral("quit_shortcut"), &RecorderWindow::close);
    add(QKeySequence(Qt::CTRL | Qt::Key_F), QStringLiteral("search_shortcut"), &RecorderWindow::_focus_history_search);
    record_button_->setToolTip(with_shortcut(QStringLiteral("Tap to record or stop; hold to cancel"), record));
    import_button_->setToolTip(with_shortcut(QStringLiteral("Import audio"), import));
    settings_button_->setToolTip(with_shortcut(QStringLiteral("Settings"), settings));
}

// ---------------------------------------------------------------------------
// Theming

void RecorderWindow::_apply_theme()
{
    const Palette& p = theme_.palette;
    const Typography& type = theme_.typography;
    const Spacing& spacing = theme_.spacing;
    const Shapes& shapes = theme_.shapes;

    restyle(centralWidget(), QStringLiteral("background-color: %1;").arg(p.background));
    restyle(scroll_area_, QStringLiteral("QScrollArea { background: transparent; border: none; }"));
    const QString icon_sheet =
        QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: %3px; border: 1px solid %4; "
                       "font-size: %5px; font-weight: %6; } "
                       "QPushButton:pressed { opacity: 0.9; } "
                       "QPushButton:disabled { color: %7; }")
            .arg(p.surface_alt, p.text)
            .arg(settings_button_->height() / 2)
            .arg(p.border)
            .arg(type.body.size)
            .arg(type.body.weight)
            .arg(p.text_muted);
    restyle(settings_button_, icon_sheet);
    restyle(import_button_, icon_sheet);
    _update_settings_icon(p.text);
    _update_import_icon(p.text);

    _apply_text_style(title_label_, type.title, p.text);
    _apply_text_style(subtitle_label_, type.body, p.text_muted);
    QFont subtitle_font = subtitle_label_->font();
    subtitle_font.setPointSize(std::max(7, type.body.size - 6));
    subtitle_font.setWeight(QFont::Weight(type.body.weight));
    subtitle_label_->setFont(subtitle_font);
    _apply_text_style(live_title_, type.subtitle, p.text);
    _apply_text_style(live_text_, type.caption, p.text_muted);
    _apply_text_style(helper_label_, type.caption, p.text_muted);
    _apply_text_style(error_label_, type.caption, p.danger);
    _apply_text_style(progress_caption_, type.caption, p.text);
    _apply_text_style(progress_percent_, type.caption, p.text);
    restyle(subtitle_label_, QStringLiteral("color: %1; letter-spacing: 0.25px;").arg(p.text_muted));

    _style_card(live_card_, p.surface);
    live_text_style_ = QStringLiteral("color: %1; %2").arg(p.text, font_css(type.body));
    live_placeholder_style_ = QStringLiteral("color: %1; %2").arg(p.text_muted, font_css(type.caption));
    live_error_style_ = QStringLiteral("color: %1; %2").arg(p.danger, font_css(type.caption));
    restyle(live_text_, live_placeholder_style_);

    settings_panel_->apply_theme(theme_);
    model_missing_bar_->apply_theme(theme_);
    history_panel_->apply_theme(theme_, history_tab_);

    restyle(history_toggle_,
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                           "padding: %5px %6px; %7 } QPushButton:pressed { opacity: 0.9; }")
                .arg(p.surface_alt, p.text, p.border)
                .arg(shapes.radius_md)
                .arg(spacing.sm)
                .arg(spacing.lg)
                .arg(font_css(type.body)));
    restyle(progress_bar_, QStringLiteral("QProgressBar { background-color: %1; border: 1px solid %2; "
                                          "border-radius: %3px; height: %3px; padding: 0px; } "
                                          "QProgressBar::chunk { background-color: %4; border-radius: %3px; }")
                               .arg(p.surface, p.border)
                               .arg(spacing.sm)
                               .arg(p.success));
    _apply_shadow(record_button_, 32, 10, 34);
    _update_record_button_style(_is_recording());
    _render_status_badge();
    _update_responsive_widths();  // the subtitle's font changed
}

void RecorderWindow::_update_record_button_style(bool recording)
{
    const Palette& p = theme_.palette;
    const TextStyle& subtitle = theme_.typography.subtitle;
    restyle(record_button_,
            QStringLiteral("QPushButton { background-color: %1; color: %2; border: none; border-radius: %3px; "
                           "padding: %4px %5px; font-size: %6px; font-weight: %7; } "
                           "QPushButton:pressed { opacity: 0.9; } "
                           "QPushButton:disabled { background-color: %8; color: %9; }")
                .arg(recording ? p.accent : p.success, p.surface)
                .arg(theme_.shapes.radius_md)
                .arg(theme_.spacing.md)
                .arg(theme_.spacing.xl)
                .arg(subtitle.size + 2)
                .arg(subtitle.weight)
                .arg(p.surface_alt, p.text_muted));
    record_button_->set_corner_radius(theme_.shapes.radius_md);
}

void RecorderWindow::_style_card(QWidget* widget, const QString& background)
{
    restyle(widget, QStringLiteral("background-color: %1; border: 1px solid %2; border-radius: %3px;")
                        .arg(background, theme_.palette.border)
                        .arg(theme_.shapes.radius_lg));
}

void RecorderWindow::_apply_text_style(QLabel* label, const TextStyle& style, const QString& color)
{
    label->setFont(styled_font(label->font(), style));
    restyle(label, QStringLiteral("color: %1;").arg(color));
}

void RecorderWindow::_apply_shadow(QWidget* widget, int blur, int y_offset, int alpha)
{
    auto* shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blur);
    shadow->setOffset(0, y_offset);
    shadow->setColor(QColor(0, 0, 0, alpha));
    widget->setGraphicsEffect(shadow);  // deletes the previous effect
}

void RecorderWindow::_update_settings_icon(const QString& color)
{
    settings_button_->setIcon(QIcon(settings_icon(color)));
    settings_button_->setIconSize(QSize(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE));
}

void RecorderWindow::_update_import_icon(const QString& color)
{
    import_button_->setIcon(QIcon(import_icon(color)));
    import_button_->setIconSize(QSize(WINDOW_ICON_SIZE, WINDOW_ICON_SIZE));
}

void RecorderWindow::_register_responsive_section(QWidget* widget, std::optional<int> max_width,
                                                  std::optional<int> min_width)
{
    widget->setSizePolicy(QSizePolicy::Expanding, widget->sizePolicy().verticalPolicy());
    responsive_sections_.push_back({widget, max_width, min_width});
}

void RecorderWindow::_update_responsive_widths()
{
    if (responsive_sections_.empty())
        return;
    const int available = ResponsiveWidths::available(width());
    for (const ResponsiveSection& section : responsive_sections_) {
        const int target = ResponsiveWidths::section_max(available, section.max_width);
        section.widget->setMaximumWidth(target);
        section.widget->setMinimumWidth(ResponsiveWidths::section_min(target, section.min_width));
    }
    _adjust_dynamic_widths(available);
}

void RecorderWindow::_adjust_dynamic_widths(int available)
{
    const int max_width = ResponsiveWidths::subtitle_max(available, hero_copy_ratio_);
    subtitle_label_->setMaximumWidth(max_width);
    // A word-wrapped label asks for little width and would wrap early: let it take
    // what its text needs, up to the maximum.
    const int text_width = subtitle_label_->fontMetrics().horizontalAdvance(subtitle_label_->text()) + 2;
    subtitle_label_->setMinimumWidth(std::min(max_width, text_width));
}

void RecorderWindow::resizeEvent(QResizeEvent* event)
{
    _update_responsive_widths();
    QMainWindow::resizeEvent(event);
}

QString RecorderWindow::_current_model_label() const
{
    // The model a job will really load: the preferred one when present, else what
    // the manager falls back to.
    const QString preferred = preferred_model_name(ctx_->settings_store->state());
    const std::optional<WhisperModelInfo> used = ctx_->model_manager->pick(preferred);
    return model_label_for(used ? used->name : preferred, true);
}

void RecorderWindow::_toggle_settings_panel()
{
    settings_expanded_ = !settings_expanded_;
    settings_section_->set_expanded(settings_expanded_);
    settings_panel_->set_expanded(settings_expanded_);
    if (settings_expanded_)
        _probe_missing_models();
}

void RecorderWindow::_focus_history_search()
{
    if (!history_expanded_)
        _toggle_history_section();
    history_panel_->focus_search();
}

void RecorderWindow::_toggle_history_section()
{
    history_expanded_ = !history_expanded_;
    history_toggle_->setText(history_expanded_ ? QStringLiteral("Hide transcription history")
                                               : QStringLiteral("Expand transcription history"));
    history_section_->set_expanded(history_expanded_);
}

// ---------------------------------------------------------------------------
// Recording and transcription

void RecorderWindow::_show_helper_message(const QString& text, int duration_ms)
{
    helper_->show_message(text, duration_ms);
}

void RecorderWindow::_set_error(const QString& text)
{
    error_label_->setText(text);
}

bool RecorderWindow::_is_recording() const
{
    return ctx_->recorder->state().kind == RecordingKind::Recording;
}

void RecorderWindow::_on_record_clicked()
{
    if (swallow_next_click_) {
        swallow_next_click_ = false;
        return;
    }
    _handle_record();
}

void RecorderWindow::_handle_record()
{
    if (is_transcribing()) {
        _show_helper_message(QStringLiteral("Hold to cancel transcription."));
        return;
    }
    if (_is_recording()) {
        _stop_recording();
        return;
    }
    const Outcome<QString> started = ctx_->recorder->start_recording();
    if (!started) {
        _set_error(started.error());
        return;
    }
    record_timer_->start();
    _show_helper_message(QStringLiteral("Recording\u2026 tap again to stop."));
    _set_error(QString());
}

void RecorderWindow::_handle_recording_state(const RecordingState& state)
{
    const bool recording = state.kind == RecordingKind::Recording;
    if (recording) {
        record_button_->setText(QStringLiteral("Recording\u2026 tap to stop"));
        silence_.reset();
    } else {
        record_button_->setText(kTapText);
    }
    _update_record_button_style(recording);
    _render_status_badge();
}

void RecorderWindow::_update_record_duration()
{
    const RecordingState state = ctx_->recorder->state();
    if (state.kind != RecordingKind::Recording || !state.started_at) {
        record_timer_->stop();
        return;
    }
    const double elapsed_ms = std::trunc((now_seconds() - *state.started_at) * 1000.0);
    record_button_->setText(QStringLiteral("Recording \u00B7 %1").arg(format_duration(elapsed_ms)));
}

void RecorderWindow::_stop_recording()
{
    Outcome<StoppedRecording> stopped = ctx_->recorder->stop_recording();
    if (!stopped) {
        _set_error(stopped.error());
        return;
    }
    record_timer_->stop();
    _start_transcription_task({EntrySource::Microphone, stopped->file_path, stopped->duration_ms, stopped->written});
}

void RecorderWindow::_handle_recording_interrupted(const StoppedRecording& recording, const QString& reason)
{
    // What was captured before the device or the disk gave up is transcribed as usual.
    record_timer_->stop();
    _abort_cancel_hold();
    _start_transcription_task({EntrySource::Microphone, recording.file_path, recording.duration_ms, recording.written});
    _show_helper_message(reason, 0);
}

void RecorderWindow::_handle_chunk_for_auto_stop(const QByteArray& chunk)
{
    const SettingsState& settings = ctx_->settings_store->state();
    if (!_is_recording() || !settings.auto_stop_on_silence)
        return;
    if (silence_.feed(chunk, settings.auto_stop_silence_seconds))
        _stop_recording();
}

void RecorderWindow::_handle_record_press_start()
{
    cancel_hold_target_.reset();
    swallow_next_click_ = false;
}

void RecorderWindow::_handle_record_long_press()
{
    if (_is_recording())
        _begin_cancel_hold(kRecordingTarget);
    else if (is_transcribing())
        _begin_cancel_hold(kTranscriptionTarget);
}

void RecorderWindow::_begin_cancel_hold(const QString& target)
{
    cancel_hold_target_ = target;
    swallow_next_click_ = true;
    const bool transcription = target == kTranscriptionTarget;
    record_button_->start_cancel_hold(transcription ? TRANSCRIPTION_HOLD_MS : RECORDING_HOLD_MS);
    _show_helper_message(transcription ? QStringLiteral("Hold to cancel transcription")
                                       : QStringLiteral("Hold to cancel recording"));
}

void RecorderWindow::_handle_record_press_end()
{
    _abort_cancel_hold();
}

void RecorderWindow::_abort_cancel_hold()
{
    if (!cancel_hold_target_)
        return;
    record_button_->cancel_cancel_hold();
    cancel_hold_target_.reset();
    _show_helper_message(QString());
}

void RecorderWindow::_perform_cancel_action()
{
    if (!cancel_hold_target_)
        return;
    const QString target = *cancel_hold_target_;
    cancel_hold_target_.reset();
    record_button_->cancel_cancel_hold();
    if (target == kRecordingTarget)
        _cancel_recording_session();
    else
        _cancel_transcription();
}

void RecorderWindow::_cancel_recording_session()
{
    if (!_is_recording())
        return;
    ctx_->recorder->discard_recording();
    record_timer_->stop();
    _show_helper_message(QStringLiteral("Recording cancelled."));
    _render_status_badge();
}

void RecorderWindow::_cancel_transcription()
{
    jobs_->cancel();
    _hide_progress_ui();
    _show_helper_message(QStringLiteral("Cancelling\u2026"));
    _render_status_badge();
}

void RecorderWindow::_start_transcription_task(const TranscriptionRequest& request)
{
    if (!jobs_->submit(request))
        _show_helper_message(QStringLiteral("Queued: %1").arg(QFileInfo(request.file_path).fileName()));
}

void RecorderWindow::_handle_job_started(const TranscriptionRequest& request)
{
    _show_progress_ui(request.duration_ms > 0 ? std::optional<qint64>(request.duration_ms) : std::nullopt);
    _show_helper_message(QString());
    _set_error(QString());
    _render_status_badge();
}

void RecorderWindow::_handle_job_ended(const TranscriptionReport& report)
{
    if (report.cancelled) {
        // Its window state went with the cancel; only say how it ended, unless
        // something newer has the window's attention by now.
        if (is_transcribing() || _is_recording())
            return;
        _hide_progress_ui();
        _show_helper_message(report.created ? QStringLiteral("Saved to history.")
                                            : QStringLiteral("Transcription cancelled."));
        _render_status_badge();
        return;
    }
    _set_progress_value(100);
    _hide_progress_ui();
    if (report.created) {
        const CreatedEntry& created = *report.created;
        const bool copy = ctx_->settings_store->state().auto_copy_after_transcription;
        if (copy)
            QGuiApplication::clipboard()->setText(created.entry.text);
        QStringList warnings;
        if (report.recording_error)
            warnings << QStringLiteral("Recording stopped: %1").arg(*report.recording_error);
        if (created.keep_error)
            warnings << QStringLiteral("The audio could not be kept: %1").arg(*created.keep_error);
        if (created.save_error) {
            warnings << QStringLiteral("Could not save the history: %1").arg(*created.save_error);
            _show_helper_message(copy ? QStringLiteral("Copied to clipboard.") : QString());
        } else {
            _show_helper_message(copy ? QStringLiteral("Saved & copied to clipboard.")
                                      : QStringLiteral("Saved to history."));
        }
        _set_error(warnings.join(QLatin1Char('\n')));
    } else if (report.aborted) {
        _show_helper_message(QStringLiteral("Transcription cancelled."));
    } else {
        _set_error(report.error);
        _show_helper_message(QStringLiteral("Transcription error."), 0);
    }
    _render_status_badge();
}

void RecorderWindow::_show_progress_ui(std::optional<qint64> duration_hint_ms)
{
    progress_caption_->setText(progress_caption(duration_hint_ms, _current_model_label()));
    // The centred status column does not hand height-for-width down to a wrapped
    // caption: reserve its wrapped height at the width it will have.
    const int caption_width = progress_container_->maximumWidth() - theme_.spacing.sm -
                              progress_percent_->fontMetrics().horizontalAdvance(QStringLiteral("100%"));
    progress_caption_->setMinimumHeight(progress_caption_->heightForWidth(caption_width));
    _set_progress_value(0);
    progress_container_->show();
    helper_label_->hide();
    error_label_->hide();
}

void RecorderWindow::_hide_progress_ui()
{
    progress_container_->hide();
    helper_label_->setVisible(!helper_label_->text().isEmpty());
    error_label_->show();
}

void RecorderWindow::_set_progress_value(double value)
{
    const int clamped = clamp_percent(value);
    progress_bar_->setValue(clamped);
    progress_percent_->setText(percent_text(clamped));
}

void RecorderWindow::_render_status_badge()
{
    const TextStyle& caption = theme_.typography.caption;
    QFont font = styled_font(status_badge_->font(), caption);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    const BadgeContent content =
        status_badge_content({is_transcribing(), _is_recording(), runtime_status_}, theme_.palette);
    status_badge_->setFont(font);
    status_badge_->set_padding(theme_.spacing.md, theme_.spacing.xs);
    status_badge_->set_badge_colors(content.background, content.border, theme_.shapes.pill);
    status_badge_->set_text_color(content.text_color);
    status_badge_->setText(content.text);
}

void RecorderWindow::_update_live_state(const LiveTranscriptionState& state)
{
    const bool enabled = ctx_->settings_store->state().enable_live_transcription;
    live_section_->set_expanded(enabled);
    if (!enabled) {
        restyle(live_text_, live_placeholder_style_);
        live_text_->setText(QStringLiteral("Live transcription disabled."));
        return;
    }
    if (state.kind == LiveKind::Error) {
        restyle(live_text_, live_error_style_);
        live_text_->setText(state.reason && !state.reason->isEmpty() ? *state.reason
                                                                     : QStringLiteral("Live transcription error"));
    } else if (state.kind == LiveKind::Running && !state.text.isEmpty()) {
        restyle(live_text_, live_text_style_);
        live_text_->setText(state.text);
    } else {
        restyle(live_text_, live_placeholder_style_);
        live_text_->setText(_is_recording() ? kLivePlaceholderRecording : kLivePlaceholderIdle);
    }
}

void RecorderWindow::_update_runtime_status(const WhisperRuntimeStatus& status)
{
    runtime_status_ = status;
    if (status.kind == WhisperRuntimeKind::Error && status.message && !status.message->isEmpty())
        _show_helper_message(*status.message, 0);
    _render_status_badge();
}

// ---------------------------------------------------------------------------
// Import, settings, models and history

void RecorderWindow::_handle_import()
{
    if (_is_recording()) {
        dialogs_->inform(this, QStringLiteral("Busy"), QStringLiteral("Stop recording before importing."));
        return;
    }
    import_files(dialogs_->open_audio_files(this));
}

void RecorderWindow::import_files(const QStringList& paths)
{
    if (paths.isEmpty())
        return;
    if (_is_recording()) {
        dialogs_->inform(this, QStringLiteral("Busy"), QStringLiteral("Stop recording before importing."));
        return;
    }
    for (const QString& path : paths)
        _start_transcription_task({EntrySource::Import, QFileInfo(path).absoluteFilePath(), 0, {}});
}

void RecorderWindow::_update_settings_ui(const SettingsState& state)
{
    const bool theme_changed = state.use_dark_theme != is_dark_mode_;
    settings_panel_->update_state(state, model_availability_);
    _update_live_state(ctx_->live_transcriber->state());
    if (state.use_recycle_bin != recycle_bin_enabled_) {
        recycle_bin_enabled_ = state.use_recycle_bin;
        _refresh_from_store();
    }
    if (theme_changed) {
        is_dark_mode_ = state.use_dark_theme;
        theme_ = get_theme(is_dark_mode_);
        _apply_theme();
    }
}

void RecorderWindow::_fetch_models()
{
    QSet<QString> names;
    for (const WhisperModelInfo& model : ctx_->model_manager->available_models())
        names.insert(model.name);
    model_availability_.clear();
    for (const ModelOption& option : MODEL_OPTIONS)
        model_availability_.insert(option.name, names.contains(option.name));
    // Any model, also one outside the choices: a job falls back to it.
    has_any_model_ = !names.isEmpty();
}

void RecorderWindow::_refresh_model_availability()
{
    _fetch_models();
    settings_panel_->update_state(ctx_->settings_store->state(), model_availability_);
    _update_model_missing_bar();
}

void RecorderWindow::_handle_model_selected(const QString& model_name)
{
    const SettingsState& settings = ctx_->settings_store->state();
    const QString current = preferred_model_name(settings);
    if (model_name == current && !model_loading_name_)
        return;
    if (model_loading_name_) {
        if (*model_loading_name_ != model_name)
            _show_helper_message(QStringLiteral("Model switch already in progress."));
        return;
    }
    const QString previous = current;
    const QString label = model_label_for(model_name);
    model_loading_name_ = model_name;
    settings_panel_->set_model_loading(model_name, true);
    ctx_->settings_store->set_preferred_model_name(model_name);
    _show_helper_message(QStringLiteral("%1 model selected. Preparing\u2026").arg(label));

    const WhisperLoadOptions options{settings.whisper_threads, model_name, settings.translate_to_english,
                                     std::nullopt, settings.warmup_prompt};
    WhisperEngine* engine = ctx_->engine;
    WhisperModelManager* models = ctx_->model_manager;
    WorkerSignals* task = runner_->submit([engine, models, options, model_name, abort = ctx_->shutdown_check()] {
        // The model named, or none: the engine's fallback to another model is for jobs.
        const std::optional<WhisperModelInfo> named = models->pick(model_name);
        if (!named || named->name != model_name)
            return false;
        const Outcome<QString> ready = engine->ensure_ready(options, abort);
        if (!ready && !ready.aborted())
            throw std::runtime_error(ready.error().toStdString());
        return ready.has_value();
    });
    connect(task, &WorkerSignals::finished, this, [this, model_name, previous](const QVariant& value) {
        _handle_model_load_finished(model_name, value.toBool(), previous);
    });
    connect(task, &WorkerSignals::failed, this, [this, model_name, previous](const QString& error) {
        _handle_model_load_error(model_name, previous, error);
    });
}

void RecorderWindow::_handle_model_load_finished(const QString& model_name, bool success, const QString& previous)
{
    settings_panel_->set_model_loading(model_name, false);
    model_loading_name_.reset();
    if (success) {
        _set_error(QString());
        _show_helper_message(QStringLiteral("%1 model ready.").arg(model_label_for(model_name)));
    } else {
        _revert_model_selection(previous, QStringLiteral("Model unavailable."), std::nullopt);
    }
}

void RecorderWindow::_handle_model_load_error(const QString& model_name, const QString& previous,
                                              const QString& error)
{
    settings_panel_->set_model_loading(model_name, false);
    model_loading_name_.reset();
    const QString message = error.isEmpty() ? QStringLiteral("Model load failed.") : error;
    _revert_model_selection(previous, QStringLiteral("Model load failed."), message);
}

void RecorderWindow::_revert_model_selection(const QString& previous, const QString& helper_text,
                                             const std::optional<QString>& error_text)
{
    ctx_->settings_store->set_preferred_model_name(previous);
    _set_error(error_text.value_or(helper_text));
    _show_helper_message(helper_text, 0);
}

void RecorderWindow::_handle_history_changed(const QList<TranscriptionEntry>& entries, quint64 revision)
{
    // A snapshot from the job's thread may arrive after a newer one from this thread.
    if (revision < history_revision_)
        return;
    history_revision_ = revision;
    _refresh_history(entries);
}

void RecorderWindow::_refresh_from_store()
{
    TranscriptStore* store = ctx_->transcript_store;
    history_revision_ = std::max(history_revision_, store->revision());
    _refresh_history(store->entries());
}

void RecorderWindow::_refresh_history(const QList<TranscriptionEntry>& entries)
{
    const HistoryView view =
        plan_history({entries, history_tab_, ctx_->settings_store->state().use_recycle_bin, known_history_ids_});
    active_entries_ = view.active;
    trash_entries_ = view.trash;
    history_tab_ = view.tab;
    history_panel_->update_entries(view.shown(), ctx_->settings_store->state().use_recycle_bin, history_tab_,
                                   int(view.active.size()), int(view.trash.size()), view.highlight_ids);
    known_history_ids_ = view.known_ids;
}

void RecorderWindow::_switch_history_tab(const QString& tab)
{
    if (tab == HISTORY_TAB_TRASH && !ctx_->settings_store->state().use_recycle_bin)
        return;
    history_tab_ = tab;
    history_panel_->clear_selection();
    _refresh_from_store();
}

void RecorderWindow::_delete_entries(const QStringList& ids)
{
    if (ids.isEmpty())
        return;
    if (ctx_->settings_store->state().use_recycle_bin && history_tab_ == HISTORY_TAB_ACTIVE)
        ctx_->transcript_store->move_to_trash(id_set(ids));
    else
        ctx_->transcript_store->purge(id_set(ids));
}

void RecorderWindow::_restore_entries(const QStringList& ids)
{
    ctx_->transcript_store->restore(id_set(ids));
}

const QList<TranscriptionEntry>& RecorderWindow::_entries_of_tab() const
{
    return history_tab_ == HISTORY_TAB_ACTIVE ? active_entries_ : trash_entries_;
}

void RecorderWindow::_copy_text(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = select_entries(_entries_of_tab(), ids);
    if (selected.isEmpty())
        return;
    QGuiApplication::clipboard()->setText(joined_texts(selected));
    _show_helper_message(QStringLiteral("Copied to clipboard."));
}

void RecorderWindow::_share_text(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = select_entries(_entries_of_tab(), ids);
    if (selected.isEmpty())
        return;
    const std::optional<QString> path =
        dialogs_->save_text_file(this, QDir::home().filePath(default_save_name(selected)));
    if (!path)
        return;
    // Written whole or not at all: a failed save never leaves half a file in place.
    if (const auto saved = write_whole_file(*path, joined_texts(selected).toUtf8(), FileMode::Text); !saved) {
        _set_error(saved.error());
        _show_helper_message(QStringLiteral("Failed to save transcription."), 0);
        return;
    }
    _set_error(QString());
    _show_helper_message(QStringLiteral("Transcription saved."));
}

void RecorderWindow::_export_entries(const QStringList& ids)
{
    const QList<TranscriptionEntry> selected = select_entries(_entries_of_tab(), ids);
    if (selected.isEmpty())
        return;
    const QString proposed = QDir::home().filePath(export_file_name(selected.first(), OutputFormat::Srt));
    const std::optional<ExportTarget> target =
        dialogs_->export_target(this, proposed, static_cast<int>(selected.size()));
    if (!target)
        return;
    QList<ExportFile> files;
    if (selected.size() == 1) {
        // The dialog asked before replacing the file it was given.
        files.append({with_export_extension(target->path, target->format),
                      export_contents(selected.first(), target->format)});
    } else {
        const QString folder = QFileInfo(target->path).absolutePath();
        files = plan_export(selected, folder, target->format);
        const qsizetype existing =
            std::count_if(files.begin(), files.end(), [](const ExportFile& f) { return QFileInfo::exists(f.path); });
        const QString question = existing == 1 ? QStringLiteral("1 file already exists in %1. Replace it?")
                                               : QStringLiteral("%2 files already exist in %1. Replace them?");
        if (existing > 0
            && !dialogs_->ask(this, QStringLiteral("Export"), question.arg(QDir::toNativeSeparators(folder)).arg(existing))) {
            files.removeIf([](const ExportFile& f) { return QFileInfo::exists(f.path); });
        }
    }
    for (const ExportFile& export_file : std::as_const(files)) {
        // Written whole or not at all, as the text save.
        if (const auto written = write_whole_file(export_file.path, export_file.contents.toUtf8()); !written) {
            _set_error(QStringLiteral("Could not export %1: %2").arg(export_file.path, written.error()));
            _show_helper_message(QStringLiteral("Export failed."), 0);
            return;
        }
    }
    _set_error(QString());
    if (files.size() == 1)
        _show_helper_message(QStringLiteral("Exported to %1.").arg(QFileInfo(files.first().path).fileName()));
    else
        _show_helper_message(QStringLiteral("Exported %1 transcriptions.").arg(files.size()));
}

void RecorderWindow::_delete_all_entries()
{
    if (!dialogs_->ask(this, QStringLiteral("Delete all"), QStringLiteral("Delete all transcriptions?")))
        return;
    if (ctx_->settings_store->state().use_recycle_bin) {
        QStringList ids;
        for (const TranscriptionEntry& entry : active_entries_)
            ids.append(entry.id);
        ctx_->transcript_store->move_to_trash(id_set(ids));
    } else {
        ctx_->transcript_store->clear();
    }
}

void RecorderWindow::_empty_trash()
{
    if (!dialogs_->ask(this, QStringLiteral("Empty recycle bin"), QStringLiteral("Permanently delete trashed items?")))
        return;
    ctx_->transcript_store->clear_trash();
}

void RecorderWindow::_auto_start_if_idle()
{
    if (ctx_->settings_store->state().auto_start_on_launch && !_is_recording())
        _handle_record();
}

}  // namespace ambrel
