#pragma once

#include <QString>

namespace ambrel {

// What a history card shows of an entry's text.
struct HistoryPreview {
    QString full_text;   // trimmed; "[BLANK_AUDIO]" when nothing is left
    QString preview;     // whitespace runs collapsed, cut to PREVIEW_LIMIT code points
    bool truncated = false;

    static constexpr int PREVIEW_LIMIT = 220;
    static constexpr int CUT_LENGTH = 217;

    static HistoryPreview of(const QString& text);
};

}  // namespace ambrel
