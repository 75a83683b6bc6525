/*
 * Puts the window's questions to the user through Qt's modal file and message boxes, so each call
 * returns only once the user has answered. A cancelled file dialog comes back as an empty list or
 * an absent value, which callers can tell from a choice. The export dialog settles a format along
 * with the path.
 */
#include "ui/qt_window_dialogs.h"

#include "catalogue/constants.h"
#include "view/transcript_export.h"

#include <QFileDialog>
#include <QMessageBox>

namespace ambrel {

QStringList QtWindowDialogs::open_audio_files()
{
    // Qt reads the patterns as one space-separated list inside the parentheses, and ";;" separates
    // one filter from the next.
    return QFileDialog::getOpenFileNames(parent_, QStringLiteral("Select audio file"), QString(),
        QStringLiteral("Audio Files (%1);;All Files (*)").arg(IMPORT_FILE_PATTERNS.join(QLatin1Char(' '))));
}

std::optional<QString> QtWindowDialogs::save_text_file(const QString& proposed_path)
{
    const QString path = QFileDialog::getSaveFileName(parent_, QStringLiteral("Save transcription"), proposed_path,
                                                      QStringLiteral("Text Files (*.txt);;All Files (*)"));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

std::optional<ExportTarget> QtWindowDialogs::export_target(const QString& proposed_path, int count)
{
    QFileDialog dialog(parent_,
                       count == 1 ? QStringLiteral("Export transcription")
                                  : QStringLiteral("Export %1 transcriptions, one file each, into a folder").arg(count),
                       proposed_path, export_filters());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Several files are named after their entries; existing ones are asked about once.
    if (count > 1)
        dialog.setOption(QFileDialog::DontConfirmOverwrite);
    // The default suffix is added only to a name typed without one, so it has to follow the chosen
    // filter.
    const auto follow_filter = [&dialog](const QString& filter) {
        if (const auto format = export_format_for_filter(filter))
            dialog.setDefaultSuffix(export_extension(*format));
    };
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, follow_filter);
    // filterSelected fires only on a change by the user, so the filter selected at the start is
    // applied by hand.
    follow_filter(dialog.selectedNameFilter());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    const QString path = dialog.selectedFiles().constFirst();
    // The fallback when the filter names no format is Srt. For one entry the path's own extension
    // wins over the filter; with a count of 3 the extension is ignored and the filter decides.
    const OutputFormat filtered = export_format_for_filter(dialog.selectedNameFilter()).value_or(OutputFormat::Srt);
    // Several files are named by the export itself; one is named by the user.
    return ExportTarget{path, count == 1 ? export_format_for_path(path).value_or(filtered) : filtered};
}

bool QtWindowDialogs::ask(const QString& title, const QString& text)
{
    // Dismissing the box counts as a No, because only Yes compares equal.
    return QMessageBox::question(parent_, title, text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void QtWindowDialogs::inform(const QString& title, const QString& text)
{
    QMessageBox::information(parent_, title, text, QMessageBox::Ok);
}

}  // namespace ambrel
