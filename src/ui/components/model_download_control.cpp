/*
 * Lets the user start or cancel a model download and shows its progress or failure. The
 * constructor builds a download button, a status text and a cancel button once, in a row or a
 * column; set_view() then derives from a ModelDownloadView which of them are visible and what they
 * say. The control downloads nothing itself: its buttons emit download_requested and
 * cancel_requested, and its look changes only with the next set_view() call.
 */
#include "ui/components/model_download_control.h"

#include "ui/components/focus_ring.h"
#include "ui/components/restyle.h"
#include "utils/formatting.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ambrel {
namespace {

// The widest the text gets on one line before it wraps: a long failure reason
// must leave the line room for its button at the window's narrowest.
constexpr int kInlineTextMaxWidth = 240;

}  // namespace

ModelDownloadControl::ModelDownloadControl(const QString& model_label, const Theme& theme,
                                           Qt::Orientation orientation, QWidget* parent)
    : QWidget(parent),
      model_label_(model_label),
      inline_(orientation == Qt::Horizontal),
      download_button_(new QPushButton(QStringLiteral("Download"), this)),
      status_label_(new QLabel(this)),
      cancel_button_(new QPushButton(QStringLiteral("Cancel"), this))
{
    // The cast gives both branches of the conditional a common type, which two unrelated layout
    // pointers would not have.
    QBoxLayout* layout = inline_ ? static_cast<QBoxLayout*>(new QHBoxLayout(this)) : new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(inline_ ? theme.spacing.sm : theme.spacing.xs);
    download_button_->setObjectName(QStringLiteral("download_button"));
    download_button_->setAccessibleName(QStringLiteral("Download the %1 model").arg(model_label));
    status_label_->setObjectName(QStringLiteral("download_status"));
    status_label_->setAlignment(inline_ ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    status_label_->setWordWrap(true);
    cancel_button_->setObjectName(QStringLiteral("cancel_download_button"));
    cancel_button_->setAccessibleName(QStringLiteral("Cancel the download of the %1 model").arg(model_label));
    for (QPushButton* button : {download_button_, cancel_button_}) {
        button->setProperty("variant", QStringLiteral("download"));
        button->setCursor(Qt::PointingHandCursor);
        FocusRing::install(button, theme.shapes.radius_sm);
        // Qt draws square corners when the radius exceeds half the height.
        button->setMinimumHeight(2 * theme.shapes.radius_sm + 2);
    }
    // On one line the text reads first: "42% (…) Cancel", "<reason> Download".
    if (inline_)
        layout->addWidget(status_label_, 1);
    // The status text is added before this button in a row and after it in a column, so the order
    // of these calls is the order on screen.
    layout->addWidget(download_button_);
    if (!inline_)
        layout->addWidget(status_label_);
    layout->addWidget(cancel_button_);
    connect(download_button_, &QPushButton::clicked, this, &ModelDownloadControl::download_requested);
    connect(cancel_button_, &QPushButton::clicked, this, &ModelDownloadControl::cancel_requested);
    // Applies the default view, so that the buttons and the text match a stage before the first
    // call from outside.
    set_view(view_);
}

void ModelDownloadControl::set_view(const ModelDownloadView& view)
{
    view_ = view;
    using Stage = ModelDownloadView::Stage;
    // A failed download offers the button again next to its reason, so the user can retry.
    const bool offer = view.stage == Stage::Offer || view.stage == Stage::Failed;
    download_button_->setVisible(offer);
    // A negative size counts as unknown and leaves the figure out; zero would still be printed.
    download_button_->setText(view.size >= 0
                                  ? QStringLiteral("Download (%1)").arg(format_megabytes(view.size))
                                  : QStringLiteral("Download"));
    cancel_button_->setVisible(view.stage == Stage::Running);
    if (view.stage == Stage::Running)
        status_label_->setText(format_download_progress(view.received, view.total));
    else if (view.stage == Stage::Failed)
        status_label_->setText(view.error);
    else
        status_label_->clear();
    // Hidden when empty, so the layout keeps no gap for it.
    status_label_->setVisible(!status_label_->text().isEmpty());
    status_label_->setAccessibleName(status_label_->text());
    set_style_property(status_label_, "failed", view.stage == Stage::Failed);
    if (inline_) {
        // A wrapped label asks for little width and would wrap even short progress.
        const int needed = status_label_->fontMetrics().horizontalAdvance(status_label_->text()) + 2;
        // Text 90 pixels wide gets a minimum of 92 and stays on one line, while a reason 500
        // pixels wide is held to a minimum of 240 and may wrap.
        status_label_->setMinimumWidth(std::min(needed, kInlineTextMaxWidth));
    }
}

}  // namespace ambrel
