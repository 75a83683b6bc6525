#pragma once

#include "records/transcription_entry.h"
#include "theme/theme.h"
#include "ui/components/history_preview.h"

#include <QFrame>

class QGraphicsOpacityEffect;
class QHBoxLayout;
class QLabel;
class QPropertyAnimation;

namespace ambrel {

class HistoryActionButton;

// One history entry: its text (a preview of long texts, expandable), when and how
// long, and its buttons. A left click anywhere but on a button toggles selection.
class HistoryCard : public QFrame {
    Q_OBJECT
public:
    static constexpr int PREVIEW_MAX_HEIGHT = 96;
    static constexpr int FLASH_MS = 600;

    HistoryCard(const TranscriptionEntry& entry, const Theme& theme, QWidget* parent = nullptr, bool is_latest = false);

    const TranscriptionEntry& entry() const { return entry_; }
    bool is_selected() const { return selected_; }
    bool is_expanded() const { return expanded_; }
    bool is_latest() const { return is_latest_; }
    bool preview_is_truncated() const { return preview_.truncated; }

    // Sets the selection look without emitting selection_changed.
    void set_selected(bool selected);
    // Fades an accent overlay from half to no opacity.
    void flash_highlight();

signals:
    void selection_changed(const QString& id, bool selected);
    void copy_requested(const QString& id);
    void share_requested(const QString& id);
    void export_requested(const QString& id);
    void restore_requested(const QString& id);
    // The transcript view, with its audio and corrections.
    void open_requested(const QString& id);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    HistoryActionButton* _add_button(const QString& text, const QString& name, const QString& accessible_name,
                                     const QString& emphasis);
    void _update_text_display();
    void _toggle_expanded();

    TranscriptionEntry entry_;
    Theme theme_;  // for its metrics; the colours come from the palette and the style sheet
    bool selected_ = false;
    bool expanded_ = false;
    bool is_latest_;
    HistoryPreview preview_;

    QLabel* text_label_;
    QLabel* meta_label_;
    QHBoxLayout* action_row_;
    HistoryActionButton* expand_button_;
    QWidget* overlay_ = nullptr;
    QGraphicsOpacityEffect* overlay_effect_ = nullptr;
    QPropertyAnimation* overlay_animation_ = nullptr;
};

}  // namespace ambrel
