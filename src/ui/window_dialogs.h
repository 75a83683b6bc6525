#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace ambrel {

// The window's modal dialogs, behind one seam so that tests can answer them.
class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;

    // The audio files the user chose, in the order chosen; empty when cancelled.
    virtual QStringList open_audio_files(QWidget* parent) = 0;
    // Where to save a transcript, starting at `proposed_path`; absent when cancelled.
    virtual std::optional<QString> save_text_file(QWidget* parent, const QString& proposed_path) = 0;
    // A Yes / No question; true only for Yes.
    virtual bool ask(QWidget* parent, const QString& title, const QString& text) = 0;
    virtual void inform(QWidget* parent, const QString& title, const QString& text) = 0;
};

}  // namespace ambrel
