#pragma once

#include "theme/theme.h"
#include "ui/components/model_download_control.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace ambrel {

// "No speech model yet" and the download of one model, on a single line: what the
// window shows under the record button while no speech model is installed.
class ModelMissingBar : public QWidget {
    Q_OBJECT
public:
    ModelMissingBar(const QString& model_label, const Theme& theme, QWidget* parent = nullptr);

    // Shown only while `missing`; the download as the settings panel shows it.
    void update_state(bool missing, const ModelDownloadView& view);

    ModelDownloadControl* download_control() const { return download_; }

signals:
    void download_requested();
    void cancel_requested();

private:
    QLabel* text_label_;
    ModelDownloadControl* download_;
};

}  // namespace ambrel
