/*
 * Checks the exact text ModelFileCheck gives for files that are cut short, too long, altered,
 * missing or out of range, and that files in order pass. Each test builds bytes in memory, writes
 * them into one shared temporary folder and hands the path to the download check, to the check
 * before loading, or to both. The bytes come from a model the real library loads, written once
 * before all tests, from small synthetic models, or from the library's Parakeet test files when
 * they can be opened. Rows are mostly made by cutting these bytes at a known offset or overwriting
 * one header field.
 */
#include "services/model_file_check.h"
#include "support/ggml_model_bytes.h"
#include "support/test_files.h"
#include "support/whisper_model_writer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using ambrel::ModelFileCheck;
using ambrel::parakeet_header_problem;
using ambrel::test::ggml_header;
using ambrel::test::parakeet_model_bytes;
using ambrel::test::read_file;
using ambrel::test::synthetic_model;
using ambrel::test::write_file;
using ambrel::test::write_whisper_model;

namespace {

// The name the download messages must show. The file on disk is called differently, with .part at
// the end, so a message built from the path would fail the comparison.
const QString NAME = QStringLiteral("ggml-small-q5_1.bin");

// Gives the raw 32-byte digest, not its hex text, which is the form these tests pass as the
// expected checksum.
QByteArray sha256(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// Both checks end a cut-short message alike and differ only in the subject, so the caller passes
// "The download of" with the name, or "The model file" with the path.
QString cut_short(const QString& what)
{
    return what + QStringLiteral(" is incomplete: it ends before its last tensor.");
}

}  // namespace

// The checks a downloaded file passes before it replaces a model, each failure
// with the message the user reads.
class ModelFileCheckTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the other tests and runs none of them if it fails, so they can
    // rely on the folder and on written_ being there.
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // A model the real library loads, whose layout these checks read.
        const QString path = dir_.filePath("written.bin");
        QString error;
        QVERIFY2(write_whisper_model(path, {}, &error), qPrintable(error));
        // The bytes stay in memory from here on; the file itself is no longer needed and is
        // removed.
        written_ = read_file(path);
        QVERIFY(QFile::remove(path));
    }

    // Each row gives the file's bytes, what the server is taken to have announced, and the message
    // expected. A length of -1 stands for no length announced.
    void checks_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<qint64>("expected_size");
        QTest::addColumn<QByteArray>("checksum");  // empty: none named
        QTest::addColumn<QString>("message");      // empty: the file passes

        const QByteArray model = synthetic_model();
        const qint64 size = model.size();
        // A digest of the right length that belongs to other content, so a row fails on its value
        // and not on its form.
        const QByteArray other_hash = sha256("another file");
        // The arguments fill in order: the name, the actual length, the announced one. NAME holds
        // no percent sign, so the later arg calls find only the markers of the template.
        const QString shorter = QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
                                    .arg(NAME)
                                    .arg(size)
                                    .arg(size + 1);
        const QString not_a_model = QStringLiteral("The download of %1 is not a ggml model file.").arg(NAME);
        const QString bad_hash = QStringLiteral("The download of %1 does not match its SHA-256 checksum.").arg(NAME);

        QTest::newRow("good, nothing announced") << model << qint64(-1) << QByteArray() << QString();
        QTest::newRow("good, length and checksum named") << model << size << sha256(model) << QString();
        // Zero bytes match the announced zero, so the length raises no objection and the refusal
        // has to come from the missing header.
        QTest::newRow("an empty model is still no model") << QByteArray() << qint64(0) << QByteArray() << not_a_model;
        QTest::newRow("shorter than announced") << model << size + 1 << sha256(model) << shorter;
        // One byte too many against the announced length. The message gives size + 1 as the actual
        // length and size as the announced one, the reverse of the row before.
        QTest::newRow("longer than announced")
            << model + "x" << size << QByteArray()
            << QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
                   .arg(NAME)
                   .arg(size + 1)
                   .arg(size);
        QTest::newRow("wrong checksum") << model << size << other_hash << bad_hash;
        // One byte off past the header: only the checksum finds it.
        QByteArray flipped = model;
        // Flips the lowest bit of the last byte, which leaves length, header and layout as they
        // were. Writing to flipped detaches it from model, so sha256(model) in the row is still
        // the digest of the unchanged bytes.
        flipped[size - 1] = char(flipped[size - 1] ^ 1);
        QTest::newRow("one byte off at the end") << flipped << size << sha256(model) << bad_hash;
        // Swaps the 48-byte header, which is the magic and eleven 4-byte fields, and keeps the
        // rest, so the length still matches the one announced.
        QTest::newRow("wrong magic") << ggml_header(0x46554747) + model.mid(48) << size << QByteArray() << not_a_model;
        // Keeps the magic of a real model but not its header values: the right magic alone is not
        // enough, and the user reads the same message as for a wrong one.
        QTest::newRow("implausible header") << ggml_header(0x67676d6c, 7) + model.mid(48) << size << QByteArray()
                                            << not_a_model;
        // Ten copies of 32 characters make 320 bytes, longer than a header, and no length is
        // announced, so only the content can give the page away.
        QTest::newRow("a sign-in page") << QByteArray("<html>Sign in to continue</html>").repeated(10) << qint64(-1)
                                        << QByteArray() << not_a_model;
        // One byte less than the 48 of a header, with the announced length agreeing, so the header
        // cannot be read whole.
        QTest::newRow("shorter than a header") << model.left(47) << qint64(47) << QByteArray() << not_a_model;
        // A server that announced too little: the length matches, the layout does not.
        QTest::newRow("cut short, with a length to match")
            << model.left(size / 2) << size / 2 << sha256(model.left(size / 2)) << cut_short("The download of " + NAME);
        // With no length and no checksum named, only the walk through the tensors can notice the
        // extra bytes. Twelve is as much as the three integers that open a tensor record, and they
        // must still count as surplus.
        QTest::newRow("bytes after the last tensor")
            << model + QByteArray(12, '\0') << qint64(-1) << QByteArray()
            << QStringLiteral("The download of %1 goes on after its last tensor.").arg(NAME);
        QByteArray five_dimensions = model;
        // A record with one extent starts 16 bytes before its name: three integers and the extent.
        // The first integer is the dimension count, overwritten here with a little-endian 5. The
        // explicit length of 4 is needed because the literal holds zero bytes, at which a plain C
        // string would end.
        five_dimensions.replace(model.indexOf("t000") - 16, 4, QByteArray("\5\0\0\0", 4));
        QTest::newRow("a tensor of five dimensions") << five_dimensions << size << QByteArray() << not_a_model;
        // The cheap checks first: neither the header nor the checksum is looked at.
        QTest::newRow("wrong length wins over wrong magic and checksum")
            << ggml_header(0x46554747) + model.mid(48) << size + 1 << other_hash << shorter;
        // With the length in order, the header is judged before the checksum. Together with the
        // row above this fixes the order length, header, checksum, which decides the message for a
        // file wrong in several ways.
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
        // An empty checksum column becomes nullopt, which stands for no checksum named; passing
        // the empty array on would name one.
        const ModelFileCheck check(NAME, expected_size,
                                   checksum.isEmpty() ? std::nullopt : std::optional<QByteArray>(checksum));
        // A file that passes gives nullopt, turned here into the empty string that the table uses
        // for a pass.
        QCOMPARE(check.check(path).value_or(QString()), message);
        QCOMPARE(read_file(path), file);  // checking never changes the file
    }

    // A model ending early, as a download whose server named too short a length leaves
    // it: whisper.cpp loads it as a broken model, or as an empty one that fails with
    // "map::at", or crashes. Both checks refuse it, the download's and the one before
    // loading (which also sees models that came from elsewhere).
    void cut_short_models_data()
    {
        QTest::addColumn<qint64>("kept");  // bytes; -1: the whole model
        // Finds where a tensor's record begins by going back from its name: 12 bytes for three
        // integers and 4 for each extent. With two extents that is 20 bytes before the name, with
        // one extent 16.
        const auto record = [this](const char* name, int dims) {
            return written_.indexOf(name) - 12 - 4 * dims;  // n_dims, name length, type, extents
        };
        // Under 48 bytes the two checks differ: the download is called no model at all, while the
        // check before loading sees the magic and calls the file incomplete.
        QTest::newRow("the magic only") << qint64(4);
        QTest::newRow("in the header") << qint64(30);
        QTest::newRow("the header only") << qint64(48);
        QTest::newRow("in the mel filters") << qint64(20000);
        QTest::newRow("in the vocabulary") << qint64(300000);
        // Cuts exactly where the first record would start. No part is torn, so the missing tensors
        // themselves have to be noticed.
        QTest::newRow("at the first tensor") << record("encoder.positional_embedding", 2);
        // Six bytes into the record lies within its second integer, the name length, which takes
        // bytes 4 to 7.
        QTest::newRow("in a tensor's record") << record("encoder.conv1.bias", 2) + 6;
        QTest::newRow("in a tensor's name") << written_.indexOf("encoder.conv1.bias") + 3;
        // The name has 30 characters, so 1000 bytes from its start is past it and among the
        // tensor's values.
        QTest::newRow("in a tensor's data") << written_.indexOf("decoder.token_embedding.weight") + 1000;
        // A cut on a record boundary leaves only whole tensors behind, so the file looks well
        // formed up to its end and only the count of tensors tells that some are missing.
        QTest::newRow("between two tensors") << record("decoder.ln.weight", 1);
        QTest::newRow("before the last tensor") << record("decoder.blocks.0.mlp.2.bias", 1);
        QTest::newRow("the last byte missing") << qint64(written_.size() - 1);
        QTest::newRow("whole") << qint64(-1);
    }
    void cut_short_models()
    {
        QFETCH(qint64, kept);
        const QByteArray file = kept < 0 ? written_ : written_.left(kept);
        // QByteArray::left returns the whole array when asked for more than it holds, so an offset
        // past the end would quietly test an uncut model.
        QVERIFY(kept < written_.size());
        const QString path = dir_.filePath("cut.bin");
        QVERIFY(write_file(path, file));

        // Announces the length the cut file really has and no checksum, which leaves the layout as
        // the only thing that can reveal the cut.
        const std::optional<QString> downloaded = ModelFileCheck(NAME, file.size(), std::nullopt).check(path);
        const std::optional<QString> loaded = ModelFileCheck::check_before_loading(path);
        if (kept < 0) {
            QCOMPARE(downloaded, std::nullopt);
            QCOMPARE(loaded, std::nullopt);
            return;
        }
        // A download too short for a header is no model at all.
        QCOMPARE(downloaded.value_or(QString()),
                 kept < 48 ? QStringLiteral("The download of %1 is not a ggml model file.").arg(NAME)
                           : cut_short("The download of " + NAME));
        // The check before loading knows no download name and so names the path. Its message is
        // the same for every cut, also those inside the header.
        QCOMPARE(loaded.value_or(QString()), cut_short("The model file " + path));
    }

    // Parakeet's loader reads a file cut short as if it went on, and one cut before
    // its first tensor as an empty model: the library's own test model, cut at each
    // part of its layout (header 72 bytes, 16 x 33 filters, a window of 64, 2
    // durations, then the vocabulary).
    void cut_short_parakeet_models_data()
    {
        QTest::addColumn<qint64>("kept");  // bytes; -1: the whole model, -2: one byte more
        QFile model(QStringLiteral(AMBREL_SOURCE_DIR "/../shared/third_party/whisper.cpp-1.9.3-extras/models/"
                                   "for-tests-ggml-parakeet-tdt.bin"));
        // QSKIP in a data function keeps the test function from running too, so the test does not
        // go on with an empty parakeet_.
        if (!model.open(QIODevice::ReadOnly))
            QSKIP("the speech library's Parakeet test model is not beside its source");
        // Kept in a member because the rows hold only offsets; the test function cuts the bytes
        // itself, after this function has run.
        parakeet_ = model.readAll();
        const auto record = [this](const char* name, int dims) { return parakeet_.indexOf(name) - 12 - 4 * dims; };
        QTest::newRow("the header only") << qint64(72);
        QTest::newRow("in the mel filters") << qint64(1000);
        // Adds up the parts before the cut: 72 for the header, 16 x 33 x 4 = 2112 for the filters,
        // 4 more, then 100 into the 256 bytes of the window, which gives 2288.
        QTest::newRow("in the window") << qint64(72 + 16 * 33 * 4 + 4 + 100);
        // The same sum with the whole window of 64 x 4 bytes and 4 more: 72 + 2112 + 4 + 256 + 4 =
        // 2448.
        QTest::newRow("in the durations") << qint64(72 + 16 * 33 * 4 + 4 + 64 * 4 + 4);
        QTest::newRow("before the first tensor") << record("encoder.pre_encode.out.weight", 2);
        // The name takes 45 of these 60 bytes, so the cut falls just inside the tensor's values.
        QTest::newRow("in a tensor's data") << parakeet_.indexOf("encoder.layers.0.feed_forward1.linear1.weight") + 60;
        QTest::newRow("the last byte missing") << qint64(parakeet_.size() - 1);
        QTest::newRow("whole") << qint64(-1);
        QTest::newRow("a byte after the last tensor") << qint64(-2);
    }
    void cut_short_parakeet_models()
    {
        QFETCH(qint64, kept);
        // Adding the character '\0' appends one zero byte, whereas the string literal "\0" would
        // append nothing.
        const QByteArray file = kept == -1 ? parakeet_ : kept == -2 ? parakeet_ + '\0' : parakeet_.left(kept);
        const QString path = dir_.filePath("cut-parakeet.bin");
        QVERIFY(write_file(path, file));
        const std::optional<QString> downloaded = ModelFileCheck(NAME, file.size(), std::nullopt).check(path);
        const std::optional<QString> loaded = ModelFileCheck::check_before_loading(path);
        if (kept == -1) {
            QCOMPARE(downloaded, std::nullopt);
            QCOMPARE(loaded, std::nullopt);
        } else if (kept == -2) {
            QCOMPARE(loaded.value_or(QString()), "The model file " + path + " goes on after its last tensor.");
        } else {
            // No case for a short header is needed here, unlike for Whisper: the shortest cut
            // keeps all 72 header bytes, so both checks say incomplete.
            QCOMPARE(downloaded.value_or(QString()), cut_short("The download of " + NAME));
            QCOMPARE(loaded.value_or(QString()), cut_short("The model file " + path));
        }
    }

    // Files without the magic are the library's to refuse: it checks the magic first.
    void other_files_are_left_to_the_library_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::newRow("empty") << QByteArray();
        // Sixteen characters four times make 64 bytes, more than a Whisper header, so the file is
        // passed on for its missing magic and not for being short.
        QTest::newRow("a sound file") << QByteArray("RIFF....WAVEfmt ").repeated(4);
    }
    void other_files_are_left_to_the_library()
    {
        QFETCH(QByteArray, file);
        const QString path = dir_.filePath("other.bin");
        QVERIFY(write_file(path, file));
        // Here nullopt means only that this check has no objection; it does not say that the file
        // is a model.
        QCOMPARE(ModelFileCheck::check_before_loading(path), std::nullopt);
    }

    // A Parakeet model goes to its own loader: the Whisper one would read its header's
    // fields as its own and grow a buffer until the system kills the process.
    void a_parakeet_model_is_told_apart_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("refused");  // the reason, or empty
        // This row is built in memory, so the test has something to run even where the library's
        // files cannot be opened.
        QTest::newRow("a Parakeet header") << parakeet_model_bytes() << QString();
        const QString extras = QStringLiteral(AMBREL_SOURCE_DIR "/../shared/third_party/whisper.cpp-1.9.3-extras/models/");
        for (const auto& [name, refused] : {std::pair{"for-tests-ggml-parakeet-tdt.bin", ""},
                                           std::pair{"for-tests-ggml-parakeet-tdt-bad-nfft0.bin",
                                                     "its FFT size of 0 is out of range (1 to 65536)"}}) {
            QFile model(extras + QLatin1String(name));
            // A file that cannot be opened just adds no row, where the cutting test above skips as
            // a whole.
            if (model.open(QIODevice::ReadOnly))
                QTest::newRow(name) << model.readAll() << QString::fromLatin1(refused);
        }
    }
    void a_parakeet_model_is_told_apart()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, refused);
        const QString path = dir_.filePath("parakeet.bin");
        QVERIFY(write_file(path, file));
        QCOMPARE(ModelFileCheck::check_before_loading(path),
                 refused.isEmpty() ? std::nullopt
                                   : std::optional<QString>("The model file " + path
                                                            + " is not a Parakeet model Ambrel can load: " + refused + "."));
        // Holds for the refused header as well: which loader a file belongs to is decided apart
        // from whether its values are in range, so the refusal can name Parakeet.
        QVERIFY(ModelFileCheck::is_parakeet_model(path));
        const QString whisper = dir_.filePath("whisper.bin");
        QVERIFY(write_file(whisper, written_));
        QVERIFY(!ModelFileCheck::is_parakeet_model(whisper));
        // A file that does not exist answers false; this function has no way to report an error.
        QVERIFY(!ModelFileCheck::is_parakeet_model(dir_.filePath("gone.bin")));
    }

    // With the magic, the library believes the header: a size out of range has it
    // reserve memory until the system stops the process. One field wrong at a time.
    void a_header_out_of_range_is_refused_with_its_reason_data()
    {
        // Counts the 4-byte integers after the magic from 0, so 0 is the vocabulary size and 10,
        // the last, the weight type.
        QTest::addColumn<int>("field");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("reason");
        QTest::newRow("vocabulary") << 0 << -5 << "its vocabulary size of -5 is out of range (1000 to 1000000)";
        // The shift gives 1073741824, the number spelled out in the reason.
        QTest::newRow("audio context") << 1 << (1 << 30) << "its audio context of 1073741824 is out of range (1 to 65536)";
        QTest::newRow("audio state") << 2 << 0 << "its audio state size of 0 is out of range (1 to 65536)";
        QTest::newRow("audio heads") << 3 << 1000 << "its audio head count of 1000 is out of range (1 to 256)";
        QTest::newRow("audio layers") << 4 << -1 << "its audio layer count of -1 is out of range (1 to 256)";
        QTest::newRow("text context") << 5 << 0 << "its text context of 0 is out of range (1 to 65536)";
        QTest::newRow("text state") << 6 << 70000 << "its text state size of 70000 is out of range (1 to 65536)";
        QTest::newRow("text heads") << 7 << 0 << "its text head count of 0 is out of range (1 to 256)";
        // One above the limit of 256, so the row also fixes where the range ends.
        QTest::newRow("text layers") << 8 << 257 << "its text layer count of 257 is out of range (1 to 256)";
        // Mel bands are held to two allowed values and not to a range, hence the different
        // wording.
        QTest::newRow("mel bands") << 9 << 7 << "its 7 mel bands are neither 80 nor 128";
        QTest::newRow("weight type") << 10 << 64 << "its weight type 64 is unknown";
        // ggml asserts on the types it has no tensor type for, gaps included.
        QTest::newRow("weight type in a gap") << 10 << 1005 << "its weight type 1005 is unknown";
    }
    void a_header_out_of_range_is_refused_with_its_reason()
    {
        QFETCH(int, field);
        QFETCH(qint32, value);
        QFETCH(QString, reason);
        QByteArray model = synthetic_model();
        // Skips the 4-byte magic, then 4 bytes for each field: field 10 starts at byte 44 and
        // fills the header's last four. The value is written little-endian whatever the machine's
        // own byte order.
        qToLittleEndian<qint32>(value, model.data() + 4 + 4 * field);
        const QString path = dir_.filePath("odd.bin");
        QVERIFY(write_file(path, model));
        QCOMPARE(ModelFileCheck::check_before_loading(path),
                 std::optional<QString>("The model file " + path + " is not a Whisper model Ambrel can load: " + reason
                                        + "."));
    }

    // Parakeet's loader believes its header as Whisper's does, and ends the process
    // on a weight type ggml does not know. One field wrong at a time.
    void a_parakeet_header_out_of_range_is_refused_with_its_reason_data()
    {
        // The index follows Parakeet's own field order, not Whisper's: 6 is the weight type here
        // and the text state size there.
        QTest::addColumn<int>("field");
        QTest::addColumn<qint32>("value");
        QTest::addColumn<QString>("reason");
        // The smallest vocabulary allowed is 1, against 1000 for a Whisper model.
        QTest::newRow("vocabulary") << 0 << 0 << "its vocabulary size of 0 is out of range (1 to 1000000)";
        QTest::newRow("audio context") << 1 << (1 << 30) << "its audio context of 1073741824 is out of range (1 to 65536)";
        QTest::newRow("audio layers") << 4 << -1 << "its audio layer count of -1 is out of range (1 to 256)";
        QTest::newRow("subsampling") << 8 << 0 << "its subsampling factor of 0 is out of range (1 to 64)";
        QTest::newRow("durations") << 13 << 100000 << "its duration count of 100000 is out of range (1 to 256)";
        QTest::newRow("symbols per step") << 14 << -5 << "its symbols per step of -5 is out of range (1 to 1024)";
        QTest::newRow("weight type far out") << 6 << (1 << 30) << "its weight type 1073741824 is unknown";
        QTest::newRow("weight type in a gap") << 6 << 5 << "its weight type 5 is unknown";
        QTest::newRow("weight type past the last") << 6 << 1029 << "its weight type 1029 is unknown";
    }
    void a_parakeet_header_out_of_range_is_refused_with_its_reason()
    {
        QFETCH(int, field);
        QFETCH(qint32, value);
        QFETCH(QString, reason);
        QByteArray model = parakeet_model_bytes();
        // Makes sure the bytes pass before one field is changed, so the reason found afterwards
        // can only come from that field.
        QVERIFY(!parakeet_header_problem(model));
        qToLittleEndian<qint32>(value, model.data() + 4 + 4 * field);
        const QString path = dir_.filePath("odd-parakeet.bin");
        QVERIFY(write_file(path, model));
        QCOMPARE(ModelFileCheck::check_before_loading(path),
                 std::optional<QString>("The model file " + path + " is not a Parakeet model Ambrel can load: " + reason
                                        + "."));
    }

    // Every tensor is whole and the header is in order, so the 16 zero bytes at the end are the
    // only ground for refusing the file.
    void a_model_with_bytes_after_its_tensors_is_not_loaded()
    {
        const QString path = dir_.filePath("long.bin");
        QVERIFY(write_file(path, written_ + QByteArray(16, '\0')));
        QCOMPARE(ModelFileCheck::check_before_loading(path),
                 std::optional<QString>("The model file " + path + " goes on after its last tensor."));
    }

    void a_missing_file_cannot_be_read()
    {
        const QString path = dir_.filePath("gone.part");
        // Both checks must report a file they cannot open rather than pass it. This differs from a
        // file without the magic, which the check before loading lets through.
        for (const std::optional<QString>& error :
             {ModelFileCheck(NAME, -1, std::nullopt).check(path), ModelFileCheck::check_before_loading(path)}) {
            // QVERIFY returns from the test when it fails, so the next line does not dereference
            // an empty optional.
            QVERIFY(error);
            // Only the start is compared, because the text after the colon gives the cause and is
            // not fixed here.
            QVERIFY2(error->startsWith("Could not read " + path + ": "), qPrintable(*error));
        }
    }

    // The target already exists, as when a model is downloaded again. QFile::rename refuses to
    // overwrite, so the move has to do more than call it.
    void moving_into_place_replaces_the_model()
    {
        const QString part = dir_.filePath(NAME + ".part");
        const QString target = dir_.filePath(NAME);
        QVERIFY(write_file(part, "new"));
        QVERIFY(write_file(target, "old"));
        QCOMPARE(ModelFileCheck::move_into_place(part, target), std::nullopt);
        QCOMPARE(read_file(target), QByteArray("new"));
        // The part file must be gone afterwards, which tells a move from a copy.
        QVERIFY(!QFile::exists(part));
    }

    void a_failed_move_leaves_the_part_file()
    {
        const QString part = dir_.filePath(NAME + ".part");
        // The folder in this path is not created, so the move cannot succeed.
        const QString target = dir_.filePath("missing folder/" + NAME);
        QVERIFY(write_file(part, "new"));
        QCOMPARE(ModelFileCheck::move_into_place(part, target),
                 std::optional<QString>("Could not move " + part + " into place: No such file or directory"));
        // The downloaded bytes must survive a failed move, or the user would have to fetch the
        // whole model again.
        QCOMPARE(read_file(part), QByteArray("new"));
        QVERIFY(!QFile::exists(target));
    }

private:
    // Removed with all its files when the test object goes. Tests share it and reuse names: the
    // .part file of checks() is written again by the two move tests, so each test writes what it
    // needs first.
    QTemporaryDir dir_;
    // The whole file from initTestCase. Tests cut or extend copies of it and leave it as it is,
    // since later tests read it too.
    QByteArray written_;
    QByteArray parakeet_;  // the library's own test model  // write_whisper_model's default model
};

// The checks need no widgets, so the guiless main is enough and the test runs without a display.
QTEST_GUILESS_MAIN(ModelFileCheckTest)
#include "test_model_file_check.moc"
