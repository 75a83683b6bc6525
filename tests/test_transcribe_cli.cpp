#include "native/library_search.h"
#include "support/detector_model_bytes.h"
#include "support/ggml_model_bytes.h"
#include "support/test_http_server.h"
#include "support/sound_file_fixture.h"
#include "support/standin_script.h"
#include "support/test_files.h"
#include "support/test_paths.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <sndfile.h>
#include <sys/resource.h>
#include <csignal>
#include <QScopeGuard>
#include <sys/stat.h>
#include <unistd.h>

using namespace ambrel::test;
using json = nlohmann::json;

namespace {

// The model a run picks when no --model is given and several are installed; model_choice() checks
// that.
const QString DEFAULT_MODEL = QStringLiteral("ggml-tiny-q5_1.bin");

// A quiet tone, 16-bit PCM WAV.
void write_wav(const QString& path, int rate, int channels, int frames)
{
    // A frame holds one sample per channel, so the length is frames / rate whatever the channel
    // count: 8000 frames at 16000 Hz last 0.5 s.
    const QString error = write_sound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, channels, tone(frames, channels));
    // QVERIFY2 returns from this helper only. The failure is recorded, but the calling test goes
    // on with its next line, so later checks may fail as a consequence.
    QVERIFY2(error.isEmpty(), qPrintable(error));
}

// libsndfile's own text for a file it cannot open.
QString open_error(const QString& path)
{
    // libsndfile wants the format field to be zero when a file is opened for reading; the empty
    // braces see to that.
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    // An empty result means that the file could be opened after all, so callers that build an
    // expected message from it have to check for that first.
    if (file) {
        sf_close(file);
        return {};
    }
    // With a null handle, sf_strerror() gives the text of the last failed open, so it has to be
    // asked before another open takes place.
    return QString::fromUtf8(sf_strerror(nullptr));
}

// A model that says one thing only, so that the transcript tells which model a run loaded. Segment
// times count hundredths of a second: 0 to 100 is the first second.
Script script_of(const QByteArray& text)
{
    Script script;
    script.segments = {{0, 100, text}};
    return script;
}

// " Hello" then " world." ending at 1 h 1 min 0.12 s.
Script two_segments()
{
    Script script;
    // 366012 hundredths are 3660.12 s, which the subtitle tests expect as 01:01:00,120, so hours
    // and minutes are both tested with values other than zero. The leading spaces separate the
    // words when segments are joined: " Hello" and " world." become "Hello world." once the outer
    // space is gone.
    script.segments = {{0, 150, " Hello"}, {150, 366012, " world."}};
    return script;
}

// Comparing these texts instead of the json values lets QCOMPARE print both sides when they
// differ. The library's default object type keeps its keys sorted, so equal objects give equal
// text in whatever order the keys were written.
QString dumped(const json& value)
{
    return QString::fromStdString(value.dump());
}

// Takes the segments' words out: "text start-end" per word, segments apart by " | ".
QString take_words(json& segments)
{
    QStringList parts;
    // By reference, because the words are erased from the caller's array. What remains can then be
    // compared with an expected list that mentions no words.
    for (json& segment : segments) {
        QStringList words;
        // A segment without the key counts as one with no words. value() returns a copy, so
        // erasing the key below does not touch a list that is still needed.
        for (const json& word : segment.value("words", json::array()))
            words << QStringLiteral("%1 %2-%3")
                         .arg(QString::fromStdString(word.at("text").get<std::string>()))
                         .arg(word.at("start_ms").get<qint64>())
                         .arg(word.at("end_ms").get<qint64>());
        segment.erase("words");
        // A segment with no words still adds an empty part, so the separators show how many
        // segments there were: two of one word and an empty one give "a 0-10 | b 10-20 | ".
        parts << words.join(QStringLiteral(", "));
    }
    return parts.join(QStringLiteral(" | "));
}

// What one run left behind, with both streams decoded as UTF-8.
struct Run {
    // No test expects a negative status, so a run that hung or crashed, which leaves this value,
    // fails the check on the exit status.
    int exit_code = -1;
    QString out;
    QString err;
};

}  // namespace

// The real executable, run in a sandbox: its own per-user folders, a search path
// without ffmpeg, and the stand-in speech libraries.
class TestTranscribeCli : public QObject {
    Q_OBJECT

private:
    QTemporaryDir shared_;            // stand-in libraries, kept for the whole run
    // path() and the folders built on it dereference this pointer, so they may be used only from
    // init() to the end of cleanup(), not in a _data function.
    std::unique_ptr<QTemporaryDir> box_;  // one sandbox per test

    QString lib_dir() const { return shared_.filePath(QStringLiteral("lib")); }
    QString path(const QString& name) const { return box_->filePath(name); }
    // This folder and cache_dir() mirror XDG_DATA_HOME and XDG_CACHE_HOME in environment(). If one
    // side changes without the other, cleanup() looks in folders the program does not use and its
    // checks pass without testing anything.
    QString data_dir() const { return path(QStringLiteral("data/Ambrel")); }
    QString models_dir() const { return data_dir() + QStringLiteral("/whisper-models"); }
    QString cache_dir() const { return path(QStringLiteral("cache/Ambrel")); }

    void install_model(const QString& name, const Script& script)
    {
        write_model(models_dir() + QLatin1Char('/') + name, script);
    }

    QProcessEnvironment environment() const
    {
        // Starts from the environment of the test and replaces only the entries that decide where
        // files, libraries and programs are found.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), path(QStringLiteral("home")));
        // The data folder is only named here, and init() does not make it either. usage_errors()
        // relies on that: if the folder exists after a run, the program made it.
        env.insert(QStringLiteral("XDG_DATA_HOME"), path(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
        // An empty folder: no ffmpeg, so conversions happen in-process.
        env.insert(QStringLiteral("PATH"), path(QStringLiteral("empty-bin")));
        env.insert(QStringLiteral("AMBREL_WHISPER_LIB_DIR"), lib_dir());
        return env;
    }

    // Returns without waiting, so the caller can still write to the child, signal it or serve it.
    // Environment and working folder have to be set before the start, since a running child no
    // longer takes them up.
    void start(QProcess& process, const QStringList& arguments, const QProcessEnvironment& env,
               const QString& program) const
    {
        process.setProcessEnvironment(env);
        // With the sandbox as working folder, tests can pass plain names such as talk.wav and
        // expect the same names in headings and messages.
        process.setWorkingDirectory(box_->path());
        process.start(program, arguments);
    }

    Run run(const QStringList& arguments, const QProcessEnvironment& env,
            const QString& program = bin_dir() + QStringLiteral("/ambrel-transcribe")) const
    {
        QProcess process;
        start(process, arguments, env, program);
        Run result;
        // waitForFinished() also collects both output streams while it waits, so a long transcript
        // cannot fill a pipe and block the child. A crash is handled like a run over 60 s: the
        // caller gets the untouched Run with exit status -1.
        if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit) {
            qWarning("ambrel-transcribe did not end normally: %s", qPrintable(process.errorString()));
            // A child that ran out of time has to be ended and waited for before the QProcess goes
            // out of scope; after a crash there is nothing left to end.
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.exit_code = process.exitCode();
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    Run run(const QStringList& arguments) const { return run(arguments, environment()); }

    QStringList temporary_files() const
    {
        // If the cache folder does not exist the list is empty, which is the right answer for a
        // run that never converted anything.
        return QDir(cache_dir()).entryList({QStringLiteral("prepared-*")}, QDir::Files);
    }

    // A copy of the executable below its own prefix, so that the libraries and
    // models shipped "with the application" are the test's own.
    QString installed_copy(const QString& prefix) const
    {
        // The bin level has to stay: tests put shipped models in share/ambrel/models and libraries
        // in lib below the same prefix, and the program finds them from its own place.
        const QString program = prefix + QStringLiteral("/bin/ambrel-transcribe");
        // QFile::copy() carries the permissions over, so the copy can be executed. It refuses to
        // overwrite, so a prefix serves for one copy. On failure the name returned is empty, which
        // callers check before they start anything.
        if (!QDir().mkpath(prefix + QStringLiteral("/bin"))
            || !QFile::copy(bin_dir() + QStringLiteral("/ambrel-transcribe"), program))
            return {};
        return program;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(shared_.isValid());
        // Installed once, outside the sandboxes, because cleanup() deletes those after each data
        // row.
        install_standin_set(lib_dir());
    }

    void init()
    {
        // Qt Test calls this for each data row, so rows do not see one another's files. Should a
        // check in cleanup() have returned early, this assignment deletes the sandbox left over.
        box_ = std::make_unique<QTemporaryDir>();
        QVERIFY(box_->isValid());
        QVERIFY(QDir().mkpath(path(QStringLiteral("empty-bin"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("home"))));
    }

    void cleanup()
    {
        // Whatever happened, the command leaves the history and the settings alone
        // and no temporary file behind.
        QVERIFY(!QFile::exists(data_dir() + QStringLiteral("/transcripts.json")));
        QVERIFY(!QFile::exists(data_dir() + QStringLiteral("/settings.json")));
        // Qt Test calls cleanup() after a failed test too, so a prepared-* file left behind is
        // reported in either case.
        QCOMPARE(temporary_files(), QStringList());
        // Comes last because the checks above look into the sandbox; with it gone they would find
        // nothing and pass.
        box_.reset();
    }

    void text_output_of_each_input_form_data()
    {
        QTest::addColumn<int>("rate");
        QTest::addColumn<int>("channels");

        // The second row needs a lower rate and one channel made of two, the third a higher rate.
        QTest::newRow("16 kHz mono, used as it is") << 16000 << 1;
        QTest::newRow("44.1 kHz stereo, converted") << 44100 << 2;
        QTest::newRow("8 kHz mono, converted") << 8000 << 1;
    }

    void text_output_of_each_input_form()
    {
        QFETCH(int, rate);
        QFETCH(int, channels);
        install_model(DEFAULT_MODEL, two_segments());
        // The rate also serves as the number of frames, so each of the files lasts one second.
        write_wav(path(QStringLiteral("talk.wav")), rate, channels, rate);

        const Run r = run({QStringLiteral("talk.wav")});
        QCOMPARE(r.exit_code, 0);
        // With a single file the transcript stands alone; a heading with the name appears only
        // when several files are given.
        QCOMPARE(r.out, QStringLiteral("Hello world.\n"));
        QCOMPARE(r.err, QString());  // no progress when standard error is not a terminal
    }

    void json_of_one_and_of_several_files()
    {
        Script script;
        // The third segment has no length and no text. It has to stay in the list as id 2 and yet
        // add nothing to the full text.
        script.segments = {{0, 120, " Grüße,"}, {120, 250, " Welt"}, {250, 250, ""}};
        install_model(DEFAULT_MODEL, script);
        // 1.5 s at 16 kHz; 0.75 s at 44.1 kHz, converted to 12000 frames at 16 kHz.
        write_wav(path(QStringLiteral("Grüße.wav")), 16000, 1, 24000);
        write_wav(path(QStringLiteral("stereo.wav")), 44100, 2, 33075);

        const Run one = run({QStringLiteral("--format"), QStringLiteral("json"), QStringLiteral("Grüße.wav")});
        QCOMPARE(one.exit_code, 0);
        const json object = json::parse(one.out.toStdString());
        QVERIFY(object.is_object());
        // Together with the four keys read here, this means that an additional key in the output
        // fails the test.
        QCOMPARE(object.size(), std::size_t{4});
        QCOMPARE(object.at("file").get<std::string>(), std::string("Grüße.wav"));
        QCOMPARE(object.at("text").get<std::string>(), std::string("Grüße, Welt"));
        // The audio's length, not the last segment's end.
        QCOMPARE(object.at("duration_ms").get<qint64>(), qint64{1500});
        const json expected_segments = json::parse(R"([
            {"id": 0, "text": "Grüße,", "start_ms": 0, "end_ms": 1200},
            {"id": 1, "text": "Welt", "start_ms": 1200, "end_ms": 2500},
            {"id": 2, "text": "", "start_ms": 2500, "end_ms": 2500}])");
        // The stand-in's tokens " Grüße", "," and " Welt" share their segments' times.
        const QString expected_words = QStringLiteral("Grüße, 0-1200 | Welt 1200-2500 | ");
        json segments = object.at("segments");
        // The order matters: take_words() strips the words from segments, and the next comparison
        // expects a list without them.
        QCOMPARE(take_words(segments), expected_words);
        QCOMPARE(dumped(segments), dumped(expected_segments));

        // One file is given by a relative name and one by an absolute path, because "file" has to
        // repeat the argument as it was given. The call also covers the spelling with an equals
        // sign.
        const Run several = run({QStringLiteral("--format=json"), QStringLiteral("Grüße.wav"),
                                 path(QStringLiteral("stereo.wav"))});
        QCOMPARE(several.exit_code, 0);
        const json array = json::parse(several.out.toStdString());
        QVERIFY(array.is_array());
        QCOMPARE(array.size(), std::size_t{2});
        // An element of the array has to equal the object printed for that file alone, words
        // included; object still has them, since only the copy in segments was stripped.
        QCOMPARE(dumped(array[0]), dumped(object));
        QCOMPARE(array[1].at("file").get<std::string>(), path(QStringLiteral("stereo.wav")).toStdString());
        // 33075 frames / 44100 Hz = 0.75 s. Counting the samples of both channels as frames would
        // give 1500.
        QCOMPARE(array[1].at("duration_ms").get<qint64>(), qint64{750});
        segments = array[1].at("segments");
        QCOMPARE(take_words(segments), expected_words);
        QCOMPARE(dumped(segments), dumped(expected_segments));
    }

    void subtitles_and_several_files_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");

        // A blank line follows every cue, the last one included. The script's 150 hundredths of a
        // second turn into 00:00:01,500.
        const QString srt = QStringLiteral(
            "1\n00:00:00,000 --> 00:00:01,500\nHello\n\n"
            "2\n00:00:01,500 --> 01:01:00,120\nworld.\n\n");
        // Unlike SRT, this form starts with a WEBVTT line, has no cue numbers and puts a point
        // before the milliseconds.
        const QString vtt = QStringLiteral(
            "WEBVTT\n\n"
            "00:00:00.000 --> 00:00:01.500\nHello\n\n"
            "00:00:01.500 --> 01:01:00.120\nworld.\n\n");
        QTest::newRow("srt") << QStringList{"--format", "srt", "a.wav"} << srt;
        QTest::newRow("vtt") << QStringList{"--format", "vtt", "a.wav"} << vtt;
        // Whisper's segments come without timed words: the limits leave them whole.
        QTest::newRow("srt with subtitle limits, segments without words")
            << QStringList{"--format", "srt", "--max-line-chars", "10", "--max-cue-seconds=0.5", "a.wav"} << srt;
        QTest::newRow("srt, two files")
            << QStringList{"--format", "srt", "a.wav", "b.wav"}
            << "==> a.wav <==\n" + srt + "==> b.wav <==\n" + srt;
        // Each file gets its own WEBVTT line below its heading. As a subtitle block already ends
        // with a blank line, none is added before the second heading; the plain text of the next
        // row needs one.
        QTest::newRow("vtt, two files")
            << QStringList{"--format", "vtt", "a.wav", "b.wav"}
            << "==> a.wav <==\n" + vtt + "==> b.wav <==\n" + vtt;
        QTest::newRow("text, two files")
            << QStringList{"a.wav", "b.wav"}
            << QStringLiteral("==> a.wav <==\nHello world.\n\n==> b.wav <==\nHello world.\n");
        QTest::newRow("after --, a name that looks like an option")
            << QStringList{"--", "--odd.wav"} << QStringLiteral("Hello world.\n");
    }

    void subtitles_and_several_files()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        install_model(DEFAULT_MODEL, two_segments());
        // Written for every row, whichever files it uses. They last half a second while the cues
        // run past one hour: cue times come from the recogniser's segments and are not cut to the
        // length of the audio.
        for (const char* name : {"a.wav", "b.wav", "--odd.wav"})
            write_wav(path(QLatin1String(name)), 16000, 1, 8000);

        const Run r = run(arguments);
        // Compared before the exit status, so that a failing run shows its message: QCOMPARE
        // leaves the test at the first difference.
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, expected);
    }

    // A ten-minute talk of thirty-second segments, each word timed, comes out as cues
    // within the limits: at most two lines of the line limit, at most the cue limit
    // long, every word whole and in its order.
    void a_long_talk_keeps_to_the_subtitle_limits_data()
    {
        QTest::addColumn<QStringList>("limits");
        QTest::addColumn<int>("line_chars");
        QTest::addColumn<int>("cue_ms");
        // No options here: these are the limits the program has to apply by itself, 42 characters
        // to a line and 7 s to a cue.
        QTest::newRow("defaults") << QStringList{} << 42 << 7000;
        QTest::newRow("narrow and short") << QStringList{"--max-line-chars", "24", "--max-cue-seconds", "3"} << 24
                                          << 3000;
    }
    void a_long_talk_keeps_to_the_subtitle_limits()
    {
        QFETCH(QStringList, limits);
        QFETCH(int, line_chars);
        QFETCH(int, cue_ms);
        // The longest word, "Interdisciplinary", has 17 characters and fits even the 24-character
        // line, so no limit used here forces a word to be broken.
        const QStringList sentences{
            " We choose to go to the moon in this decade and do the other things,",
            " not because they are easy, but because they are hard;",
            " because that goal will serve to organize and measure the best of our energies and skills.",
            " Interdisciplinary collaboration, notwithstanding its inconveniences, remains indispensable.",
            " And so, my fellow citizens: ask not what your country can do for you!",
            " Ask what you can do for your country."};
        Script script;
        QStringList spoken;
        for (int i = 0; i < 20; ++i) {
            QString text;
            // Four of the six sentences, starting one further on in each segment and wrapping
            // round: segment 5 says sentences 5, 0, 1 and 2.
            for (int k = 0; k < 4; ++k)
                text += sentences.at((i + k) % sentences.size());
            // Segment i starts at i * 30 s and ends 0.2 s before the next one: segment 1 covers 30
            // s to 59.8 s. That is longer than either cue limit, so the program has to cut inside
            // the segments.
            script.segments.append({qint64(i) * 3000, qint64(i + 1) * 3000 - 20, text.toUtf8()});
            // Collects the words in order and without spaces, so the comparison at the end does
            // not depend on where lines and cues were broken.
            spoken += text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        install_model(DEFAULT_MODEL, script);
        write_wav(path(QStringLiteral("talk.wav")), 16000, 1, 16000 * 600);

        const Run r = run(QStringList{"--format", "srt"} + limits + QStringList{"talk.wav"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        // Turns "00:01:02,345" into ((0 * 60 + 1) * 60 + 2) * 1000 + 345 = 62345. A stamp of any
        // other form gives 0, so a malformed end time fails the check that the end lies after the
        // start.
        auto ms = [](const QString& stamp) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d),(\\d{3})$")).match(stamp);
            return ((m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 60 + m.captured(3).toLongLong())
                       * 1000
                   + m.captured(4).toLongLong();
        };
        QStringList cued;
        qint64 previous_end = 0;
        // Trimming first takes away the blank line after the last cue, which would otherwise be
        // split off as an empty cue.
        const QStringList cues = r.out.trimmed().split(QStringLiteral("\n\n"));
        for (const QString& cue : cues) {
            const QStringList lines = cue.split(QLatin1Char('\n'));
            // A number, the line with the times, then one or two lines of text.
            QVERIFY2(lines.size() >= 3 && lines.size() <= 4, qPrintable(cue));
            const QStringList times = lines.at(1).split(QStringLiteral(" --> "));
            // value() gives an empty text if the line has no arrow, where at() would read beyond
            // the list; ms() then returns 0.
            const qint64 start = ms(times.value(0));
            const qint64 end = ms(times.value(1));
            // Cues may touch but not overlap, and each has to last some time. previous_end carries
            // the end of one cue over to the check of the next.
            QVERIFY2(start >= previous_end && end > start && end - start <= cue_ms, qPrintable(cue));
            previous_end = end;
            for (const QString& line : lines.mid(2)) {
                QVERIFY2(line.size() <= line_chars, qPrintable(cue));
                cued += line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            }
        }
        // Fails if a word was lost, repeated, moved or broken: one split over two lines would be
        // two entries here.
        QCOMPARE(cued, spoken);
        // The last segment ends at 599.8 s, so cues that stop before 590 s would mean that the
        // timing is wrong towards the end even though all words are there.
        QVERIFY2(previous_end > 590000, qPrintable(QString::number(previous_end)));
        qInfo("%lld cues", qlonglong(cues.size()));
    }

    // Files a user may hand over by mistake or that were made to hurt: each ends with
    // exit status 1 and a message naming the problem, or is transcribed when the audio
    // is really usable, within a bounded address space.
    void hostile_inputs_data()
    {
        QTest::addColumn<QByteArray>("bytes");  // the file's content; empty with "folder"
        QTest::addColumn<bool>("folder");       // a folder named like an audio file instead
        QTest::addColumn<QString>("message");   // the error after "a.wav: ", or "=" and the transcript

        // 1600 samples of two bytes each, 3200 bytes in all and 0.1 s at 16 kHz. The rows wrap the
        // same data in headers with differing rates, channel counts and lengths.
        const std::vector<std::int16_t> pcm(1600, 1000);
        const QByteArray data = pcm16_bytes(pcm);
        // The data length claimed by the header is passed apart from the data itself, so that a
        // row further down can make the two disagree.
        QTest::newRow("rate of 3 Hz") << wav_bytes(3, 1, 16, false, data.size(), data) << false
                                      << "Unsupported sample rate: 3 Hz";
        QTest::newRow("rate of 999 Hz") << wav_bytes(999, 1, 16, false, data.size(), data) << false
                                        << "Unsupported sample rate: 999 Hz";
        QTest::newRow("rate of 10 MHz") << wav_bytes(10000000, 1, 16, false, data.size(), data) << false
                                        << "Unsupported sample rate: 10000000 Hz";
        // In range, but its ratio to 16 kHz reduces so poorly that the filter alone
        // would take half a gigabyte.
        QTest::newRow("rate of 767,999 Hz") << wav_bytes(767999, 1, 16, false, data.size(), data) << false
                                            << "Unsupported sample rate: 767999 Hz";
        // 1009 shares no factor with 16000 either, but it is small, so the rate is accepted.
        // 767999 is one less than 48 * 16000: its neighbour 768000 would reduce to 48, while it
        // does not reduce at all.
        QTest::newRow("odd low rate of 1,009 Hz is usable")
            << wav_bytes(1009, 1, 16, false, data.size(), data) << false << "=Hello world.";
        QTest::newRow("rate of 2^31 - 1 Hz") << wav_bytes(2147483647u, 1, 16, false, data.size(), data) << false
                                             << "Unsupported sample rate: 2147483647 Hz";
        QTest::newRow("300 channels") << wav_bytes(16000, 300, 16, false, data.size(), data) << false
                                      << "Unsupported channel count: 300";
        // The header claims 4294967040 bytes and 3200 follow. What is really there has to be
        // transcribed, and no memory taken by the claimed size.
        QTest::newRow("header claims 4 GB, file holds 0.1 s")
            << wav_bytes(44100, 2, 16, false, 0xFFFFFF00u, data) << false << "=Hello world.";
        // Five of these eight values are not finite. Repeated 400 times they make 3200 samples,
        // 0.2 s at 16 kHz, and the run still has to succeed.
        const float odd[] = {NAN, INFINITY, -INFINITY, 0.5f, NAN, 0.25f, -0.25f, INFINITY};
        std::vector<float> floats;
        for (int i = 0; i < 400; ++i)
            floats.insert(floats.end(), std::begin(odd), std::end(odd));
        const QByteArray float_data = float_bytes(floats);
        QTest::newRow("NaN and infinite float samples")
            << wav_bytes(16000, 1, 32, true, float_data.size(), float_data) << false << "=Hello world.";
        QTest::newRow("empty file") << QByteArray() << false << "The file is empty";
        // libsndfile's own words.
        QTest::newRow("truncated header") << wav_bytes(16000, 1, 16, false, data.size(), data).left(30) << false
                                          << "Error in WAV file. No 'data' chunk marker.";
        QTest::newRow("not audio") << QByteArray("This is a shopping list, not a recording.\n") << false
                                   << "Format not recognised.";
        QTest::newRow("folder named like an audio file") << QByteArray() << true << "Is a folder, not an audio file";
    }

    void hostile_inputs()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, folder);
        QFETCH(QString, message);
        install_model(DEFAULT_MODEL, two_segments());
        if (folder)
            QVERIFY(QDir().mkpath(path(QStringLiteral("a.wav"))));
        else
            QVERIFY(write_file(path(QStringLiteral("a.wav")), bytes));

        // run() offers no way to set a child process modifier, so this test starts and reads the
        // process itself.
        QProcess process;
#if !defined(__SANITIZE_ADDRESS__)
        // 2 GiB of address space: far more than a small file needs, far less than
        // what an absurd header used to ask for.
        process.setChildProcessModifier([] {
            // This runs in the child between fork and exec, so the executable inherits the limit
            // and the test keeps its own. With rlim_t the shift gives 2147483648, which an int
            // could not hold. AddressSanitizer builds go without the limit because its shadow
            // memory reserves far more address space than that.
            const rlimit limit{rlim_t{2} << 30, rlim_t{2} << 30};
            setrlimit(RLIMIT_AS, &limit);
        });
#endif
        start(process, {QStringLiteral("a.wav")}, environment(), bin_dir() + QStringLiteral("/ambrel-transcribe"));
        QVERIFY(process.waitForFinished(60000));
        // If a failed allocation ended the child with a signal, it shows here, before the output
        // is looked at.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (message.startsWith(QLatin1Char('='))) {
            QCOMPARE(err, QString());
            QCOMPARE(process.exitCode(), 0);
            // The leading "=" only marks a row that expects a transcript, so it is cut off before
            // the comparison.
            QCOMPARE(out, message.mid(1) + "\n");
            return;
        }
        QCOMPARE(process.exitCode(), 1);
        QCOMPARE(out, QString());
        const QString prefix = QStringLiteral("ambrel-transcribe: a.wav: ");
        // Exactly one line break, at the very end: a second message, or one spread over two lines,
        // would fail.
        QVERIFY2(err.startsWith(prefix) && err.endsWith(QLatin1Char('\n')) && err.count(QLatin1Char('\n')) == 1, qPrintable(err));
        const QString text = err.mid(prefix.size()).trimmed();
        QCOMPARE(text, message);
    }

    // Standard input and pipes can be read only once: they are read whole first,
    // into a temporary file that goes again afterwards.
    void streams_are_read_once_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("- for standard input") << "-";
        QTest::newRow("/dev/stdin") << "/dev/stdin";
        QTest::newRow("a named pipe") << "fifo";
    }
    void streams_are_read_once()
    {
        QFETCH(QString, source);
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path("talk.wav"), 44100, 2, 44100);
        // The same bytes travel through the stream and stay on disk as talk.wav, so a single run
        // reads the recording both ways.
        const QByteArray audio = read_file(path("talk.wav"));
        QVERIFY(!audio.isEmpty());
        QString argument = source;
        if (source == "fifo") {
            argument = path("talk.fifo");
            QCOMPARE(::mkfifo(QFile::encodeName(argument).constData(), 0600), 0);
        }
        QProcess process;
        start(process, {argument, "talk.wav"}, environment(), bin_dir() + "/ambrel-transcribe");
        // Opening the pipe for writing, below, blocks until the program opens it for reading. If
        // the program could not be started at all, the test would hang there without this check.
        QVERIFY(process.waitForStarted());
        if (source == "fifo") {
            QFile fifo(argument);
            QVERIFY(fifo.open(QIODevice::WriteOnly));
            // 44100 stereo frames are 176400 bytes of samples, more than a pipe usually holds, so
            // the program has to read while this writes. The end of the block closes the file, and
            // only then does the reader see the end of the stream.
            fifo.write(audio);
        } else {
            // The data is only queued here. waitForFinished() below passes it on, and the channel
            // closes once everything has been written.
            process.write(audio);
            process.closeWriteChannel();
        }
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QString());
        QCOMPARE(process.exitCode(), 0);
        // The heading shows the argument as given, "-" included, and never the name of the
        // temporary file the stream was read into.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
                 QString("==> %1 <==\nHello world.\n\n==> talk.wav <==\nHello world.\n").arg(argument));
    }

    // A named pipe nobody writes to: the first Ctrl+C ends the wait for a writer.
    void a_pipe_without_a_writer_ends_at_the_first_interrupt()
    {
        install_model(DEFAULT_MODEL, two_segments());
        const QString fifo = path("silent.fifo");
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QProcess process;
        start(process, {fifo}, environment(), bin_dir() + "/ambrel-transcribe");
        QVERIFY(process.waitForStarted());
        // Gives the program time to get as far as waiting on the pipe; an interrupt during
        // start-up would not test that wait.
        QTest::qWait(500);
        QCOMPARE(::kill(pid_t(process.processId()), SIGINT), 0);
        QVERIFY(process.waitForFinished(10000));
        // A normal exit means that the program caught the signal and ended by itself. 130 follows
        // the shells' convention of 128 plus the signal number, which is 2 for SIGINT.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QStringLiteral("ambrel-transcribe: interrupted\n"));
    }

    // Names are bytes: one that is not UTF-8 is still read, and none can send
    // escape sequences to the terminal.
    void names_are_shown_escaped_and_read_by_their_bytes()
    {
        install_model(DEFAULT_MODEL, two_segments());
        // 0xFF never occurs in UTF-8. The two sequences after it would set a terminal's window
        // title and clear its screen if they were printed as they are.
        const QByteArray odd = "take\xff\x1b]0;owned\x07\x1b[2J.wav";
        write_wav(path("plain.wav"), 16000, 1, 16000);
        QVERIFY(QFile::copy(path("plain.wav"), path("staging.wav")));
        const QByteArray odd_path = QFile::encodeName(box_->path()) + '/' + odd;
        // A QString cannot carry the 0xFF byte, so the sound file is written under a plain name
        // and then renamed by the C library, which takes bytes.
        QCOMPARE(::rename(QFile::encodeName(path("staging.wav")).constData(), odd_path.constData()), 0);
        // Qt cannot name it to remove it with the sandbox.
        const auto remove_odd = qScopeGuard([&odd_path] { ::unlink(odd_path.constData()); });
        // Arguments go through sh: a QStringList cannot carry bytes that are not UTF-8.
        QProcess process;
        // sh receives the executable as $0 and builds both names with printf's octal escapes,
        // where \377 is 0xFF and \033 is 0x1B. exec puts the program in the place of the shell, so
        // the exit status read below is the program's own.
        start(process, {"-c", R"sh(exec "$0" "$(printf 'take\377\033]0;owned\007\033[2J.wav')" "$(printf 'gone\377\033[1m.wav')")sh",
                        bin_dir() + "/ambrel-transcribe"},
              environment(), "/bin/sh");
        QVERIFY(process.waitForFinished(60000));
        // The second name does not exist, hence status 1. The first is transcribed all the same,
        // and gets a heading because two names were given.
        QCOMPARE(process.exitCode(), 1);
        const QByteArray out = process.readAllStandardOutput();
        const QByteArray err = process.readAllStandardError();
        // A byte that cannot be shown becomes a backslash, an x and two hexadecimal digits; the
        // printable characters between, such as ]0;owned, stay as they are.
        QCOMPARE(out, QByteArray("==> take\\xff\\x1b]0;owned\\x07\\x1b[2J.wav <==\nHello world.\n"));
        QCOMPARE(err, QByteArray("ambrel-transcribe: gone\\xff\\x1b[1m.wav: No such file or directory\n"));
    }

    // Voice detection is on by default; a detector file that cannot serve turns it
    // off for the run with one line, however many files; --no-vad asks for none.
    void voice_detection_that_cannot_run_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("said");
        const QString cut = "ambrel-transcribe: Voice detection is off: the detector model cut.bin is incomplete.\n";
        QTest::newRow("a detector cut short") << QStringList{"--vad-model", "cut.bin"} << cut;
        QTest::newRow("a missing one") << QStringList{"--vad-model=gone.bin"}
                                       << "ambrel-transcribe: Voice detection is off: the detector model gone.bin is missing.\n";
        QTest::newRow("one the library refuses")
            << QStringList{"--vad-model", "refused.bin"}
            << "ambrel-transcribe: Voice detection is off: the speech library could not load the detector model.\n";
        QTest::newRow("a whole one") << QStringList{"--vad-model", "whole.bin"} << "";
        // The same short detector as in the first row: with detection switched off it is not
        // reported at all.
        QTest::newRow("--no-vad") << QStringList{"--no-vad", "--vad-model", "cut.bin"} << "";
    }
    void voice_detection_that_cannot_run()
    {
        QFETCH(QStringList, options);
        QFETCH(QString, said);
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path("a.wav"), 16000, 1, 16000);
        write_wav(path("b.wav"), 16000, 1, 16000);
        const QByteArray whole = detector_model_bytes();
        QVERIFY(write_file(path("whole.bin"), whole));
        // Ten bytes are missing at the end while the beginning is intact, so the program has to
        // notice the length.
        QVERIFY(write_file(path("cut.bin"), whole.left(whole.size() - 10)));
        // Complete, unlike cut.bin: the refusal comes from the library when it loads the model,
        // not from the check for missing bytes.
        QVERIFY(write_file(path("refused.bin"), detector_model_bytes(4, "silero-refuse")));
        const Run r = run(options + QStringList{"a.wav", "b.wav"});
        QCOMPARE(r.exit_code, 0);
        // Two files but at most one line, since the notice belongs to the run and not to a file.
        // The status stays 0 and both files are transcribed without detection.
        QCOMPARE(r.err, said);
        QCOMPARE(r.out, QString("==> a.wav <==\nHello world.\n\n==> b.wav <==\nHello world.\n"));
    }

    void model_choice_data()
    {
        QTest::addColumn<QStringList>("installed");  // per-user models, each saying its own name
        QTest::addColumn<QString>("shipped");        // a model shipped with the application, or none
        QTest::addColumn<QStringList>("arguments");  // before the audio file
        QTest::addColumn<QString>("expected");       // the text, or the error after "a.wav: "

        // With two models installed, the transcript shows which one a run picked.
        const QStringList both{DEFAULT_MODEL, "ggml-small-q5_1.bin"};
        QTest::newRow("default name") << both << QString() << QStringList() << DEFAULT_MODEL;
        QTest::newRow("--model NAME") << both << QString() << QStringList{"--model", "ggml-small-q5_1.bin"}
                                      << "ggml-small-q5_1.bin";
        QTest::newRow("--model=NAME") << both << QString() << QStringList{"--model=ggml-small-q5_1.bin"}
                                      << "ggml-small-q5_1.bin";
        QTest::newRow("--model as --download-model names it") << both << QString()
                                                              << QStringList{"--model", "small-q5_1"}
                                                              << "ggml-small-q5_1.bin";
        QTest::newRow("default missing: the one installed")
            << QStringList{"mine.bin"} << QString() << QStringList() << "mine.bin";
        QTest::newRow("--model PATH outside the models folder")
            << both << QString() << QStringList{"--model", "elsewhere/own.model"} << "own.model";
        QTest::newRow("--model relative PATH") << QStringList() << QString()
                                               << QStringList{"--model", "./elsewhere/own.model"} << "own.model";
        QTest::newRow("shipped model, installed on first use")
            << QStringList() << "ggml-base.bin" << QStringList() << "ggml-base.bin";
        // The shipped copy would answer with "shipped" before its name, so the bare name shows
        // that the user's own model was loaded.
        QTest::newRow("installed beats shipped of the same name")
            << QStringList{DEFAULT_MODEL} << DEFAULT_MODEL << QStringList() << DEFAULT_MODEL;
        // A leading "!" marks an error text instead of a transcript; the test cuts it off.
        QTest::newRow("no model") << QStringList() << QString() << QStringList() << "!Model unavailable";
        QTest::newRow("PATH to a file that is no model")
            << both << QString() << QStringList{"--model", "./a.wav"} << "!Failed to initialise whisper context";
    }

    void model_choice()
    {
        QFETCH(QStringList, installed);
        QFETCH(QString, shipped);
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);

        for (const QString& name : installed)
            install_model(name, script_of(" " + name.toUtf8()));
        write_model(path(QStringLiteral("elsewhere/own.model")), script_of("own.model"));
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        // Always a private copy, so that no model lying beside the build tree counts.
        const QString program = installed_copy(path(QStringLiteral("prefix")));
        QVERIFY(!program.isEmpty());
        if (!shipped.isEmpty())
            write_model(path(QStringLiteral("prefix/share/ambrel/models/")) + shipped, script_of("shipped " + shipped.toUtf8()));

        // The append changes the copy fetched for this row, which puts the options before the file
        // name.
        const Run r = run(arguments << QStringLiteral("a.wav"), environment(), program);
        if (expected.startsWith(QLatin1Char('!'))) {
            QCOMPARE(r.exit_code, 1);
            // Only the end is compared, so other lines may come before the error for this file.
            QVERIFY2(r.err.endsWith("ambrel-transcribe: a.wav: " + expected.mid(1) + "\n"), qPrintable(r.err));
            QCOMPARE(r.out, QString());
            return;
        }
        QCOMPARE(r.exit_code, 0);
        // A model that was only shipped has to be copied into the user's folder by the run itself,
        // and its transcript shows where it came from. Where the same name is installed already,
        // the branch below expects the installed one to answer.
        if (!shipped.isEmpty() && !installed.contains(shipped)) {
            QCOMPARE(r.out, "shipped " + expected + "\n");
            QVERIFY(QFile::exists(models_dir() + QLatin1Char('/') + shipped));
        } else {
            QCOMPARE(r.out, expected + "\n");
        }
    }

    void language_list()
    {
        const Run list = run({"--language", "help"});
        QCOMPARE(list.exit_code, 0);
        const QStringList lines = list.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // One line for automatic detection and one for each of 100 languages, with a tab between
        // code and name. A language added or dropped changes this number.
        QCOMPARE(lines.size(), 101);
        QCOMPARE(lines.first(), QStringLiteral("auto\tDetect automatically"));
        QVERIFY(lines.contains(QStringLiteral("de\tGerman")));
        QCOMPARE(list.err, QString());
    }

    void recogniser_options_are_accepted()
    {
        // What the library receives is checked in-process by the engine's tests; here
        // the options must parse and the run succeed.
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        // No shell is involved, so the prompt with its spaces, comma and umlauts arrives as a
        // single argument.
        const Run r = run({"--threads", "2", "--translate", "--language", "de", "--prompt", "Grüße, names: Ärger", "a.wav"});
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QStringLiteral("Hello world.\n"));
    }

    // Far more threads than processors made the recogniser many times slower.
    void threads_beyond_the_processors_are_capped_with_a_warning()
    {
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        const Run r = run({"--threads", "10000", "a.wav"});
        // The limit depends on the machine the test runs on, so the expected number is worked out
        // here. The warning comes only if 10000 is more than that.
        const int processors = std::max(1, QThread::idealThreadCount());
        // arg() puts the same number in both places marked %1.
        QCOMPARE(r.err, QStringLiteral("ambrel-transcribe: --threads 10000 is more than the %1 processors here; using %1\n")
                            .arg(processors));
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QStringLiteral("Hello world.\n"));
    }

    void failing_files_do_not_stop_the_others_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");  // standard output; for JSON the files in the array

        const QStringList all{"missing.wav", "a.wav", "junk.wav", "b.wav"};
        QTest::newRow("text") << all
                              << QStringLiteral("==> a.wav <==\nHello world.\n\n==> b.wav <==\nHello world.\n");
        QTest::newRow("json") << (QStringList{"--format", "json"} + all) << QStringLiteral("a.wav b.wav");
        // The form follows the number of files given, not the number that succeeded: two names
        // give an array even if only one is left in it.
        QTest::newRow("json, one file left: still an array")
            << QStringList{"--format", "json", "a.wav", "missing.wav"} << QStringLiteral("a.wav");
        QTest::newRow("json, none left: an empty array")
            << QStringList{"--format", "json", "junk.wav", "missing.wav"} << QString();
        // For a single file there is no array to print, so its failure leaves standard output
        // empty. The "-" stands for that, as an empty text already means an empty array in the row
        // above.
        QTest::newRow("one file only: nothing printed") << QStringList{"--format", "json", "missing.wav"}
                                                        << QStringLiteral("-");
    }

    void failing_files_do_not_stop_the_others()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        write_wav(path(QStringLiteral("b.wav")), 44100, 2, 4410);
        QFile junk(path(QStringLiteral("junk.wav")));
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write("this is not audio at all, just some text\n");
        junk.close();

        const Run r = run(arguments);
        QCOMPARE(r.exit_code, 1);
        QString errors;
        for (const QString& file : arguments) {
            // Going through the arguments in their order builds the messages in the order the
            // program has to report them. Options and good files add nothing.
            if (file == QLatin1String("missing.wav") || file == QLatin1String("junk.wav")) {
                // If libsndfile could open the file here, the text would be empty and the expected
                // message worthless, so that is ruled out first.
                QVERIFY(!open_error(path(file)).isEmpty());
                errors += "ambrel-transcribe: " + file + ": " + open_error(path(file)) + "\n";
            }
        }
        QCOMPARE(r.err, errors);
        if (expected == QLatin1String("-")) {
            QCOMPARE(r.out, QString());
        } else if (arguments.contains(QLatin1String("json"))) {
            const json array = json::parse(r.out.toStdString());
            QVERIFY(array.is_array());
            QStringList files;
            // Only the names and their order count here; the content of the objects is compared in
            // json_of_one_and_of_several_files().
            for (const json& object : array)
                files << QString::fromStdString(object.at("file").get<std::string>());
            QCOMPARE(files.join(QLatin1Char(' ')), expected);
        } else {
            QCOMPARE(r.out, expected);
        }
    }

    void start_up_failures_data()
    {
        QTest::addColumn<QString>("library_dir");  // relative to the sandbox
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        // {box} stands for the path of the sandbox, which does not exist yet while the rows are
        // built; the test puts it in.
        QTest::newRow("no libraries") << "no-libs" << QStringList{"a.wav"}
                                      << "ambrel-transcribe: Unable to locate whisper.cpp shared libraries. Checked: "
                                         + QStringLiteral("{box}/no-libs: path does not exist");
        QTest::newRow("model path missing") << QString() << QStringList{"--model", "./none.bin", "a.wav"}
                                            << QStringLiteral("ambrel-transcribe: Model file not found: ./none.bin");
        // Only the default falls back to another model; a name given must exist.
        QTest::newRow("model name neither installed nor shipped")
            << QString() << QStringList{"--model", "nothing.bin", "a.wav"}
            << QStringLiteral("ambrel-transcribe: Model not found: nothing.bin\nInstalled models: ")
                   + DEFAULT_MODEL + QStringLiteral("\nShipped models: shipped.bin\n");
    }

    void start_up_failures()
    {
        QFETCH(QString, library_dir);
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        // A private copy: nothing beside the build tree can be found instead.
        const QString program = installed_copy(path(QStringLiteral("prefix")));
        QVERIFY(!program.isEmpty());
        write_model(path(QStringLiteral("prefix/share/ambrel/models/shipped.bin")), two_segments());
        QProcessEnvironment env = environment();
        if (!library_dir.isEmpty())
            env.insert(QStringLiteral("AMBREL_WHISPER_LIB_DIR"), path(library_dir));

        const Run r = run(arguments, env, program);
        QCOMPARE(r.exit_code, 1);
        // Only the beginning is compared, so the program may go on to list more, such as further
        // places it checked. replace() works on the copy fetched for this row.
        QVERIFY2(r.err.startsWith(message.replace(QStringLiteral("{box}"), box_->path())), qPrintable(r.err));
        QCOMPARE(r.out, QString());
    }

    // The libraries' own lines are hidden unless asked for.
    void verbose_shows_the_libraries_own_messages()
    {
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);

        const Run quiet = run({QStringLiteral("a.wav")});
        QCOMPARE(quiet.exit_code, 0);
        QCOMPARE(quiet.err, QString());

        const Run verbose = run({QStringLiteral("--verbose"), QStringLiteral("a.wav")});
        QCOMPARE(verbose.exit_code, 0);
        // The additional lines go to standard error alone: the transcript is the same with and
        // without the option.
        QCOMPARE(verbose.out, quiet.out);
        // Each expected message has to be a whole line, but the order and any lines between them
        // are left open.
        const QStringList lines = verbose.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (const QString& expected :
             {"whisper_init_from_file_with_params_no_state: loading model from '" + models_dir() + "/" + DEFAULT_MODEL + "'",
              QStringLiteral("whisper_init_with_params_no_state: a stand-in warning"),
              QStringLiteral("ggml: stand-in backend ready")})
            QVERIFY2(lines.contains(expected), qPrintable(verbose.err));
    }

    // The library's Whisper loader would read these headers as its own and reserve
    // memory by them until the system stops the process: refused before it sees them.
    // A Parakeet model goes to its own loader, which the stand-in libraries lack.
    void a_model_of_another_kind_ends_at_once_data()
    {
        QTest::addColumn<QByteArray>("model");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a Parakeet model without its library")
            << parakeet_model_bytes() << "Parakeet models cannot be loaded: libparakeet is not under {lib}";
        QByteArray huge = ggml_header();
        // Overwrites the 32-bit little-endian number at byte 8 with 1073741824, the value the
        // program has to report as the audio context. It is far above the limit of 65536 named in
        // the message.
        qToLittleEndian<qint32>(1 << 30, huge.data() + 8);
        QTest::newRow("a Whisper header out of range")
            << huge + QByteArray(4096, '\1')
            << "is not a Whisper model Ambrel can load: its audio context of 1073741824 is out of range (1 to 65536).";
    }
    void a_model_of_another_kind_ends_at_once()
    {
        QFETCH(QByteArray, model);
        QFETCH(QString, reason);
        QVERIFY(write_file(path(QStringLiteral("other.bin")), model));
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        const Run r = run({QStringLiteral("--model"), path(QStringLiteral("other.bin")), QStringLiteral("a.wav")});
        QCOMPARE(r.exit_code, 1);
        // The two refusals are worded differently: the one for Parakeet stands by itself, the
        // other begins with the path of the model file.
        const QString said = reason.startsWith(QLatin1String("Parakeet"))
                                 ? QString(reason).replace(QLatin1String("{lib}"), lib_dir())
                                 : "The model file " + path(QStringLiteral("other.bin")) + " " + reason;
        QVERIFY2(r.err.endsWith("ambrel-transcribe: a.wav: " + said + "\n"), qPrintable(r.err));
    }

    void list_models_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("expected");
        QTest::newRow("installed, then shipped ones not installed, then the detector")
            << QStringList{"--list-models"}
            << DEFAULT_MODEL + "\tinstalled\nshipped.bin\tshipped\nggml-silero-v6.2.0.bin\tshipped\tvoice detector\n";
        // A model path's folder is the only one; the working folder's stray.bin is no model.
        QTest::newRow("the folder of a model path")
            << QStringList{"--model", "elsewhere/own.bin", "--list-models"} << "own.bin\tinstalled\n";
    }

    void list_models()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, expected);
        install_model(DEFAULT_MODEL, two_segments());
        write_model(path(QStringLiteral("elsewhere/own.bin")), two_segments());
        // Lies in the working folder, so it would be listed if the program took that for a folder
        // of models.
        QVERIFY(write_file(path(QStringLiteral("stray.bin")), "not a model"));
        const QString program = installed_copy(path(QStringLiteral("prefix")));
        QVERIFY(!program.isEmpty());
        write_model(path(QStringLiteral("prefix/share/ambrel/models/shipped.bin")), two_segments());
        // The default model is now both installed and shipped. The expected list names it once, as
        // installed.
        write_model(path(QStringLiteral("prefix/share/ambrel/models/")) + DEFAULT_MODEL, two_segments());
        QVERIFY(write_file(path(QStringLiteral("prefix/share/ambrel/models/ggml-silero-v6.2.0.bin")), detector_model_bytes()));

        const Run r = run(arguments, environment(), program);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, expected);
    }

    // With a model given by path, the detector is looked for beside it, then in the
    // user's models folder, then among the shipped models; found nowhere, the run
    // says once that detection is off instead of transcribing silence unawares.
    void the_detector_of_a_model_given_by_path_data()
    {
        QTest::addColumn<QString>("detector_in");  // a folder under the sandbox; empty: none
        QTest::addColumn<QString>("said");
        // A detector the stand-in library refuses: what the run says shows it was found.
        const QString found = "ambrel-transcribe: Voice detection is off: the speech library could not load the "
                              "detector model.\n";
        QTest::newRow("beside the model") << "elsewhere" << found;
        QTest::newRow("in the user's models folder") << "data/Ambrel/whisper-models" << found;
        QTest::newRow("nowhere")
            << "" << "ambrel-transcribe: Voice detection is off: no detector model (ggml-silero-v6.2.0.bin) is "
                     "installed; ambrel-transcribe --download-model silero-v6.2.0 installs it.\n";
    }
    void the_detector_of_a_model_given_by_path()
    {
        QFETCH(QString, detector_in);
        QFETCH(QString, said);
        write_model(path("elsewhere/model.bin"), two_segments());
        if (!detector_in.isEmpty())
            QVERIFY(write_file(path(detector_in + "/ggml-silero-v6.2.0.bin"), detector_model_bytes(4, "silero-refuse")));
        // The rows spell this folder out because models_dir() needs the sandbox. The check fails
        // if the two ever differ, before the detector's place is blamed.
        QVERIFY2(models_dir() == path("data/Ambrel/whisper-models"), qPrintable(models_dir()));
        write_wav(path("a.wav"), 16000, 1, 16000);
        write_wav(path("b.wav"), 16000, 1, 16000);
        // A copy without shipped models, so that "nowhere" is nowhere.
        const QString program = installed_copy(path(QStringLiteral("prefix")));
        QVERIFY(!program.isEmpty());
        // With two files, a notice printed per file instead of once per run would show as a second
        // line.
        const Run r = run({"--model", path("elsewhere/model.bin"), "a.wav", "b.wav"}, environment(), program);
        QCOMPARE(r.err, said);
        QCOMPARE(r.exit_code, 0);
    }

    void libraries_shipped_with_the_application_are_found()
    {
        install_model(DEFAULT_MODEL, two_segments());
        write_wav(path(QStringLiteral("a.wav")), 16000, 1, 1600);
        const QString program = installed_copy(path(QStringLiteral("prefix")));
        QVERIFY(!program.isEmpty());
        // The folder name comes from the application's own code, so it is the one the program
        // looks for on the platform the test runs on.
        install_standin_set(path(QStringLiteral("prefix/lib/")) + ambrel::library_search::platform_tag());
        QProcessEnvironment env = environment();
        // Takes away the shared folder that environment() set, so a successful run shows that the
        // libraries below the prefix were found.
        env.insert(QStringLiteral("AMBREL_WHISPER_LIB_DIR"), QString());

        // No detector is installed or shipped in this copy.
        const Run r = run({QStringLiteral("--no-vad"), QStringLiteral("a.wav")}, env, program);
        QCOMPARE(r.err, QString());
        QCOMPARE(r.exit_code, 0);
        QCOMPARE(r.out, QStringLiteral("Hello world.\n"));
    }

    void usage_errors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");

        // Each message is checked in test_transcript_formats; here the exit status and
        // that nothing is set up.
        QTest::newRow("no file") << QStringList() << "no audio file given";
        QTest::newRow("unknown option") << QStringList{"--lingo", "de", "a.wav"} << "unknown option --lingo";
        QTest::newRow("unknown language") << QStringList{"--language", "klingon", "a.wav"}
                                          << "unknown language \"klingon\" (\"--language help\" lists the codes)";
        QTest::newRow("unknown model to download")
            << QStringList{"--download-model", "base"}
            << "unknown model \"base\" (tiny-q5_1, small-q5_1, large-v3-turbo-q5_0, parakeet-tdt-0.6b-v3-q8_0, "
               "silero-v6.2.0)";
        // This row and the next two lie just outside what is allowed: 0 where the minimum is 1, 5
        // where it is 10, and 0 where a time has to be above 0.
        QTest::newRow("threads zero") << QStringList{"--threads=0", "a.wav"}
                                      << "--threads takes a whole number of at least 1";
        QTest::newRow("subtitle lines too short") << QStringList{"--max-line-chars=5", "a.wav"}
                                                  << "--max-line-chars takes a whole number of at least 10";
        QTest::newRow("subtitle cues of no time") << QStringList{"--max-cue-seconds", "0", "a.wav"}
                                                  << "--max-cue-seconds takes a number of seconds above 0";
    }

    void usage_errors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // No sound file is written first: wrong arguments have to be reported before the program
        // looks for a.wav.
        const Run r = run(arguments);
        QCOMPARE(r.exit_code, 2);
        QVERIFY2(r.err.startsWith("ambrel-transcribe: " + message + "\n\nUsage: ambrel-transcribe "), qPrintable(r.err));
        QCOMPARE(r.out, QString());
        // Nothing was set up: not even the per-user folders.
        QVERIFY(!QDir(data_dir()).exists());
    }

    void help_goes_to_standard_output()
    {
        // --bogus alone would be a usage error with status 2; after --help it is not complained
        // about.
        const Run r = run({QStringLiteral("--help"), QStringLiteral("--bogus")});
        QCOMPARE(r.exit_code, 0);
        QVERIFY(r.out.startsWith(QStringLiteral("Usage: ambrel-transcribe [--model NAME|PATH]")));
        QVERIFY(r.out.contains(QStringLiteral("--format FORMAT")));
        QCOMPARE(r.err, QString());
    }

    void download_model_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("in_place");  // empty: none
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("exit_code");
        QTest::addColumn<QString>("err");
        const QByteArray model = synthetic_model();
        QTest::newRow("downloaded") << "tiny-q5_1" << QByteArray() << 200 << 0 << "";
        // This row gives the full file name and the others the short one; both have to lead to the
        // same target.
        QTest::newRow("already in place") << "ggml-tiny-q5_1.bin" << model << 200 << 0 << "";
        // Left by a download whose server named too short a length: fetched again.
        QTest::newRow("in place but cut short") << "tiny-q5_1" << model.left(20000) << 200 << 0 << "";
        QTest::newRow("not on the server")
            << "tiny-q5_1" << QByteArray() << 404 << 1 << "ambrel-transcribe: The server answered 404 Not Found.\n";
    }
    void download_model()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, in_place);
        QFETCH(int, status);
        const QString target = models_dir() + "/ggml-tiny-q5_1.bin";
        const QByteArray model = synthetic_model();
        if (!in_place.isEmpty()) {
            QVERIFY(QDir().mkpath(models_dir()));
            QVERIFY(write_file(target, in_place));
        }
        // Only a complete file counts as being in place. No file at all and one cut short both
        // make this false, and both then have to cost exactly one request.
        const bool kept = in_place == model;
        TestHttpServer server;
        // The handler refers to status and model by reference. They are declared before the server
        // and so outlive it.
        server.set_handler([&](const TestHttpServer::Request&) {
            return TestHttpServer::Response{status, status == 200 ? "OK" : "Not Found", {},
                                            status == 200 ? model : QByteArray(), -1, -1, false};
        });
        QProcessEnvironment env = environment();
        env.insert("AMBREL_MODEL_BASE_URL", server.base() + "/mirror");
        QProcess process;
        // run() would not do here: it blocks in waitForFinished(), and a server living in the same
        // thread could not answer the child meanwhile.
        start(process, {"--download-model", name}, env, bin_dir() + "/ambrel-transcribe");
        // The server answers from this test's event loop.
        QTRY_VERIFY_WITH_TIMEOUT(process.state() == QProcess::NotRunning, 30000);
        // QTEST takes the expected value from the data column named in its second argument, so
        // these two columns need no QFETCH.
        QTEST(process.exitCode(), "exit_code");
        QTEST(QString::fromUtf8(process.readAllStandardError()), "err");
        const bool ok = process.exitCode() == 0;
        // On success the output is the path of the installed model, also when it was already in
        // place and nothing was fetched.
        QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()), ok ? target + "\n" : QString());
        QCOMPARE(server.requests().size(), kept ? 0 : 1);
        // The address is the base, a slash and the full file name, even though the model was asked
        // for by its short name.
        if (!kept)
            QCOMPARE(server.requests()[0].path, QByteArray("/mirror/ggml-tiny-q5_1.bin"));
        // After a 404 there must be no target at all; after a success the content check that
        // follows also shows that a file cut short was replaced by a whole one.
        QCOMPARE(QFile::exists(target), ok);
        if (ok)
            QCOMPARE(read_file(target), model);
        QVERIFY(!QFile::exists(target + ".part"));
    }

    void version_goes_to_standard_output()
    {
        // a.wav does not exist, so status 0 shows that the version is printed before any file is
        // looked at.
        const Run r = run({QStringLiteral("--version"), QStringLiteral("a.wav")});
        QCOMPARE(r.exit_code, 0);
        QVERIFY2(QRegularExpression(QStringLiteral("^ambrel-transcribe \\d+\\.\\d+\\.\\d+\n$")).match(r.out).hasMatch(),
                 qPrintable(r.out));
        QCOMPARE(r.err, QString());
        QVERIFY(!QDir(data_dir()).exists());
    }

    void interruption_stops_and_cleans_up_data()
    {
        QTest::addColumn<bool>("endless_ffmpeg");
        QTest::newRow("during the library run") << false;
        QTest::newRow("during an ffmpeg conversion that never ends") << true;
    }

    void interruption_stops_and_cleans_up()
    {
        QFETCH(bool, endless_ffmpeg);
        // A slow run on a converted file; the signal arrives once the temporary file exists.
        Script script = two_segments();
        script.progress = QList<int>(100, 50);
        script.delay_ms = 100;
        install_model(DEFAULT_MODEL, script);
        // This form has to be converted, which creates the prepared-* file the test waits for. The
        // second file is there to show that the run does not go on to it after the stop.
        write_wav(path(QStringLiteral("a.wav")), 44100, 2, 44100);
        write_wav(path(QStringLiteral("b.wav")), 16000, 1, 1600);
        QProcessEnvironment env = environment();
        if (endless_ffmpeg) {
            // As with a source that keeps growing: output begins, the end never comes.
            const QString ffmpeg = path(QStringLiteral("slow-bin/ffmpeg"));
            QVERIFY(QDir().mkpath(path(QStringLiteral("slow-bin"))));
            // The loop leaves the last argument, the output file, in $last, and ${last#file:}
            // drops a leading "file:" from it. Writing one line makes the temporary file appear.
            // exec turns the shell itself into sleep, so ending that one process ends the
            // conversion.
            QVERIFY(write_file(ffmpeg, "#!/bin/sh\nfor last; do :; done\necho partial > \"${last#file:}\"\nexec sleep 600\n"));
            QVERIFY(QFile::setPermissions(ffmpeg, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
            env.insert(QStringLiteral("PATH"), path(QStringLiteral("slow-bin")) + QStringLiteral(":/usr/bin:/bin"));
        }

        QProcess process;
        start(process, {QStringLiteral("a.wav"), QStringLiteral("b.wav")}, env,
              bin_dir() + QStringLiteral("/ambrel-transcribe"));
        QVERIFY(process.waitForStarted());
        // Waiting for the file instead of a fixed time makes sure that the stop finds something to
        // clean up, which cleanup() then checks.
        QVERIFY(QTest::qWaitFor([&] { return !temporary_files().isEmpty(); }, 20000));
        QElapsedTimer clock;
        clock.start();
        // On Unix this sends SIGTERM. Like an interrupt from the keyboard, it has to lead to
        // status 130.
        process.terminate();
        // Waits much longer than the 3 s allowed below, so that a slow stop is reported with the
        // time it took and not just as a timeout.
        QVERIFY(process.waitForFinished(20000));
        // Stops are polled between blocks and every 100 ms while ffmpeg runs.
        QVERIFY2(clock.elapsed() < 3000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 130);
        // A stop is no error: the command's own line is all there is.
        QCOMPARE(QString::fromUtf8(process.readAllStandardError()), QStringLiteral("ambrel-transcribe: interrupted\n"));
        // Neither a heading nor part of a transcript may appear for a run that was stopped.
        QCOMPARE(process.readAllStandardOutput(), QByteArray());
    }
};

// Sets up a QCoreApplication, which gives the tests an event loop for the processes and the HTTP
// server without needing a display. The moc include after it is needed because a class with
// Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestTranscribeCli)
#include "test_transcribe_cli.moc"
