#include "ui/qt_window_dialogs.h"

#include "settings/constants.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ambrel {

QStringList QtWindowDialogs::open_audio_files(QWidget* parent)
{
    return QFileDialog::getOpenFileNames(
        parent, QStringLiteral("Select audio file"), QString(),
        QStringLiteral("Audio Files (%1);;All Files (*)").arg(IMPORT_FILE_PATTERNS.join(QLatin1Char(' '))));
}

std::optional<QString> QtWindowDialogs::save_text_file(QWidget* parent, const QString& proposed_path)
{
    const QString path = QFileDialog::getSaveFileName(parent, QStringLiteral("Save transcription"), proposed_path,
                                                      QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

bool QtWindowDialogs::ask(QWidget* parent, const QString& title, const QString& text)
{
    return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtWindowDialogs::inform(QWidget* parent, const QString& title, const QString& text)
{
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

}  // namespace ambrel
