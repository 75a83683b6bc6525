/*
 * Exercises `ensure_whisper_compatible_audio`, which hands back a suitable source unchanged or
 * makes a 16 kHz mono 16-bit WAV in a temporary folder, by running ffmpeg or by converting in
 * process. Most tests choose the route through PATH, which leads either to a scripted ffmpeg or to
 * an empty folder. They then judge the route taken by the prepared path and duration, by the
 * script's record of its calls and by what is left in the temporary folder. The source and PATH
 * must be in place before the call.
 */
#include "services/audio_file_preparer.h"
#include "support/test_files.h"
#include "support/scoped_env.h"
#include "support/sound_file_fixture.h"
#include "audio/pcm_convert.h"
#include "audio/rational_resampler.h"
#include "audio/sound_file.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>
#include <csignal>
#include <cmath>
#include <sndfile.h>
#include <QElapsedTimer>
#include <atomic>
#include <thread>
#include <limits>
#include <sys/resource.h>

using namespace ambrel;

// Lets `std::optional<qint64>` serve as the type of a QTest data column.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Writes interleaved float samples in the given libsndfile format.
void write_sound(const QString& path, int format, int rate, int channels, const std::vector<float>& samples)
{
    // A failed QVERIFY2 returns from this helper alone: the failure is recorded, but the calling
    // test runs on.
    const QString error = test::write_sound(path, format, rate, channels, samples);
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// 16 kHz mono 24-bit WAV holding exactly round(v * 2^23) for each value (full scale is -1 .. 1 - 2^-23).
void write_pcm24(const QString& path, const std::vector<float>& values)
{
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_WRITE, &info);
    QVERIFY2(file, sf_strerror(nullptr));
    std::vector<int> samples;
    for (float v : values) {
        // libsndfile takes the top bits of a 32-bit int, hence the factor 256. For example 0.5
        // becomes 4194304 and then 1073741824. A value of 1.0 would give 2^31, which doesn't fit
        // an int, so inputs must stay within the range above.
        samples.push_back(static_cast<int>(std::lround(v * 8388608.0)) * 256);  // the top 24 bits are kept
    }
    sf_writef_int(file, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(file);
}

std::vector<float> tone(int frames, int channels)
{
    std::vector<float> samples(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // The integer division gives every channel of a frame the same time, while `i % channels`
        // shifts the phase per channel. The channels therefore differ, and a mix that took just
        // one of them would be noticed. The two amplitudes add up to 0.7 at most, so no sample
        // clips.
        const double t = static_cast<double>(i / channels);
        samples[i] = static_cast<float>(0.4 * std::sin(t * 0.05 + (i % channels)) + 0.3 * std::sin(t * 0.0031));
    }
    return samples;
}

// Every 16-bit sample of a 16 kHz mono WAV, after checking that it is one.
std::vector<std::int16_t> read_target(const QString& path)
{
    // libsndfile wants the format field to be zero when it opens an ordinary file for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // Every failure here ends in a warning and an empty vector, so the caller's comparison of size
    // or samples fails with the reason in the log.
    if (!file) {
        qWarning("cannot open %s: %s", qPrintable(path), sf_strerror(nullptr));
        return {};
    }
    std::vector<std::int16_t> samples;
    if (info.format == (SF_FORMAT_WAV | SF_FORMAT_PCM_16) && info.samplerate == 16000 && info.channels == 1) {
        samples.resize(static_cast<std::size_t>(info.frames));
        sf_readf_short(file, samples.data(), info.frames);
    } else {
        qWarning("%s is not 16-bit 16 kHz mono WAV", qPrintable(path));
    }
    sf_close(file);
    return samples;
}

QString open_error_of(const QString& path)
{
    // The temporary SoundFile closes the file again before the function returns; an empty result
    // means that it opened.
    try {
        SoundFile file(path);
    } catch (const SoundFileError& e) {
        return e.what();
    }
    return {};
}

QString read_error_of(const QString& path)
{
    try {
        SoundFile file(path);
        // Reads count frames, so the buffer needs 4096 times the channel count. The loop runs to
        // the end of the file and throws the samples away, since just the error text matters. A
        // file that can't be opened gives its text here too.
        std::vector<float> block(4096 * static_cast<std::size_t>(file.channels()));
        while (file.read_float_frames(block.data(), 4096) > 0) {
        }
    } catch (const SoundFileError& e) {
        return e.what();
    }
    return {};
}

QStringList files_in(const QString& dir)
{
    // Hidden files are included so that a leftover dot file counts. A folder that doesn't exist
    // gives an empty list, so the tests can ask about a temporary folder that was never made.
    return QDir(dir).entryList(QDir::Files | QDir::Hidden);
}

// A stand-in `ffmpeg` on its own search path. It records every command line and, per
// call in turn, acts out one step of `plan`: "ok" copies a valid 16 kHz mono WAV of
// 8000 frames to its last argument and exits 0, "junk" writes an unreadable file and
// exits 0, "fail" writes a partial file and exits 1.
class FakeFfmpeg {
public:
    explicit FakeFfmpeg(const QStringList& plan, const QByteArray& shebang = "#!/bin/sh")
    {
        const QString dir = dir_.path();
        QDir().mkpath(dir + "/bin");
        // 8000 frames at 16 kHz last 500 ms. The tests use sources of another length, so a
        // duration of 500 ms shows that the result came from this script and not from the
        // in-process conversion.
        write_sound(dir + "/output.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, tone(8000, 1));
        QFile plan_file(dir + "/plan");
        QVERIFY(plan_file.open(QIODevice::WriteOnly));
        // One step per line, so that the script can fetch the line whose number is that of its
        // run.
        plan_file.write(plan.join('\n').toUtf8() + '\n');
        plan_file.close();

        QFile script(program());
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script sets its own PATH because the test's PATH holds nothing but this ffmpeg, and
        // `cp`, `grep`, `sed` and `sleep` must be found. It logs its arguments first, so counting
        // the end marks gives the number of the present run: with the plan "fail", "ok" the second
        // run counts 2 and copies the WAV. "hang" leaves a partial file and turns into a long
        // sleep through `exec`, so that ending the process ends the sleep as well. A run beyond
        // the plan fails.
        script.write(shebang + "\n"
                     "PATH=/usr/bin:/bin\n"
                     "dir='" + dir.toUtf8() + "'\n"
                     "{ printf '%s\\n' \"$0\" \"$@\"; echo '--end--'; } >> \"$dir/calls\"\n"
                     "n=$(grep -c '^--end--$' \"$dir/calls\")\n"
                     "for last; do :; done\n"
                     "last=${last#file:}\n"
                     "case $(sed -n \"${n}p\" \"$dir/plan\") in\n"
                     "ok) cp \"$dir/output.wav\" \"$last\"; exit 0 ;;\n"
                     "junk) echo 'not audio' > \"$last\"; exit 0 ;;\n"
                     "hang) echo 'partial' > \"$last\"; exec sleep 600 ;;\n"
                     "*) echo 'partial' > \"$last\"; exit 1 ;;\n"
                     "esac\n");
        script.close();
        // Without the execute bit a search of PATH would pass the script by.
        QFile::setPermissions(program(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QString program() const { return dir_.path() + "/bin/ffmpeg"; }
    QByteArray search_path() const { return QFile::encodeName(dir_.path() + "/bin"); }

    // One argument vector per run, argument 0 included.
    QList<QStringList> calls() const
    {
        QFile file(dir_.path() + "/calls");
        // The log appears with the first run, so a missing file means that ffmpeg was not started.
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        // Starts with one empty vector and opens another at each end mark, so one surplus vector
        // is left at the end and is dropped: two runs give three vectors, then two. Empty lines
        // are skipped, so an empty argument would not show.
        QList<QStringList> calls{{}};
        for (const QString& line : QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts)) {
            if (line == "--end--") {
                calls.append(QStringList());
            } else {
                calls.last().append(line);
            }
        }
        calls.removeLast();
        return calls;
    }

private:
    QTemporaryDir dir_;
};

// What a preparation gave: the prepared audio, or the text of its error.
struct Preparation {
    std::optional<PreparedAudio> prepared;
    QString error;
};

// Turns an exception into its text, so that a test can compare it with libsndfile's own message or
// look at the folder afterwards. Exceptions not derived from `std::runtime_error` pass through and
// fail the test.
Preparation prepare(const QString& source, const QString& temp_dir)
{
    try {
        return {ensure_whisper_compatible_audio(source, temp_dir), {}};
    } catch (const std::runtime_error& e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

}  // namespace

class AudioFilePreparerTest : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    QString sources_;
    QString temp_;
    // Kept apart from `root_`, which `init` empties before each test.
    QTemporaryDir empty_bin_;

    // A search path without ffmpeg, whatever the machine has installed.
    test::ScopedEnv no_ffmpeg() const { return test::ScopedEnv("PATH", QFile::encodeName(empty_bin_.path())); }

private slots:
    void init()
    {
        sources_ = root_.path() + "/sources";
        temp_ = root_.path() + "/cache/Ambrel";
        // QTest calls `init` before every test function and every data row, so no row sees files
        // of another. The `mkpath` below brings the root back with the sources folder, while
        // `temp_` is left uncreated: the code under test has to make it.
        QDir(root_.path()).removeRecursively();
        QDir().mkpath(sources_);
    }

    void duration_from_header_data()
    {
        QTest::addColumn<qint64>("frames");
        QTest::addColumn<int>("rate");
        QTest::addColumn<std::optional<qint64>>("expected");
        QTest::newRow("truncated, not rounded") << qint64(16001) << 16000 << std::optional<qint64>(1000);
        QTest::newRow("just under a second") << qint64(15999) << 16000 << std::optional<qint64>(999);
        QTest::newRow("44.1 kHz") << qint64(66150) << 44100 << std::optional<qint64>(1500);
        // The product with 1000 is 158760000000, far beyond 32 bits, so the calculation has to be
        // done in 64 bits.
        QTest::newRow("an hour") << qint64(158760000) << 44100 << std::optional<qint64>(3600000);
        QTest::newRow("empty") << qint64(0) << 16000 << std::optional<qint64>(0);
        // A rate of 0 gives no duration, where a division would crash.
        QTest::newRow("rate 0") << qint64(16000) << 0 << std::optional<qint64>();
    }
    void duration_from_header()
    {
        QFETCH(qint64, frames);
        QFETCH(int, rate);
        QFETCH(std::optional<qint64>, expected);
        QCOMPARE(detail::duration_from_info(frames, rate), expected);
    }

    void stem_keeps_everything_but_the_last_extension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("stem");
        QTest::newRow("spaces and punctuation") << "/x/My talk, part 2 (final).m4a" << "My talk, part 2 (final)";
        QTest::newRow("two extensions") << "/x/archive.tar.gz" << "archive.tar";
        QTest::newRow("no extension") << "/x/notes" << "notes";
        // A dot with no name before it, or with nothing after it as in the next row, doesn't start
        // an extension, so the whole name is kept.
        QTest::newRow("leading dot only") << "/x/.hidden" << ".hidden";
        QTest::newRow("trailing dot") << "/x/odd." << "odd.";
        QTest::newRow("dot in folder") << "/x.y/voice" << "voice";
    }
    void stem_keeps_everything_but_the_last_extension()
    {
        QFETCH(QString, path);
        QFETCH(QString, stem);
        QCOMPARE(detail::file_stem(path), stem);
    }

    void temp_path_is_unique_and_its_folder_exists()
    {
        const QString first = detail::unique_temp_path(temp_, "My talk, part 2");
        const QString second = detail::unique_temp_path(temp_, "My talk, part 2");
        QVERIFY(QFileInfo(temp_).isDir());
        QVERIFY(first != second);
        // The 32 hexadecimal digits are what tells two names with the same stem apart.
        const QRegularExpression form("^prepared-My talk, part 2-[0-9a-f]{32}\\.wav$");
        QVERIFY2(form.match(QFileInfo(first).fileName()).hasMatch(), qPrintable(first));
        QCOMPARE(QFileInfo(first).absolutePath(), QFileInfo(temp_).absoluteFilePath());
        QVERIFY(!QFile::exists(first));  // only the name is made
    }

    // A long name that needs converting must still fit a file name of 255 bytes.
    void temp_path_fits_a_long_stem_data()
    {
        QTest::addColumn<QString>("stem");
        // "prepared-", the dash, 32 digits and ".wav" take 46 bytes, which leaves 209 for the
        // stem. The rows need 250, 400 and 320 bytes, so each must be shortened. 209 isn't a
        // multiple of 2 or 4, so a cut at that byte would split a character in the last two rows.
        QTest::newRow("ascii") << QString(250, QLatin1Char('a'));
        QTest::newRow("two-byte characters") << QString(200, QChar(0x00e9));
        QTest::newRow("emoji") << QString::fromUtf8("\xF0\x9F\x8E\xA4").repeated(80);
    }
    void temp_path_fits_a_long_stem()
    {
        QFETCH(QString, stem);
        const QString name = QFileInfo(detail::unique_temp_path(temp_, stem)).fileName();
        QVERIFY2(name.toUtf8().size() <= 255, qPrintable(QString::number(name.toUtf8().size())));
        QVERIFY(name.startsWith("prepared-" + stem.left(20)));
        // A character cut in half would come out as the replacement character once the name is
        // turned into UTF-8 or back.
        QVERIFY(!name.contains(QChar::ReplacementCharacter));
        // Creating the file lets the file system itself confirm that the name is acceptable.
        QFile file(QDir(temp_).filePath(name));
        QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(file.errorString()));
    }

    void suitable_file_is_returned_as_itself_data()
    {
        QTest::addColumn<int>("format");
        QTest::newRow("16-bit WAV") << (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
        QTest::newRow("16-bit FLAC") << (SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    }
    void suitable_file_is_returned_as_itself()
    {
        QFETCH(int, format);
        // The extension names no known format, so the decision has to come from the file's
        // content.
        const QString source = sources_ + "/voice memo.audio";
        write_sound(source, format, 16000, 1, tone(16001, 1));
        // A working ffmpeg is on offer, so the empty call list further down shows that it was
        // passed over and not merely absent.
        FakeFfmpeg ffmpeg({"ok"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());

        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);
        QCOMPARE(prepared.path, source);
        QCOMPARE(prepared.duration_ms, std::optional<qint64>(1000));
        // An empty `cleanup` means that the path is the caller's own source. Callers must test it
        // before calling it, and must not delete the file themselves.
        QVERIFY(!prepared.cleanup);
        QVERIFY(ffmpeg.calls().isEmpty());
        QVERIFY(files_in(temp_).isEmpty());
    }

    void ffmpeg_converts_with_the_exact_command_line()
    {
        const QString source = sources_ + "/field recording 01.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(44100, 2));
        FakeFfmpeg ffmpeg({"ok"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());

        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);

        const QList<QStringList> calls = ffmpeg.calls();
        QCOMPARE(calls.size(), 1);
        // ffmpeg applies options to the next file named, so both whitelists must stand before `-i`
        // to govern the input. The "file:" prefix keeps a name with a colon in it from being read
        // as a protocol, and `-y` keeps ffmpeg from asking about an existing output.
        const QStringList expected{ffmpeg.program(), "-y", "-protocol_whitelist", "file", "-format_whitelist",
                                   "aac,ac3,aiff,amr,ape,asf,au,avi,caf,dts,eac3,flac,flv,matroska,mov,mp3,mpc,mpc8,"
                                   "mpeg,mpegts,ogg,tta,w64,wav,wv",
                                   "-i", "file:" + source, "-ac", "1", "-ar", "16000", "-sample_fmt", "s16",
                                   "file:" + prepared.path};
        QCOMPARE(calls.first(), expected);
        QCOMPARE(QFileInfo(prepared.path).absolutePath(), QFileInfo(temp_).absoluteFilePath());
        QVERIFY(QRegularExpression("^prepared-field recording 01-[0-9a-f]{32}\\.wav$")
                    .match(QFileInfo(prepared.path).fileName())
                    .hasMatch());
        QCOMPARE(prepared.duration_ms, std::optional<qint64>(500));  // from ffmpeg's output header
        QVERIFY(prepared.cleanup);
        prepared.cleanup();
        QVERIFY(!QFile::exists(prepared.path));
        prepared.cleanup();  // a missing file is not an error
        QVERIFY(QFile::exists(source));
    }

    // A file whose content is a playlist would have ffmpeg read the files it names;
    // the real ffmpeg refuses it, and reads the containers audio comes in.
    void ffmpeg_reads_audio_containers_and_no_playlist_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("encode");  // ffmpeg's output options; empty: a playlist of a WAV file
        QTest::addColumn<bool>("read");
        QTest::newRow("an HLS playlist named .wav") << "talk.wav" << QStringList{} << false;
        QTest::newRow("MP3") << "talk.mp3" << QStringList{"-f", "mp3"} << true;
        QTest::newRow("M4A") << "talk.m4a" << QStringList{"-c:a", "aac", "-f", "ipod"} << true;
        QTest::newRow("Ogg") << "talk.ogg" << QStringList{"-c:a", "flac", "-f", "ogg"} << true;
        QTest::newRow("MKV") << "talk.mkv" << QStringList{"-c:a", "pcm_s16le", "-f", "matroska"} << true;
    }
    void ffmpeg_reads_audio_containers_and_no_playlist()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, encode);
        QFETCH(bool, read);
        // PATH isn't replaced in this test, so the call under test searches the same PATH for
        // ffmpeg as this line does.
        const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
        if (ffmpeg.isEmpty())
            QSKIP("ffmpeg is not installed");
        const QString wav = sources_ + "/secret.wav";
        write_sound(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16000, 1, tone(16000, 1));
        const QString source = sources_ + "/" + name;
        // The playlist names a real, readable WAV by its full path, so a refusal is down to the
        // playlist format and not to a missing target.
        if (encode.isEmpty()) {
            QVERIFY(test::write_file(source, "#EXTM3U\n#EXT-X-TARGETDURATION:10\n#EXTINF:10,\nfile:" + QFile::encodeName(wav)
                                           + "\n#EXT-X-ENDLIST\n"));
        } else {
            QProcess encoder;
            encoder.start(ffmpeg, QStringList{"-v", "error", "-i", wav} + encode + QStringList{source});
            QVERIFY(encoder.waitForFinished(30000));
            QVERIFY2(encoder.exitCode() == 0, encoder.readAllStandardError().constData());
        }
        std::optional<PreparedAudio> prepared;
        try {
            prepared = ensure_whisper_compatible_audio(source, temp_);
        } catch (const std::exception&) {
        }
        // Any exception counts as a refusal; the row says just whether the source must be
        // readable.
        QCOMPARE(prepared.has_value(), read);
        if (prepared)
            prepared->cleanup();
    }

    // A name is a local file's, never an address or one of ffmpeg's protocols.
    void names_are_never_addresses_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("an address") << "http://127.0.0.1:1/x.wav";
        QTest::newRow("a list of other files") << "concat:a.wav|b.wav";
        QTest::newRow("missing") << "/nowhere/x.wav";
    }
    void names_are_never_addresses()
    {
        QFETCH(QString, name);
        // This ffmpeg would succeed if it were started, so the test fails on both checks if a name
        // gets past the test for a local file.
        FakeFfmpeg ffmpeg({"ok"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());
        bool threw = false;
        try {
            ensure_whisper_compatible_audio(name, temp_);
        } catch (const std::exception&) {
            threw = true;
        }
        QVERIFY(threw);
        QVERIFY(ffmpeg.calls().isEmpty());  // nothing started for a file that is not there
    }

    // Without ffmpeg: channels averaged, resampled to 16 kHz, ceil(n * up / down) samples.
    void in_process_resampling_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("frames");
        QTest::addColumn<int>("expected_samples");
        QTest::newRow("44.1 kHz stereo, 1 s (up 160, down 441)") << 44100 << 2 << 44100 << 16000;
        // Worked out: 44101 * 160 / 441 is 16000.36, so 16001 samples. The next row gives 48001 /
        // 3 = 16000.33 and also rounds up to 16001. Rounding down would lose the ragged end.
        QTest::newRow("44.1 kHz, ragged end") << 44100 << 1 << 44101 << 16001;
        QTest::newRow("48 kHz (up 1, down 3)") << 48000 << 1 << 48001 << 16001;
        QTest::newRow("8 kHz (up 2, down 1)") << 8000 << 1 << 8000 << 16000;
        QTest::newRow("22.05 kHz 6 channels") << 22050 << 6 << 11025 << 8000;
        QTest::newRow("16 kHz stereo, no resampling") << 16000 << 2 << 20000 << 20000;
        // Long enough to cross many read blocks.
        QTest::newRow("44.1 kHz stereo, 5 s") << 44100 << 2 << 5 * 44100 << 5 * 16000;
    }
    void in_process_resampling()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        QFETCH(int, frames);
        QFETCH(int, expected_samples);
        const QString source = sources_ + "/input.wav";
        const std::vector<float> samples = tone(frames, channels);
        // Float samples are stored unchanged, so the file and the vector used for the reference
        // below hold the same signal.
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, rate, channels, samples);
        // The returned object has to stay alive until the end of the test, so that the changed
        // PATH covers the conversion.
        const auto path = no_ffmpeg();

        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);
        QVERIFY(prepared.path.startsWith(temp_ + "/prepared-input-"));
        // The duration follows the samples written, not the source's frames.
        QCOMPARE(prepared.duration_ms, detail::duration_from_info(expected_samples, 16000));
        const std::vector<std::int16_t> written = read_target(prepared.path);
        QCOMPARE(int(written.size()), expected_samples);

        // Block-wise conversion gives the whole-signal result (within one step of rounding).
        const std::vector<std::int16_t> expected = pcm::to_int16(
            RationalResampler::resample(pcm::mix_to_mono(samples, channels), rate, 16000));
        // Equal sizes must be settled first, as the loop indexes both vectors.
        QCOMPARE(expected.size(), written.size());
        for (std::size_t i = 0; i < written.size(); ++i) {
            if (std::abs(written[i] - expected[i]) > 1) {
                QFAIL(qPrintable(QString("sample %1: %2 vs %3").arg(i).arg(written[i]).arg(expected[i])));
            }
        }
        prepared.cleanup();
        QVERIFY(files_in(temp_).isEmpty());
    }

    void in_process_clips_scales_and_truncates_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<std::vector<float>>("input");
        QTest::addColumn<std::vector<std::int16_t>>("expected");
        // Values are clipped to -1 .. 1, multiplied by 32767 and cut towards zero. So 0.5 gives
        // 16383.5 and then 16383, 0.99999 gives 32766.67 and then 32766, and -3.0 is clipped and
        // gives -32767. The value -32768 doesn't come up. In the 24-bit row -0.25 gives -8191.75
        // and then -8191.
        QTest::newRow("float beyond full scale")
            << (SF_FORMAT_WAV | SF_FORMAT_FLOAT) << std::vector<float>{1.5f, 1.0f, 0.99999f, 0.5f, -1.0f, -3.0f, 0.0f}
            << std::vector<std::int16_t>{32767, 32767, 32766, 16383, -32767, -32767, 0};
        // 16 kHz mono but 24-bit: not passed through. libsndfile reads k / 2^23.
        QTest::newRow("24-bit at 16 kHz mono")
            << (SF_FORMAT_WAV | SF_FORMAT_PCM_24)
            << std::vector<float>{-1.0f, 0.5f, -0.25f, float(8388607.0 / 8388608.0)}
            << std::vector<std::int16_t>{-32767, 16383, -8191, 32766};
    }
    void in_process_clips_scales_and_truncates()
    {
        QFETCH(int, format);
        QFETCH(std::vector<float>, input);
        QFETCH(std::vector<std::int16_t>, expected);
        const QString source = sources_ + "/levels.wav";
        // The mask removes the container bits and leaves the sample encoding. 24-bit input goes
        // through its own writer, which sets the exact integer for each value.
        if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24) {
            write_pcm24(source, input);
        } else {
            write_sound(source, format, 16000, 1, input);
        }
        const auto path = no_ffmpeg();

        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);
        QVERIFY(prepared.path != source);
        QVERIFY(prepared.cleanup);
        QCOMPARE(read_target(prepared.path), expected);
        // The canonical 44-byte header and nothing after the samples.
        QCOMPARE(QFileInfo(prepared.path).size(), qint64(44 + 2 * expected.size()));
    }

    void failing_ffmpeg_falls_back_to_in_process()
    {
        const QString source = sources_ + "/stereo.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(44100, 2));
        // The failed run leaves a partial file under the prepared name, which the in-process
        // conversion has to replace. The later checks for 16000 samples and 1000 ms show that it
        // did, as the script's own output would last 500 ms.
        FakeFfmpeg ffmpeg({"fail"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());

        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);
        QCOMPARE(ffmpeg.calls().size(), 1);
        QCOMPARE("file:" + prepared.path, ffmpeg.calls().first().last());  // one name for every attempt
        QCOMPARE(read_target(prepared.path).size(), std::size_t(16000));
        QCOMPARE(prepared.duration_ms, std::optional<qint64>(1000));
        // One file and no more: the failed attempt left nothing beside the result.
        QCOMPARE(files_in(temp_), QStringList{QFileInfo(prepared.path).fileName()});
    }

    // A FLAC file cut short: libsndfile opens it, then reading fails part-way.
    void read_failure_retries_ffmpeg_once_data()
    {
        QTest::addColumn<bool>("with_ffmpeg");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<bool>("converted");
        QTest::newRow("no ffmpeg") << false << QStringList() << false;
        QTest::newRow("ffmpeg fails twice") << true << QStringList{"fail", "fail"} << false;
        QTest::newRow("ffmpeg fails, then converts") << true << QStringList{"fail", "ok"} << true;
    }
    void read_failure_retries_ffmpeg_once()
    {
        QFETCH(bool, with_ffmpeg);
        QFETCH(QStringList, plan);
        QFETCH(bool, converted);
        const QString source = sources_ + "/cut.flac";
        write_sound(source, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, tone(3 * 44100, 2));
        // Half of the bytes keep the header at the front, so the file opens and the trouble starts
        // once the missing audio is reached.
        QVERIFY(QFile::resize(source, QFileInfo(source).size() / 2));
        const QString read_error = read_error_of(source);
        QVERIFY2(!read_error.isEmpty(), "the fixture must fail while reading");
        FakeFfmpeg ffmpeg(plan);
        // The script is built for every row; PATH alone decides whether it can be found.
        test::ScopedEnv path("PATH", with_ffmpeg ? ffmpeg.search_path() : QFile::encodeName(empty_bin_.path()));

        const auto [prepared, error] = prepare(source, temp_);
        const QList<QStringList> calls = ffmpeg.calls();
        // The plan has one step per expected run, so its length is the expected count. The order
        // is ffmpeg, then the in-process attempt that fails while reading, then ffmpeg once more.
        // With "fail", "ok" the second run supplies the 500 ms result.
        QCOMPARE(calls.size(), plan.size());
        if (calls.size() == 2) {
            // The retry repeats the whole command line, the output path included, so no second
            // temporary name comes into play.
            QCOMPARE(calls[0], calls[1]);
        }
        if (converted) {
            QVERIFY(prepared);
            QCOMPARE("file:" + prepared->path, calls.last().last());
            QCOMPARE(prepared->duration_ms, std::optional<qint64>(500));
        } else {
            QCOMPARE(error, read_error);  // libsndfile's text, unchanged
            QVERIFY(files_in(temp_).isEmpty());  // the partly converted file is gone
        }
    }

    // libsndfile reads no M4A; ffmpeg, when installed, gets the file instead.
    void unopenable_file_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("with_ffmpeg");
        QTest::addColumn<QStringList>("plan");
        QTest::addColumn<bool>("converted");
        QTest::newRow("m4a, no ffmpeg") << "talk.m4a" << false << QStringList() << false;
        QTest::newRow("m4a, ffmpeg converts") << "talk.m4a" << true << QStringList{"ok"} << true;
        QTest::newRow("m4a, ffmpeg fails") << "talk.m4a" << true << QStringList{"fail"} << false;
        QTest::newRow("missing file, no ffmpeg") << "missing.wav" << false << QStringList() << false;
    }
    void unopenable_file()
    {
        QFETCH(QString, name);
        QFETCH(bool, with_ffmpeg);
        QFETCH(QStringList, plan);
        QFETCH(bool, converted);
        const QString source = sources_ + "/" + name;
        if (name.endsWith(".m4a")) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // The length 12 must be given, because the literal begins with zero bytes and would
            // otherwise count as empty. It is split after \x20 because the "f" that follows is a
            // hexadecimal digit and would be taken into the escape. The file object closes at the
            // end of this block, before anything reads the file.
            file.write(QByteArray("\0\0\0\x20" "ftypM4A ", 12) + QByteArray(200, '\0'));
        }
        // Taken from a direct attempt to open the file, so the test needs no fixed wording from
        // libsndfile.
        const QString open_error = open_error_of(source);
        QVERIFY(!open_error.isEmpty());
        FakeFfmpeg ffmpeg(plan);
        test::ScopedEnv path("PATH", with_ffmpeg ? ffmpeg.search_path() : QFile::encodeName(empty_bin_.path()));

        const auto [prepared, error] = prepare(source, temp_);
        // A file that can't be opened gets one ffmpeg run at most, unlike one that fails while
        // being read: the plan "fail" allows a single call.
        QCOMPARE(ffmpeg.calls().size(), plan.size());
        if (converted) {
            QVERIFY(prepared);
            const QStringList call = ffmpeg.calls().first();
            QCOMPARE(call.at(call.indexOf("-i") + 1), "file:" + source);
            QVERIFY(QFileInfo(prepared->path).fileName().startsWith("prepared-talk-"));
            QCOMPARE(prepared->duration_ms, std::optional<qint64>(500));
        } else {
            // Even after a failed ffmpeg run the caller gets the text of the open error.
            QCOMPARE(error, open_error);
            QVERIFY(files_in(temp_).isEmpty());
        }
    }

    void ffmpeg_output_unreadable_is_an_error()
    {
        const QString source = sources_ + "/stereo.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(4410, 2));
        FakeFfmpeg ffmpeg({"junk"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());

        // The script reports success, but the file it wrote can't be opened to read its header,
        // and that error reaches the caller.
        QVERIFY_THROWS_EXCEPTION(SoundFileError, ensure_whisper_compatible_audio(source, temp_));
        QCOMPARE(ffmpeg.calls().size(), 1);  // no in-process fallback after an exit status of 0
        QVERIFY(files_in(temp_).isEmpty());
    }

    void ffmpeg_that_cannot_start_is_an_error()
    {
        const QString source = sources_ + "/stereo.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(4410, 2));
        // The script has its execute bit, so a search finds it, but the system can't start it
        // without its interpreter. The source is one that could be converted in process, so an
        // error here shows that a failed start is not treated like a failed conversion.
        FakeFfmpeg ffmpeg({"ok"}, "#!/nonexistent/interpreter");
        test::ScopedEnv path("PATH", ffmpeg.search_path());

        const QString error = prepare(source, temp_).error;
        QVERIFY(!error.isEmpty());
        QVERIFY(ffmpeg.calls().isEmpty());
        QVERIFY(files_in(temp_).isEmpty());
    }

    void write_failure_is_an_error_and_leaves_nothing()
    {
        const QString source = sources_ + "/long.wav";
        // 24-bit samples rule out handing back the source. The result would take 44 + 2 * 80000 =
        // 160044 bytes, well past the limit set below. The source itself is written before the
        // limit applies.
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_24, 16000, 1, tone(5 * 16000, 1));
        const auto path = no_ffmpeg();

        // A file-size limit makes writes past 64 KiB fail with EFBIG, as a full disk would.
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // The default action of SIGXFSZ ends the process; with the signal ignored, the write
        // returns an error instead.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        // Lowering the soft limit alone means that it can be raised again without privileges.
        limited.rlim_cur = 64 * 1024;
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
        const QString error = prepare(source, temp_).error;
        // Limit and handler are put back before the result is checked, because a failed check
        // returns from the function and would leave them in force for the tests that follow.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);

        QVERIFY2(error.contains("File too large"), qPrintable(error));
        QVERIFY(files_in(temp_).isEmpty());
    }

    // ---- Stopping ----

    void stop_ends_a_conversion_that_never_finishes()
    {
        const QString source = sources_ + "/endless.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, tone(4410, 2));
        FakeFfmpeg ffmpeg({"hang"});
        test::ScopedEnv path("PATH", ffmpeg.search_path());
        QElapsedTimer clock;
        clock.start();
        // Atomic because one thread sets it while the conversion reads it through the callback.
        std::atomic_bool stop{false};
        std::thread stopper([&stop] {
            // The delay gives the script time to start and log its call, so the stop arrives while
            // ffmpeg is running.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop = true;
        });
        QVERIFY_THROWS_EXCEPTION(AudioAbortedError,
                                 ensure_whisper_compatible_audio(source, temp_, [&stop] { return stop.load(); }));
        stopper.join();
        // The script would sleep for 600 s, so 5 s leaves ample room on a slow machine and still
        // proves that the process was ended early.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(ffmpeg.calls().size(), 1);  // no in-process attempt after a stop
        QVERIFY(files_in(temp_).isEmpty());
    }

    void stop_ends_an_in_process_conversion_between_blocks()
    {
        const QString source = sources_ + "/long.wav";
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 1, tone(10 * 44100, 1));
        const auto path = no_ffmpeg();
        int checks = 0;
        // The callback says no three times and yes on the fourth call. Ten seconds of audio are
        // long enough for the conversion to ask that often.
        QVERIFY_THROWS_EXCEPTION(AudioAbortedError,
                                 ensure_whisper_compatible_audio(source, temp_, [&checks] { return ++checks > 3; }));
        // Exactly four calls: the conversion stops at the first yes and doesn't ask again.
        QCOMPARE(checks, 4);
        QVERIFY(files_in(temp_).isEmpty());
    }

    void non_finite_float_samples_become_silence_or_full_scale()
    {
        const QString source = sources_ + "/odd.wav";
        // A float WAV can hold these values as they are. NaN compares false with every bound, so
        // clipping by comparison doesn't catch it and it needs its own handling, while the
        // infinities clip to the ends of the range.
        write_sound(source, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 1,
                    {NAN, INFINITY, -INFINITY, 0.5f, std::numeric_limits<float>::quiet_NaN()});
        const auto path = no_ffmpeg();
        const PreparedAudio prepared = ensure_whisper_compatible_audio(source, temp_);
        QCOMPARE(read_target(prepared.path), (std::vector<std::int16_t>{0, 32767, -32767, 16383, 0}));
        prepared.cleanup();
    }
};

QTEST_GUILESS_MAIN(AudioFilePreparerTest)
#include "test_audio_file_preparer.moc"
