#pragma once

#include "controllers/text_inserter.h"

namespace ambrel {

// Where no key presses can be sent to other applications: the text goes to the
// clipboard, for the user to paste.
class ClipboardTextInserter : public TextInserter {
public:
    std::optional<quint64> focused_window() override { return std::nullopt; }
    Outcome<Inserted> insert(const QString& text, std::optional<quint64> window) override;
};

}  // namespace ambrel
