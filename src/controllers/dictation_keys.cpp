/*
 * Parses the shortcut and refuses it only when its key makes text and no Ctrl, Alt or Meta is held
 * with it.
 */
#include "controllers/dictation_keys.h"

#include <QKeySequence>

namespace ambrel {

std::optional<QString> dictation_shortcut_problem(const QString& shortcut)
{
    const QKeySequence sequence = QKeySequence::fromString(shortcut, QKeySequence::PortableText);
    // No shortcut means dictation has no key, which is not a problem.
    if (sequence.isEmpty())
        return std::nullopt;
    // Only the first step of a multi-step shortcut is looked at.
    const QKeyCombination combination = sequence[0];
    // Shift is left out because typing uses it: Shift+A goes on to the key test, while Ctrl+A is
    // accepted at once.
    const Qt::KeyboardModifiers chords = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    if (combination.keyboardModifiers() & chords)
        return std::nullopt;
    const Qt::Key key = combination.key();
    // Latin-1 keys are the ones text is made of; the rest (F1, Pause…) are never typed.
    const bool typed = (key >= Qt::Key_Space && key <= Qt::Key_ydiaeresis) || key == Qt::Key_Return
                       || key == Qt::Key_Enter || key == Qt::Key_Tab || key == Qt::Key_Backtab;
    if (!typed)
        return std::nullopt;
    return QStringLiteral("Choose a key with Ctrl, Alt or Super: Ambrel types %1 itself when it types text.")
        .arg(sequence.toString(QKeySequence::NativeText));
}

}  // namespace ambrel
