/*
 * Checks the bytes a WavWriter leaves on disk and what RecordingRepair makes of files whose header
 * and data disagree. A test writes samples to a file in a shared temporary directory, then reads
 * the raw bytes back; two tests also let libsndfile open the result as an independent reader. The
 * layout relied on is a 44-byte header with the RIFF size at offset 4 and the data size at offset
 * 40, then 16-bit mono samples. Finished files are read after close() or the destructor, because
 * the header sizes can lag behind the data until then.
 */
#include "audio/recording_repair.h"
#include "audio/wav_writer.h"
#include "support/test_paths.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <limits>
#include <cerrno>
#include <cstring>
#include <sndfile.h>
#include <stdexcept>
#include <vector>

using namespace ambrel;

namespace {

// A file that cannot be opened gives an empty array, so callers compare the size first or fail on
// the content.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Builds the value from the highest byte down: 00 FA 00 00 becomes 0, 0, 0xFA and then 0xFA00,
// which is 64000. All four bytes must exist.
quint32 le32(const QByteArray& bytes, int offset)
{
    quint32 v = 0;
    // The cast to unsigned char stops a byte of 0x80 or more from being sign-extended over the
    // upper bits.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(offset + i));
    return v;
}

// These must stay equal to the samples in golden_short.wav. They include both ends of the 16-bit
// range, and 256, whose bytes 00 01 would show a swapped byte order.
const std::int16_t kGoldenSamples[] = {0, 1, -1, 32767, -32768, 12345, -12345, 256};

}  // namespace

class WavWriterTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(dir_.isValid()); }

    void matches_golden_file()
    {
        const QString path = dir_.filePath("golden.wav");
        WavWriter writer(path);
        QVERIFY(writer.is_open());
        QCOMPARE(writer.path(), path);
        // Split into 3 and 5 samples to show that a later write appends to the earlier one.
        writer.write_samples(std::span(kGoldenSamples).first(3));
        writer.write_samples(std::span(kGoldenSamples).subspan(3));
        // The size counts bytes, not samples: 8 samples give 16.
        QCOMPARE(writer.data_size(), quint32(sizeof(kGoldenSamples)));
        writer.close();
        QVERIFY(!writer.is_open());

        const QByteArray golden = read_all(test::data_dir() + "/golden_short.wav");
        QCOMPARE(golden.size(), 44 + int(sizeof(kGoldenSamples)));
        QCOMPARE(read_all(path), golden);
    }

    void libsndfile_reads_it_back()
    {
        const QString path = dir_.filePath("back.wav");
        {
            WavWriter writer(path);
            writer.write_samples(kGoldenSamples);
        }  // the destructor closes and fixes the sizes

        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        // There is no handle after a failed open, so the error text is asked for with a null one.
        QVERIFY2(file, sf_strerror(nullptr));
        QCOMPARE(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QCOMPARE(info.samplerate, 16000);
        QCOMPARE(info.channels, 1);
        QCOMPARE(info.frames, sf_count_t(std::size(kGoldenSamples)));
        std::int16_t back[std::size(kGoldenSamples)] = {};
        QCOMPARE(sf_read_short(file, back, sf_count_t(std::size(back))), sf_count_t(std::size(back)));
        sf_close(file);
        QVERIFY(std::equal(std::begin(back), std::end(back), std::begin(kGoldenSamples)));
    }

    void byte_blocks_of_odd_length_join_into_samples()
    {
        const QByteArray pcm = QByteArray::fromHex("0102030405060708090a0b");  // 11 bytes
        const QString path = dir_.filePath("odd.wav");
        WavWriter writer(path);
        int pos = 0;
        // The lengths add up to 11 and cut through samples: 3 bytes leave one over, the empty
        // block must not disturb it, 1 completes it, 4 make two samples, and the last 3 leave one
        // byte over again. That makes five whole samples, 10 bytes.
        for (int len : {3, 0, 1, 4, 3}) {
            writer.write_bytes({pcm.constData() + pos, static_cast<std::size_t>(len)});
            pos += len;
        }
        QCOMPARE(pos, pcm.size());
        QCOMPARE(writer.data_size(), 10u);
        writer.close();

        // The unpaired last byte is half a sample and is dropped at close.
        const QByteArray file = read_all(path);
        QCOMPARE(file.size(), 54);
        QCOMPARE(file.mid(44), pcm.left(10));
        // The RIFF size leaves out its own first 8 bytes, so it is 44 - 8 = 36 more than the data
        // size.
        QCOMPARE(le32(file, 4), 36u + 10u);
        QCOMPARE(le32(file, 40), 10u);
    }

    void empty_recording_has_a_valid_header()
    {
        const QString path = dir_.filePath("empty.wav");
        WavWriter writer(path);
        writer.close();
        writer.close();  // a second close does nothing
        writer.write_samples(kGoldenSamples);  // ignored once closed
        // The golden header with both sizes for zero data.
        QByteArray expected = read_all(test::data_dir() + "/golden_short.wav").left(44);
        // 24 00 00 00 is 36 in little-endian order, the RIFF size of a file without data.
        expected.replace(4, 4, QByteArray::fromHex("24000000"));
        expected.replace(40, 4, QByteArray(4, '\0'));
        QCOMPARE(read_all(path), expected);
        QCOMPARE(writer.data_size(), 0u);
    }

    // A conversion can be done again: its header is written once, at close.
    void a_conversion_writes_its_header_at_close()
    {
        const QString path = dir_.filePath("converted.wav");
        WavWriter writer(path, WavWriter::Durability::AtClose);
        const std::vector<std::int16_t> second(16000, 7);
        for (int i = 0; i < 3; ++i)
            writer.write_samples(second);
        // Three seconds have been handed over, yet the data size on disk still reads 0 until
        // close() fills it in.
        QCOMPARE(le32(read_all(path), 40), 0u);
        QVERIFY(writer.close());
        const QByteArray closed = read_all(path);
        QCOMPARE(closed.size(), 44 + 3 * 32000);
        QCOMPARE(le32(closed, 40), quint32(3 * 32000));
        QCOMPARE(le32(closed, 4), quint32(36 + 3 * 32000));
    }

    // Killed mid-recording, the file still counts all but its last second.
    void the_header_follows_the_data_while_recording()
    {
        const QString path = dir_.filePath("open.wav");
        WavWriter writer(path);
        const std::vector<std::int16_t> second(16000, 7);
        writer.write_samples(second);
        writer.write_samples(second);
        writer.write_samples(std::span(second).first(8000));
        const QByteArray seen = read_all(path);  // the writer is still open
        // 40000 samples are 80000 bytes, all visible to a second reader, while the header counts
        // the two whole seconds, 64000 bytes. Closing brings it up to 80000.
        QCOMPARE(seen.size(), 44 + 2 * 40000);
        QCOMPARE(le32(seen, 40), quint32(2 * 32000));
        QCOMPARE(le32(seen, 4), quint32(36 + 2 * 32000));
        writer.close();
        QCOMPARE(le32(read_all(path), 40), quint32(2 * 40000));
    }

    // Recordings cut off at any point become readable WAV files again.
    void cut_off_recordings_are_repaired_data()
    {
        // Each row sets the real data length against the length the header claims. The real length
        // wins, rounded down to whole 2-byte samples, so 1001 bytes keep 1000 even though the
        // header agrees with 1001.
        QTest::addColumn<int>("data_bytes");    // after the header; -1: no whole header
        QTest::addColumn<quint32>("header_says");
        QTest::addColumn<int>("result");        // RecordingRepair::Result
        QTest::addColumn<int>("kept_bytes");    // data bytes afterwards
        using R = RecordingRepair::Result;
        QTest::newRow("header claims less (a kill)") << 64000 << quint32(32000) << int(R::Repaired) << 64000;
        QTest::newRow("header claims more") << 1000 << quint32(32000) << int(R::Repaired) << 1000;
        QTest::newRow("odd byte count") << 1001 << quint32(1001) << int(R::Repaired) << 1000;
        QTest::newRow("header only") << 0 << quint32(32000) << int(R::Repaired) << 0;
        QTest::newRow("whole and right") << 1000 << quint32(1000) << int(R::Intact) << 1000;
        QTest::newRow("shorter than a header") << -1 << quint32(0) << int(R::Removed) << -1;
    }
    void cut_off_recordings_are_repaired()
    {
        QFETCH(int, data_bytes);
        QFETCH(quint32, header_says);
        QFETCH(int, result);
        QFETCH(int, kept_bytes);
        const QString path = dir_.filePath("cut.wav");
        {
            WavWriter writer(path);
            // Writes at least as much as the row needs, so the resize below cuts and does not add
            // undefined bytes: 1001 / 2 + 1 = 501 samples are 1002 bytes.
            writer.write_samples(std::vector<std::int16_t>(std::max(data_bytes, 0) / 2 + 1, 3));
        }
        QByteArray bytes = read_all(path);
        bytes.resize(data_bytes < 0 ? 30 : 44 + data_bytes);
        for (int i = 0; i < 4; ++i) {
            if (data_bytes >= 0) {
                // Forges both size fields, lowest byte first. A file of 30 bytes has no room for
                // them and is left alone.
                bytes[40 + i] = char((header_says >> (8 * i)) & 0xff);
                bytes[4 + i] = char(((36 + header_says) >> (8 * i)) & 0xff);
            }
        }
        QFile out(path);
        // WriteOnly truncates, so nothing of the longer file stays behind the new bytes.
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(bytes);
        out.close();

        const Outcome<RecordingRepair::Result> repaired = RecordingRepair::repair(path);
        QVERIFY2(repaired, qPrintable(repaired.error()));
        QCOMPARE(int(*repaired), result);
        if (kept_bytes < 0) {
            // A removed file leaves nothing to read, so the row ends here.
            QVERIFY(!QFile::exists(path));
            return;
        }
        const QByteArray after = read_all(path);
        QCOMPARE(after.size(), 44 + kept_bytes);
        QCOMPARE(le32(after, 40), quint32(kept_bytes));
        QCOMPARE(le32(after, 4), quint32(36 + kept_bytes));
        SF_INFO info{};
        SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
        QVERIFY(file);
        QCOMPARE(info.frames, sf_count_t(kept_bytes / 2));
        sf_close(file);
    }

    // Past 4 GiB a RIFF header cannot count the data: the file is cut to the most
    // whole samples it can count.
    void a_recording_over_4_gib_is_cut_to_whole_samples()
    {
        const QString path = dir_.filePath("long.wav");
        {
            WavWriter writer(path);
            writer.write_samples(std::vector<std::int16_t>(8, 3));
        }
        QFile file(path);
        QVERIFY(file.resize(44 + (qint64(1) << 32) + 10));  // sparse: no disk is spent
        const Outcome<RecordingRepair::Result> repaired = RecordingRepair::repair(path);
        QVERIFY2(repaired, qPrintable(repaired.error()));
        QCOMPARE(int(*repaired), int(RecordingRepair::Result::Repaired));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const qint64 data = file.size() - 44;
        // The RIFF size, data + 36, must fit in 32 bits. That allows 4294967259 bytes, which is
        // odd, so the limit is one less: 4294967258.
        QCOMPARE(data, qint64(std::numeric_limits<quint32>::max()) - 37);
        // Reads just the header, as loading the whole file would take 4 GiB of memory.
        QCOMPARE(le32(file.read(44), 40), quint32(data));
    }

    void open_failure_throws_system_error_text()
    {
        // The parent directories do not exist, so opening fails with ENOENT and the constructor
        // throws.
        const QString path = dir_.filePath("missing/dir/x.wav");
        try {
            WavWriter writer(path);
            QFAIL("expected an exception");
        } catch (const std::runtime_error& e) {
            QCOMPARE(QString::fromUtf8(e.what()), QString::fromUtf8(std::strerror(ENOENT)));
        }
    }

private:
    // Shared by all tests of a run, so each uses its own file name; deleted with its content at
    // the end.
    QTemporaryDir dir_;
};

QTEST_GUILESS_MAIN(WavWriterTest)
#include "test_wav_writer.moc"
