/*
 * Judges detector model files built in memory, whole, cut short or altered in one place, by the
 * message that the check returns. The verdicts told apart are usable, incomplete, foreign and
 * missing. Where the build knows the speech library's own model, that file has to pass too, which
 * ties the synthetic bytes to a real one.
 */
#include "services/detector_model_check.h"
#include "support/detector_model_bytes.h"
#include "support/ggml_model_bytes.h"
#include "support/test_files.h"

#include <QTemporaryDir>
#include <QtTest>

using ambrel::DetectorModelCheck;
using ambrel::test::detector_model_bytes;

class DetectorModelCheckTest : public QObject {
    Q_OBJECT
private slots:
    void files_are_judged_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("problem");  // empty: usable
        const QByteArray whole = detector_model_bytes();
        // The messages carry the bare file name without its folder, so the rows can be written
        // before the temporary folder exists.
        const QString incomplete = "the detector model vad.bin is incomplete.";
        const QString foreign = "vad.bin is not a voice detector model.";
        QTest::newRow("whole") << whole << "";
        // Cut in the header, in the sizes, in a tensor's record and in the last data.
        for (const qsizetype length : {qsizetype(6), qsizetype(30), qsizetype(100), qsizetype(200),
                                       whole.size() / 2, whole.size() - 1})
            QTest::addRow("cut at %lld bytes", qlonglong(length)) << whole.left(length) << incomplete;
        // Six bytes already count as a model cut short, but an empty file shows no sign of being
        // one.
        QTest::newRow("empty") << QByteArray() << foreign;
        QTest::newRow("bytes after the last tensor") << whole + "x" << foreign;
        // A well-formed file with another number of layers is refused for its shape, not for
        // damage.
        QTest::newRow("three encoder layers") << detector_model_bytes(3) << foreign;
        QTest::newRow("a speech model") << ambrel::test::synthetic_model() << foreign;
        QByteArray other_type = whole;
        // Six letters replace six, so the length and all later offsets stay as they were and only
        // the type name differs.
        other_type.replace(8, 6, "tinyvd");
        QTest::newRow("another network") << other_type << foreign;
        QByteArray wrong_magic = whole;
        wrong_magic[0] = 'x';
        QTest::newRow("wrong magic") << wrong_magic << foreign;
        // Sizes the library takes as they stand: it aborts on a short window and fills
        // memory with a huge one.
        const auto with = [&whole](qsizetype offset, qint32 value) {
            // Works on a copy, so each row differs from the whole model in a single number,
            // written little-endian whatever the host's byte order.
            QByteArray bytes = whole;
            qToLittleEndian<qint32>(value, bytes.data() + offset);
            return bytes;
        };
        // 8 + 10 + 12 = 30, so the window size is at byte 30 and the context size at byte 34. The
        // cut at 30 bytes above ends right before them.
        constexpr qsizetype window = 8 + 10 + 3 * 4;  // after the magic, the type and the version
        constexpr qsizetype context = window + 4;
        QTest::newRow("no window") << with(window, 0) << foreign;
        QTest::newRow("a negative window") << with(window, -1) << foreign;
        QTest::newRow("a window shorter than the padding") << with(window, 32) << foreign;
        QTest::newRow("a window of 2^30 samples") << with(window, 1 << 30) << foreign;
        QTest::newRow("a negative context") << with(context, -1) << foreign;
        QTest::newRow("a context of 2^30") << with(context, 1 << 30) << foreign;
    }
    void files_are_judged()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, problem);
        QTemporaryDir dir;
        const QString path = dir.filePath("vad.bin");
        QVERIFY(ambrel::test::write_file(path, bytes));
        // A usable file gives nullopt, which becomes a null string here; QCOMPARE takes it as
        // equal to the row's empty text.
        QCOMPARE(DetectorModelCheck::problem(path).value_or(QString()), problem);
    }

    void a_missing_file_is_named()
    {
        QTemporaryDir dir;
        QCOMPARE(DetectorModelCheck::problem(dir.filePath("ggml-silero-v6.2.0.bin")),
                 std::optional<QString>("the detector model ggml-silero-v6.2.0.bin is missing."));
        // A path that exists but is a folder is reported as missing, under the folder's name.
        QCOMPARE(DetectorModelCheck::problem(dir.path()),
                 std::optional<QString>(QString("the detector model %1 is missing.").arg(QFileInfo(dir.path()).fileName())));
    }

    void the_library_s_own_detector_model_passes()
    {
#ifdef AMBREL_DETECTOR_MODEL
        // The build defines this path only when it has the library's source; otherwise the test is
        // skipped.
        QCOMPARE(DetectorModelCheck::problem(AMBREL_DETECTOR_MODEL), std::nullopt);
#else
        QSKIP("Built without the speech library's source.");
#endif
    }
};

QTEST_GUILESS_MAIN(DetectorModelCheckTest)
#include "test_detector_model_check.moc"
