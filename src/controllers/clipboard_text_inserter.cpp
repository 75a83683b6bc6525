/*
 * Replaces the clipboard's text, ignores the window and reports Copied, which makes dictation show
 * its paste hint.
 */
#include "controllers/clipboard_text_inserter.h"

#include <QClipboard>
#include <QGuiApplication>

namespace ambrel {

Outcome<TextInserter::Inserted> ClipboardTextInserter::insert(const QString& text, std::optional<quint64>)
{
    QGuiApplication::clipboard()->setText(text);
    return Inserted::Copied;
}

}  // namespace ambrel
