#include "services/model_file_check.h"
#include "support/ggml_model_bytes.h"
#include "support/test_files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using ambrel::ModelFileCheck;
using ambrel::test::ggml_header;
using ambrel::test::read_file;
using ambrel::test::synthetic_model;
using ambrel::test::write_file;

namespace {

const QString NAME = QStringLiteral("ggml-small-q5_1.bin");

QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

}  // namespace

// The checks a downloaded file passes before it replaces a model, each failure
// with the message the user reads.
class ModelFileCheckTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void checks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("expected_size");
        QTest::addColumn<QByteArray>("checksum");  // empty: none named
        QTest::addColumn<QString>("message");      // empty: the file passes

        const QByteArray model = synthetic_model();
        const qint64 size = model.size();
        const QByteArray other_hash = sha256("another file");
        const QString shorter = QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
                                    .arg(NAME)
                                    .arg(size)
                                    .arg(size + 1);
        const QString not_a_model = QStringLiteral("The download of %1 is not a ggml model file.").arg(NAME);
        const QString bad_hash = QStringLiteral("The download of %1 does not match its SHA-256 checksum.").arg(NAME);

        QTest::newRow("good, nothing announced") << model << qint64(-1) << QByteArray() << QString();
        QTest::newRow("good, length and checksum named") << model << size << sha256(model) << QString();
        QTest::newRow("an empty model is still no model") << QByteArray() << qint64(0) << QByteArray() << not_a_model;
        QTest::newRow("shorter than announced") << model << size + 1 << sha256(model) << shorter;
        QTest::newRow("longer than announced")
            << model + "x" << size << QByteArray()
            << QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
                   .arg(NAME)
                   .arg(size + 1)
                   .arg(size);
        QTest::newRow("wrong checksum") << model << size << other_hash << bad_hash;
        // One byte off past the header: only the checksum finds it.
        QByteArray flipped = model;
        flipped[size - 1] = char(flipped[size - 1] ^ 1);
        QTest::newRow("one byte off at the end") << flipped << size << sha256(model) << bad_hash;
        QTest::newRow("wrong magic") << ggml_header(0x46554747) + model.mid(48) << size << QByteArray() << not_a_model;
        QTest::newRow("implausible header") << ggml_header(0x67676d6c, 7) + model.mid(48) << size << QByteArray()
                                            << not_a_model;
        QTest::newRow("a sign-in page") << QByteArray("<html>Sign in to continue</html>").repeated(10) << qint64(-1)
                                        << QByteArray() << not_a_model;
        QTest::newRow("shorter than a header") << model.left(47) << qint64(47) << QByteArray() << not_a_model;
        // The cheap checks first: neither the header nor the checksum is looked at.
        QTest::newRow("wrong length wins over wrong magic and checksum")
            << ggml_header(0x46554747) + model.mid(48) << size + 1 << other_hash << shorter;
        QTest::newRow("wrong magic wins over wrong checksum")
            << ggml_header(0x46554747) + model.mid(48) << size << other_hash << not_a_model;
    }
    void checks()
    {
        QFETCH(QByteArray, file);
        QFETCH(qint64, expected_size);
        QFETCH(QByteArray, checksum);
        QFETCH(QString, message);
        const QString path = dir_.filePath(NAME + ".part");
        QVERIFY(write_file(path, file));
        const ModelFileCheck check(NAME, expected_size,
                                   checksum.isEmpty() ? std::nullopt : std::optional<QByteArray>(checksum));
        QCOMPARE(check.check(path).value_or(QString()), message);
        QCOMPARE(read_file(path), file);  // checking never changes the file
    }

    void a_missing_file_cannot_be_read()
    {
        const QString path = dir_.filePath("gone.part");
        const std::optional<QString> error = ModelFileCheck(NAME, -1, std::nullopt).check(path);
        QVERIFY(error);
        QVERIFY2(error->startsWith("Could not read " + path + ": "), qPrintable(*error));
    }

    void moving_into_place_replaces_the_model()
    {
        const QString part = dir_.filePath(NAME + ".part");
        const QString target = dir_.filePath(NAME);
        QVERIFY(write_file(part, "new"));
        QVERIFY(write_file(target, "old"));
        QCOMPARE(ModelFileCheck::move_into_place(part, target), std::nullopt);
        QCOMPARE(read_file(target), QByteArray("new"));
        QVERIFY(!QFile::exists(part));
    }

    void a_failed_move_leaves_the_part_file()
    {
        const QString part = dir_.filePath(NAME + ".part");
        const QString target = dir_.filePath("missing folder/" + NAME);
        QVERIFY(write_file(part, "new"));
        QCOMPARE(ModelFileCheck::move_into_place(part, target),
                 std::optional<QString>("Could not move " + part + " into place: No such file or directory"));
        QCOMPARE(read_file(part), QByteArray("new"));
        QVERIFY(!QFile::exists(target));
    }

private:
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(ModelFileCheckTest)
#include "test_model_file_check.moc"
