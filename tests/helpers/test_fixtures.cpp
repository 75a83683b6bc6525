// ambrel-test-fixtures DIR: a small speech model (DIR/model.bin), a Parakeet model
// of the published one's dimensions (DIR/parakeet.bin, about 670 MB of random
// weights) and a clip of speech (DIR/jfk.wav) for trying an installed Ambrel with
// the real speech library, which ships no model. Prints the three paths.

#include "support/parakeet_model_writer.h"
#include "support/whisper_model_writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2) {
        std::fprintf(stderr, "Usage: ambrel-test-fixtures DIR\n");
        return 2;
    }
    const QDir dir(args.at(1));
    if (!QDir().mkpath(dir.path())) {
        std::fprintf(stderr, "ambrel-test-fixtures: cannot create %s\n", qPrintable(dir.path()));
        return 1;
    }
    const QString model = dir.filePath(QStringLiteral("model.bin"));
    QString error;
    if (!ambrel::test::write_whisper_model(model, {}, &error)) {
        std::fprintf(stderr, "ambrel-test-fixtures: %s\n", qPrintable(error));
        return 1;
    }
    const QString parakeet = dir.filePath(QStringLiteral("parakeet.bin"));
    if (!ambrel::test::write_parakeet_model(parakeet, {}, &error)) {
        std::fprintf(stderr, "ambrel-test-fixtures: %s\n", qPrintable(error));
        return 1;
    }
    const QString clip = dir.filePath(QStringLiteral("jfk.wav"));
    QFile::remove(clip);
    if (!QFile::copy(QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav"), clip)) {
        std::fprintf(stderr, "ambrel-test-fixtures: cannot copy the clip to %s\n", qPrintable(clip));
        return 1;
    }
    std::printf("%s\n%s\n%s\n", qPrintable(model), qPrintable(parakeet), qPrintable(clip));
    return 0;
}
