/*
 * Finds transcripts by substring after bringing texts and query into the same form. search_key()
 * serves both sides, so a change to it keeps them comparable. The keys of a list are prepared once
 * by search_keys(), which leaves matching_positions() with plain string comparisons.
 */
#include "ui/components/history_search.h"

#include <QRegularExpression>
#include <algorithm>

namespace ambrel {

QString search_key(const QString& text)
{
    // Compatibility decomposition splits "é" into "e" and its accent, and "ﬁ" into "fi".
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString key;
    key.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining
            && category != QChar::Mark_Enclosing)
            key.append(c);
    }
    // Qt folds one character to one; "ß" folds to "ss" in full folding.
    return key.toCaseFolded().replace(QChar(0x00DF), QLatin1String("ss"));
}

QStringList search_words(const QString& query)
{
    // Decomposing first turns a no-break space into a plain one, so the pattern splits there too.
    return search_key(query).split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
}

QStringList search_keys(const QList<TranscriptionEntry>& entries)
{
    QStringList keys;
    keys.reserve(entries.size());
    for (const TranscriptionEntry& entry : entries)
        keys.append(search_key(entry.text));
    return keys;
}

QList<qsizetype> matching_positions(const QStringList& keys, const QStringList& words)
{
    QList<qsizetype> positions;
    // all_of is true for an empty list of words, which is how a blank query keeps every entry.
    for (qsizetype i = 0; i < keys.size(); ++i) {
        const QString& key = keys.at(i);
        if (std::all_of(words.begin(), words.end(), [&key](const QString& word) { return key.contains(word); }))
            positions.append(i);
    }
    return positions;
}

}  // namespace ambrel
