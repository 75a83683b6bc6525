#pragma once

#include "theme/theme.h"
#include "view/model_download_view.h"

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace ambrel {

// "Download (31.3 MB)" for a missing model; while it runs, the progress and
// "Cancel"; after a failure, the reason and "Download" again. Stacked under a
// model's chip (vertical), or on one line (horizontal) with the text first.
class ModelDownloadControl : public QWidget {
    Q_OBJECT
public:
    ModelDownloadControl(const QString& model_label, const Theme& theme, Qt::Orientation orientation = Qt::Vertical,
                         QWidget* parent = nullptr);

    void set_view(const ModelDownloadView& view);
    const ModelDownloadView& view() const { return view_; }

signals:
    void download_requested();
    void cancel_requested();

private:
    QString model_label_;
    bool inline_;
    ModelDownloadView view_;
    QPushButton* download_button_;
    QLabel* status_label_;
    QPushButton* cancel_button_;
};

}  // namespace ambrel
