#pragma once

#include "theme/theme.h"
#include "view/transcript_view_plan.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QVBoxLayout;

namespace ambrel {

class ChoiceBox;

// One transcript, inside the window: its segments with their times, the word being
// heard lit while the kept audio plays, a play bar, corrections in place and a
// second run with another model. Emits what the user asks for; takes the entry and
// the playback each in one call.
class TranscriptPage : public QWidget {
    Q_OBJECT
public:
    explicit TranscriptPage(const Theme& theme, QWidget* parent = nullptr);

    void show_transcript(const TranscriptPageState& state);
    void show_playback(const PlaybackState& playback);
    const TranscriptionEntry& entry() const { return state_.entry; }
    // The segment and word lit now.
    PlayPlace lit() const { return lit_; }

signals:
    void back_requested();
    void play_toggled();
    // Play from there (a word or a segment's time clicked).
    void seek_requested(qint64 position_ms);
    // Go there, playing or not as before (the keys and the position bar).
    void move_requested(qint64 position_ms);
    void speed_requested(double speed);
    void correction_requested(int segment, const QString& text);
    void undo_requested(int segment);
    void again_requested(const QString& model_name);

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QLabel* text = nullptr;
        QLineEdit* editor = nullptr;
        QPushButton* edit = nullptr;
        QPushButton* undo = nullptr;
    };
    void _rebuild_rows();
    QWidget* _make_row(int index, const TranscriptionSegment& segment);
    void _paint_row(int index, int lit_word);
    // The row of segment `index`; -1, an entry without segments, has the one row.
    const Row& _row(int index) const { return rows_[index < 0 ? 0 : index]; }
    void _start_edit(int index);
    void _finish_edit(int index, bool keep);
    void _step(qint64 step_ms);
    void _fit_play_button();
    SegmentColors _colors() const;

    Theme theme_;
    TranscriptPageState state_;
    PlaybackState playback_;
    PlayPlace lit_;
    QList<Row> rows_;

    QLabel* title_;
    QLabel* meta_;
    QWidget* play_bar_;
    QPushButton* play_button_;
    QSlider* position_;
    QLabel* time_;
    ChoiceBox* speed_;
    QLabel* audio_note_;
    QWidget* rows_holder_;
    QVBoxLayout* rows_layout_;
    ChoiceBox* again_model_;
    QPushButton* again_button_;
    QLabel* again_note_;
    bool slider_held_ = false;
};

}  // namespace ambrel
