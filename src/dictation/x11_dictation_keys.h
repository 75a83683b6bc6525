#pragma once

#include "controllers/dictation_keys.h"

namespace ambrel {

class X11ShortcutGrab;

// The dictation key on X11: a grab of the key for the whole display.
class X11DictationKeys : public DictationKeys {
    Q_OBJECT
public:
    explicit X11DictationKeys(QObject* parent = nullptr);

    void bind(const QString& shortcut) override;

private:
    void _report(const std::optional<QString>& problem);

    X11ShortcutGrab* grab_;
};

}  // namespace ambrel
