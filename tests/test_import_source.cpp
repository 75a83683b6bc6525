/*
 * Exercises ImportSource::open against the real file system: which paths it refuses, which it lets
 * through and how long the opened content stays readable. Paths are built in one temporary
 * directory, and its "temp" child is handed to open(); listing that child afterwards shows whether
 * anything was left behind. Pipes come from mkfifo, so the tests need a POSIX platform.
 */
#include "audio/sound_file.h"
#include "services/import_source.h"
#include "support/test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>

using namespace ambrel;
using namespace ambrel::test;

class ImportSourceTest : public QObject {
    Q_OBJECT

private:
    // Qt Test runs all slots on one object, so the directory is shared and each test needs file
    // names of its own: mkfifo fails on a name that exists.
    QTemporaryDir tmp_;

    QString temp_dir() const { return tmp_.filePath(QStringLiteral("temp")); }

private slots:
    void init() { QVERIFY(tmp_.isValid()); }

    // Nothing here may wait: opening a pipe with no writer would block the job.
    void refuses_what_it_cannot_read_at_once_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("error");
        QTest::newRow("pipe with no writer") << "fifo" << "Not an audio file: only regular files can be imported.";
        QTest::newRow("device") << "device" << "Not an audio file: only regular files can be imported.";
        QTest::newRow("missing") << "missing" << "System error : No such file or directory.";
    }

    void refuses_what_it_cannot_read_at_once()
    {
        QFETCH(QString, kind);
        QFETCH(QString, error);
        QString path = tmp_.filePath(kind);
        if (kind == "fifo")
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        // This row swaps in a node that already exists, while "missing" keeps a name that was
        // never created.
        if (kind == "device")
            path = QStringLiteral("/dev/null");
        const Outcome<ImportSource> source = ImportSource::open(path, temp_dir());
        QVERIFY(!source);
        QCOMPARE(source.error(), error);
        QCOMPARE(listing(temp_dir()), QStringList());
    }

    void reads_the_opened_file_under_its_extension_until_it_is_dropped()
    {
        const QString name = tmp_.filePath(QStringLiteral("talk.mp3"));
        QVERIFY(write_file(name, "first bytes"));
        // The optional lets the test destroy the source at a chosen moment with reset(), not at
        // the end of the scope.
        std::optional<Outcome<ImportSource>> source(ImportSource::open(name, temp_dir()));
        QVERIFY2(*source, qPrintable(source->error()));
        const QString path = (*source)->path();
        QCOMPARE(QFileInfo(path).suffix(), QStringLiteral("mp3"));

        // Another file and then a pipe under the user's name change nothing.
        QVERIFY(write_file(name + ".new", "other bytes"));
        // QFile::rename does not overwrite, so the old name is removed first. The name then leads
        // to a different file; writing in place would have changed the opened one.
        QVERIFY(QFile::remove(name) && QFile::rename(name + ".new", name));
        QCOMPARE(read_file(path), QByteArray("first bytes"));
        QVERIFY(QFile::remove(name));
        QCOMPARE(::mkfifo(QFile::encodeName(name).constData(), 0600), 0);
        QCOMPARE(read_file(path), QByteArray("first bytes"));

        source.reset();
        QCOMPARE(listing(temp_dir()), QStringList());
    }

    // A folder is let through and refused by the reader in its own words.
    void a_folder_reaches_the_reader()
    {
        const QString folder = tmp_.filePath(QStringLiteral("album"));
        QVERIFY(QDir().mkpath(folder));
        const Outcome<ImportSource> source = ImportSource::open(folder, temp_dir());
        QVERIFY2(source, qPrintable(source.error()));
        try {
            // The constructor has to throw; if it returns, QFAIL ends the test as failed.
            SoundFile file(source->path());
            QFAIL("a folder was read as audio");
        } catch (const SoundFileError& error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("Is a folder, not an audio file"));
        }
    }
};

QTEST_GUILESS_MAIN(ImportSourceTest)
#include "test_import_source.moc"
