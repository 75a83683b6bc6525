#pragma once

#include "controllers/window_dialogs.h"

#include <QPointer>
#include <QWidget>

namespace ambrel {

// The dialogs as the platform shows them, over the window they are given.
class QtWindowDialogs : public WindowDialogs {
public:
    // The window the dialogs open over; none: they stand alone.
    void set_parent(QWidget* parent) { parent_ = parent; }

    QStringList open_audio_files() override;
    std::optional<QString> save_text_file(const QString& proposed_path) override;
    std::optional<ExportTarget> export_target(const QString& proposed_path, int count) override;
    bool ask(const QString& title, const QString& text) override;
    void inform(const QString& title, const QString& text) override;

private:
    QPointer<QWidget> parent_;
};

}  // namespace ambrel
