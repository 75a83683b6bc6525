#pragma once

#include "support/scoped_env.h"

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace ambrel::test {

// Per-user folders in a temporary home, with the stand-in speech libraries.
struct UserHome {
    QTemporaryDir root;
    const QString libs = root.filePath("libs");
    ScopedEnv data{"XDG_DATA_HOME", root.filePath("data").toUtf8()};
    ScopedEnv cache{"XDG_CACHE_HOME", root.filePath("cache").toUtf8()};
    ScopedEnv lib_dir{"AMBREL_WHISPER_LIB_DIR", libs.toUtf8()};

    UserHome();

    QString base() const { return root.filePath("data/Ambrel"); }
    QString models() const { return base() + "/whisper-models"; }
    // A model for the stand-in: `steps` progress reports `delay_ms` apart, then `text`.
    void model(const QString& name, int steps = 1, int delay_ms = 0, const QByteArray& text = "Hello there") const;
    // A second of 16 kHz mono 16-bit audio in a file of the user's.
    QString audio(const QString& name) const;
};

}  // namespace ambrel::test
