#pragma once

#include "controllers/window_dialogs.h"

namespace ambrel {

// The dialogs as the platform shows them.
class QtWindowDialogs : public WindowDialogs {
public:
    QStringList open_audio_files(QWidget* parent) override;
    std::optional<QString> save_text_file(QWidget* parent, const QString& proposed_path) override;
    std::optional<ExportTarget> export_target(QWidget* parent, const QString& proposed_path, int count) override;
    bool ask(QWidget* parent, const QString& title, const QString& text) override;
    void inform(QWidget* parent, const QString& title, const QString& text) override;
};

}  // namespace ambrel
