#pragma once

#include "theme/theme.h"
#include "view/progress_text.h"

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace ambrel {

class HelperLine;

// Under the record button: a job's progress block, the helper line of short
// messages and the error line. While the progress block shows, the two lines hide.
class StatusArea : public QWidget {
    Q_OBJECT
public:
    explicit StatusArea(const Theme& theme, QWidget* parent = nullptr);

    // A duration of 0 keeps the message until the next; an empty text clears it.
    void show_message(const QString& text, int duration_ms);
    void set_error(const QString& text);
    void show_progress(const ProgressView& view);
    void hide_progress();
    void set_progress(const ProgressView& view);

private:
    Theme theme_;
    QWidget* progress_container_;
    QLabel* progress_caption_;
    QLabel* progress_percent_;
    QProgressBar* progress_bar_;
    QLabel* progress_position_;
    QLabel* progress_heard_;
    QLabel* helper_label_;
    QLabel* error_label_;
    HelperLine* helper_;
};

}  // namespace ambrel
