/*
 * Lays a fixed notice and a ModelDownloadControl on one centred line, passes the control's two
 * requests on as the bar's own signals, and takes its state back through update_state().
 */
#include "ui/components/model_missing_bar.h"

#include "theme/themes.h"

#include <QHBoxLayout>
#include <QLabel>

namespace ambrel {

ModelMissingBar::ModelMissingBar(const QString& model_label, const Theme& theme, QWidget* parent)
    : QWidget(parent),
      text_label_(new QLabel(QStringLiteral("No speech model yet"), this)),
      download_(new ModelDownloadControl(model_label, theme, Qt::Horizontal, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme.spacing.md);
    text_label_->setObjectName(QStringLiteral("model_missing_text"));
    download_->setObjectName(QStringLiteral("model_missing_download"));
    // Centred as a whole; the download's text may still wrap within the line.
    layout->addStretch(1);
    layout->addWidget(text_label_);
    layout->addWidget(download_);
    layout->addStretch(1);
    connect(download_, &ModelDownloadControl::download_requested, this, &ModelMissingBar::download_requested);
    connect(download_, &ModelDownloadControl::cancel_requested, this, &ModelMissingBar::cancel_requested);
    text_label_->setFont(styled_font(text_label_->font(), theme.typography.caption));
}

void ModelMissingBar::update_state(bool missing, const ModelDownloadView& view)
{
    // The view goes in even when the bar is about to hide, and before it shows, so the bar does
    // not appear with outdated progress or an old failure.
    download_->set_view(view);
    setVisible(missing);
}

}  // namespace ambrel
