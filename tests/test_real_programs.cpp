// The built programs on the speech library the build bundles, as a user runs them:
// no AMBREL_WHISPER_LIB_DIR, a small model of the tests' own, a clip of real speech.

#include "support/test_files.h"
#include "support/test_paths.h"
#include "support/whisper_model_writer.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QtEndian>
#include <algorithm>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace ambrel::test;

// Each check starts a built program as a child process, waits for it and judges what it leaves
// behind: exit code, standard output, standard error, or the history file. The command-line tests
// go through transcribe(), which packs a finished process into a Run; the window tests start the
// program themselves and poll the history on disk. They share a temporary home in which
// initTestCase() installs the small model, so that step has to succeed before the programs can
// find a default model. Expected times come from the test model's fixed segments, the 11 s length
// of the clip, or the noise laid around it.
const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");

// 30 s of faint noise, the speech clip (unless left out), 30 s of faint noise, as
// 16 kHz mono WAV.
bool write_padded_speech(const QString& path, bool with_speech = true)
{
    // The clip is opened even when the speech is left out, so a missing sample fails both
    // variants.
    QFile clip(CLIP);
    if (!clip.open(QIODevice::ReadOnly))
        return false;
    // The sample clip is 16 kHz mono 16-bit with a 44-byte header.
    const QByteArray speech = with_speech ? clip.readAll().mid(44) : QByteArray();
    // 30 s of 16-bit samples at 16 kHz is 960,000 bytes. They can start uninitialized because the
    // loop below writes two bytes at a time over the whole, even, length.
    QByteArray noise(30 * 16000 * 2, Qt::Uninitialized);
    // A fixed seed gives the same noise on every run, so what the model makes of it does not
    // change between runs.
    QRandomGenerator generator(5);
    // The upper bound of bounded() is exclusive, so samples lie in -160..159, about half a percent
    // of full scale.
    for (qsizetype i = 0; i < noise.size(); i += 2)
        qToLittleEndian<qint16>(static_cast<qint16>(generator.bounded(-160, 160)), noise.data() + i);
    // With the 11 s clip the speech lies from 30 s to 41 s in a file of 71 s; without it the file
    // is 60 s of noise.
    const QByteArray pcm = noise + speech + noise;
    QByteArray header("RIFF");
    // Both helpers append to the header in little-endian order whatever the host's byte order, so
    // the order of the calls is the layout of the file.
    const auto u32 = [&header](quint32 value) {
        char bytes[4];
        qToLittleEndian(value, bytes);
        header.append(bytes, 4);
    };
    const auto u16 = [&header](quint16 value) {
        char bytes[2];
        qToLittleEndian(value, bytes);
        header.append(bytes, 2);
    };
    // The RIFF size leaves out its own eight bytes: 44 bytes of header less 8 is 36, plus the
    // samples. For noise alone that is 36 + 1,920,000 = 1,920,036.
    u32(36 + pcm.size());
    header += "WAVEfmt ";
    // The comma operator runs these from left to right, as the format chunk needs: chunk length
    // 16, PCM, one channel, 16,000 samples a second, 32,000 bytes a second (16,000 x 2), 2 bytes a
    // frame, 16 bits a sample.
    u32(16), u16(1), u16(1), u32(16000), u32(32000), u16(2), u16(16);
    header += "data";
    u32(pcm.size());
    return write_file(path, header + pcm);
}

// The exit code stays at -1 when the program did not finish, which matches neither the success (0)
// nor the refusal (1) that the tests look for.
struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

}  // namespace

// Qt Test runs the private slots in the order they are declared, with initTestCase() first, and a
// slot ending in _data supplies the rows for the one it is named after. The tests share home_, so
// whatever one leaves there is seen by those after it.
class TestRealPrograms : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    // This has to stay in step with XDG_DATA_HOME in environment(): the programs look in the
    // Ambrel folder below that path.
    QString data_dir() const { return home_.filePath(QStringLiteral("data/Ambrel")); }

    // A user whose home is `home`, the tests' own by default.
    QProcessEnvironment environment(const QTemporaryDir* home = nullptr) const
    {
        // A default argument cannot name a non-static member, so null stands for home_ and is
        // resolved here.
        if (!home)
            home = &home_;
        // Starting from the system's environment keeps what the programs need to run at all; the
        // inserts below replace just the folders and the display.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home->filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home->path());
        // The offscreen platform lets the window program run on a machine without a display.
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The bundled libraries, found by the default search.
        env.remove(QStringLiteral("AMBREL_WHISPER_LIB_DIR"));
        return env;
    }

    // Runs the command-line program to its end in the shared home. QProcess gathers both output
    // channels while it waits, so a long transcript cannot block the child on a full pipe.
    Run transcribe(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(bin_dir() + QStringLiteral("/ambrel-transcribe"), arguments);
        Run r;
        // This is also false when the program could not be started, so a missing binary is
        // reported as "did not finish" too.
        if (!process.waitForFinished(120000)) {
            process.kill();
            // Waits for the killed child to be gone before the QProcess object is destroyed.
            process.waitForFinished();
            r.err = QStringLiteral("did not finish");
            return r;
        }
        r.exit_code = process.exitCode();
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(home_.isValid());
        QVERIFY(QDir().mkpath(data_dir() + QStringLiteral("/whisper-models")));
        QString error;
        // Installed as the default model, so neither program needs to be told.
        QVERIFY2(write_whisper_model(data_dir() + QStringLiteral("/whisper-models/ggml-tiny-q5_1.bin"), {},
                                     &error),
                 qPrintable(error));
        QVERIFY(QFile::exists(CLIP));
    }

    void command_line_formats_data()
    {
        // The column's type has to be the one QFETCH asks for in the test, here QString.
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << "text";
        QTest::newRow("json") << "json";
        QTest::newRow("srt") << "srt";
    }

    void command_line_formats()
    {
        QFETCH(QString, format);
        // The whole clip: the model's fixed times hold for it.
        const Run r = transcribe({QStringLiteral("--verbose"), QStringLiteral("--no-vad"), QStringLiteral("--format"),
                                  format, CLIP});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        // The runtime line comes with --verbose; runs without it are expected to leave standard
        // error empty. cleanPath() resolves the ".." and drops the trailing slash, so a bin folder
        // /b/bin gives /b/lib/ambrel, and contains() accepts whatever file name follows.
        QVERIFY2(r.err.contains(QStringLiteral("Loaded whisper.cpp runtime from ")
                                + QDir::cleanPath(bin_dir() + QStringLiteral("/../lib/ambrel/"))),
                 qPrintable(r.err));

        // The model says two segments per 30 s window, at fixed times.
        const QString first_end = QString::number(kTinyModelFirstEndMs);
        if (format == QLatin1String("json")) {
            const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
            const QJsonArray segments = doc.value(QStringLiteral("segments")).toArray();
            // The 11 s clip fits in a single 30 s window, hence two segments.
            QCOMPARE(segments.size(), 2);
            QCOMPARE(segments.at(0).toObject().value(QStringLiteral("start_ms")).toInteger(), 0);
            QCOMPARE(segments.at(0).toObject().value(QStringLiteral("end_ms")).toInteger(), kTinyModelFirstEndMs);
            QCOMPARE(segments.at(1).toObject().value(QStringLiteral("start_ms")).toInteger(),
                     kTinyModelSecondStartMs);
            QCOMPARE(segments.at(1).toObject().value(QStringLiteral("end_ms")).toInteger(), kTinyModelSecondEndMs);
            QVERIFY(!doc.value(QStringLiteral("text")).toString().trimmed().isEmpty());
        } else if (format == QLatin1String("srt")) {
            // A cue per segment, timed by its first and last word, within the segment.
            const QRegularExpression cue(QStringLiteral("(?:^|\n)(\\d+)\n00:00:(\\d\\d),(\\d{3}) --> 00:00:(\\d\\d),(\\d{3})\n"));
            QList<std::pair<int, int>> cues;
            for (auto it = cue.globalMatch(r.out); it.hasNext();) {
                const QRegularExpressionMatch m = it.next();
                cues.append({m.captured(2).toInt() * 1000 + m.captured(3).toInt(),
                             m.captured(4).toInt() * 1000 + m.captured(5).toInt()});
            }
            QCOMPARE(cues.size(), 2);
            QVERIFY2(cues[0].first >= 0 && cues[0].second <= 2000, qPrintable(r.out));
            QVERIFY2(cues[1].first >= 2020 && cues[1].second <= 5000, qPrintable(r.out));
        } else {
            // The words themselves are the test model's own, so any word character will do.
            QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("\\w"))), qPrintable(r.out));
        }
    }

    // A Parakeet model named by its path runs on the bundled Parakeet library, and the
    // JSON carries its timed words. A language it does not know is said once, the
    // run going on with detection.
    void command_line_runs_a_parakeet_model()
    {
#ifndef AMBREL_PARAKEET_TEST_MODELS
        QSKIP("the library's Parakeet test models are not beside its source");
#else
        // The clip is given twice for two reasons: the language message must come once for the run
        // and not once a file, and two files make the JSON an array where one gives a plain
        // object.
        const Run r = transcribe({QStringLiteral("--model"),
                                  QStringLiteral(AMBREL_PARAKEET_TEST_MODELS "/for-tests-ggml-parakeet-tdt.bin"),
                                  QStringLiteral("--no-vad"), QStringLiteral("--language"), QStringLiteral("ja"),
                                  QStringLiteral("--format"), QStringLiteral("json"), CLIP, CLIP});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        // Comparing the whole of standard error, not searching in it, is what catches a repeated
        // message.
        QCOMPARE(r.err, QStringLiteral("ambrel-transcribe: Parakeet models do not know Japanese; they detect the "
                                       "language spoken.\n"));
        const QJsonArray files = QJsonDocument::fromJson(r.out.toUtf8()).array();
        QCOMPARE(files.size(), 2);
        // The second file's result is examined, which also shows that the model still works after
        // a first transcription.
        const QJsonArray segments = files.at(1).toObject().value(QStringLiteral("segments")).toArray();
        QVERIFY2(!segments.isEmpty(), qPrintable(r.out));
        for (const QJsonValue& segment : segments) {
            const QJsonArray words = segment.toObject().value(QStringLiteral("words")).toArray();
            QVERIFY2(!words.isEmpty(), qPrintable(r.out));
            for (const QJsonValue& word : words) {
                const QJsonObject w = word.toObject();
                QVERIFY(w.value(QStringLiteral("start_ms")).toInteger() <= w.value(QStringLiteral("end_ms")).toInteger());
                // The clip lasts 11,000 ms, so no word may end later.
                QVERIFY(w.value(QStringLiteral("end_ms")).toInteger() <= 11000);
                QVERIFY(!w.value(QStringLiteral("text")).toString().isEmpty());
            }
        }
#endif
    }

    // Parakeet's timed words cut into subtitles by the limits given: every word once,
    // in order, two lines at most, and lines and cues within the limits unless a
    // single word is not.
    void command_line_cuts_parakeet_words_into_subtitles()
    {
#ifndef AMBREL_PARAKEET_TEST_MODELS
        QSKIP("the library's Parakeet test models are not beside its source");
#else
        // Both runs share these options, so the JSON words and the subtitles come from the same
        // model and the same limits.
        const QStringList common{QStringLiteral("--model"),
                                 QStringLiteral(AMBREL_PARAKEET_TEST_MODELS "/for-tests-ggml-parakeet-tdt.bin"),
                                 QStringLiteral("--no-vad"), QStringLiteral("--max-line-chars=12"),
                                 QStringLiteral("--max-cue-seconds=2")};
        // The JSON run supplies the reference list of words that the subtitles are compared with
        // at the end.
        const Run json = transcribe(common + QStringList{QStringLiteral("--format=json"), CLIP});
        QVERIFY2(json.exit_code == 0, qPrintable(json.err));
        QStringList words;
        const QJsonArray segments =
            QJsonDocument::fromJson(json.out.toUtf8()).object().value(QStringLiteral("segments")).toArray();
        for (const QJsonValue& segment : segments) {
            for (const QJsonValue& word : segment.toObject().value(QStringLiteral("words")).toArray())
                words << word.toObject().value(QStringLiteral("text")).toString();
        }
        // Without this, two empty lists would compare equal below and the test would prove
        // nothing.
        QVERIFY2(!words.isEmpty(), qPrintable(json.out));

        const Run srt = transcribe(common + QStringList{QStringLiteral("--format=srt"), CLIP});
        QVERIFY2(srt.exit_code == 0, qPrintable(srt.err));
        static const QRegularExpression timing(QStringLiteral(
            "^(\\d+):(\\d\\d):(\\d\\d),(\\d{3}) --> (\\d+):(\\d\\d):(\\d\\d),(\\d{3})$"));
        // `first` is the capture group holding the hours: 1 for a cue's start, 5 for its end.
        // "00:00:01,500" gives ((0 * 60 + 0) * 60 + 1) * 1000 + 500 = 1500.
        const auto ms = [](const QRegularExpressionMatch& m, int first) {
            return ((m.captured(first).toLongLong() * 60 + m.captured(first + 1).toLongLong()) * 60
                    + m.captured(first + 2).toLongLong()) * 1000 + m.captured(first + 3).toLongLong();
        };
        // Counts characters as a reader sees them, so a letter with a combining accent is one. The
        // finder starts at position 0 and steps to the boundary after each character: "abc" has
        // boundaries at 1, 2 and 3, which counts 3.
        const auto characters = [](const QString& line) {
            QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line);
            int count = 0;
            while (graphemes.toNextBoundary() != -1)
                ++count;
            return count;
        };
        QStringList shown;
        const QStringList cues = srt.out.split(QStringLiteral("\n\n"), Qt::SkipEmptyParts);
        for (qsizetype i = 0; i < cues.size(); ++i) {
            const QStringList lines = cues[i].split(QLatin1Char('\n'));
            // A number, a timing line, and one or two lines of text.
            QVERIFY2(lines.size() == 3 || lines.size() == 4, qPrintable(cues[i]));
            QCOMPARE(lines[0], QString::number(i + 1));
            const QRegularExpressionMatch m = timing.match(lines[1]);
            QVERIFY2(m.hasMatch(), qPrintable(cues[i]));
            // A single word cannot be divided, so a cue holding just one may last longer than 2 s.
            const bool one_word = lines.size() == 3 && !lines[2].contains(QLatin1Char(' '));
            QVERIFY2(ms(m, 5) - ms(m, 1) <= 2000 || one_word, qPrintable(cues[i]));
            for (const QString& line : lines.mid(2)) {
                // A line without a space is one word, which may run past 12 characters.
                QVERIFY2(characters(line) <= 12 || !line.contains(QLatin1Char(' ')), qPrintable(cues[i]));
                // Splitting at single spaces rebuilds the word list; a doubled space would add an
                // empty entry and fail the comparison below.
                shown << line.split(QLatin1Char(' '));
            }
        }
        // One comparison covers lost, repeated and reordered words across all the cues.
        QCOMPARE(shown, words);
#endif
    }

    // The detector model shipped with the build is used by default: over a clip of
    // faint noise, speech and noise again, text only where someone speaks; --no-vad
    // brings back what the model makes up over the noise.
    void command_line_keeps_text_to_the_speech()
    {
        const QString padded = home_.filePath(QStringLiteral("padded.wav"));
        QVERIFY(write_padded_speech(padded));
        const auto starts = [](const Run& r) {
            QList<qint64> out;
            const QJsonArray segments =
                QJsonDocument::fromJson(r.out.toUtf8()).object().value(QStringLiteral("segments")).toArray();
            for (const QJsonValue& segment : segments)
                out << segment.toObject().value(QStringLiteral("start_ms")).toInteger();
            return out;
        };
        // No detector option is given, so this run shows the default behaviour.
        const Run detected = transcribe({QStringLiteral("--format"), QStringLiteral("json"), padded});
        QVERIFY2(detected.exit_code == 0, qPrintable(detected.err));
        QCOMPARE(detected.err, QString());
        const QList<qint64> speech = starts(detected);
        // The loop below would pass on an empty list, so at least one segment is required first.
        QVERIFY(!speech.isEmpty());
        // The speech lies from 30,000 to 41,000 ms in the padded file; the range allows 1.5 s on
        // either side.
        for (qint64 start : speech)
            QVERIFY2(start >= 28500 && start <= 42500, qPrintable(QString::number(start)));

        const Run everything = transcribe({QStringLiteral("--no-vad"), QStringLiteral("--format"), QStringLiteral("json"), padded});
        QVERIFY2(everything.exit_code == 0, qPrintable(everything.err));
        const QList<qint64> all = starts(everything);
        // The same lower bound as above: a segment starting before 28,500 ms lies in the leading
        // noise, which shows that the detector, not the model, kept the first run quiet there.
        QVERIFY(std::any_of(all.begin(), all.end(), [](qint64 start) { return start < 28500; }));
    }

    // No speech at all: an empty transcript, no segment, and success.
    void command_line_prints_nothing_for_noise_alone()
    {
        const QString noise = home_.filePath(QStringLiteral("noise.wav"));
        QVERIFY(write_padded_speech(noise, false));
        const Run text = transcribe({noise});
        QVERIFY2(text.exit_code == 0, qPrintable(text.err));
        QCOMPARE(text.err, QString());
        // Text is the default format, and an empty transcript still ends its line.
        QCOMPARE(text.out, QStringLiteral("\n"));
        const Run json = transcribe({QStringLiteral("--format"), QStringLiteral("json"), noise});
        QCOMPARE(json.exit_code, 0);
        const QJsonObject doc = QJsonDocument::fromJson(json.out.toUtf8()).object();
        QCOMPARE(doc.value(QStringLiteral("segments")).toArray().size(), 0);
        QCOMPARE(doc.value(QStringLiteral("text")).toString(), QString());
    }

    // Cut off as a download whose server named too short a length leaves a model: the
    // library would fail with "map::at", crash, or load an empty model.
    void command_line_refuses_a_model_cut_short_data()
    {
        // The values below are wrapped in qint64() because Qt Test needs the type of the data to
        // match the column exactly.
        QTest::addColumn<qint64>("kept");  // bytes; negative: from the end
        QTest::newRow("in the header") << qint64(30);
        QTest::newRow("in the mel filters") << qint64(20000);
        QTest::newRow("in the vocabulary") << qint64(400000);
        QTest::newRow("in the tensors") << qint64(4000000);
        QTest::newRow("the last byte missing") << qint64(-1);
    }
    void command_line_refuses_a_model_cut_short()
    {
        QFETCH(qint64, kept);
        const QString whole = data_dir() + QStringLiteral("/whisper-models/ggml-tiny-q5_1.bin");
        const QByteArray model = read_file(whole);
        QVERIFY(!model.isEmpty());
        const QString cut = home_.filePath(QStringLiteral("cut/model.bin"));
        // A negative count is added to the size, so -1 keeps all but the last byte. left() returns
        // the whole array when asked for more than it holds, so the model has to stay larger than
        // 4,000,000 bytes for the tensor row to cut anything.
        QVERIFY(write_file(cut, model.left(kept < 0 ? model.size() + kept : kept)));
        const Run r = transcribe({QStringLiteral("--model"), cut, CLIP});
        QCOMPARE(r.exit_code, 1);
        // The two-argument arg() fills both places in one pass, so a percent sign in the clip's
        // path is not taken for a placeholder.
        QCOMPARE(r.err, QStringLiteral("ambrel-transcribe: %1: The model file %2 is incomplete: it ends before its "
                                       "last tensor.\n")
                            .arg(CLIP, cut));
        QCOMPARE(r.out, QString());
    }

    // Imported through the window, as a file manager's "Open with" starts it.
    void window_imports_a_clip()
    {
        // If a check below fails, the function returns early and QProcess's destructor kills the
        // window, so it does not outlive the test.
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(bin_dir() + QStringLiteral("/ambrel"), {CLIP});
        QVERIFY(app.waitForStarted());
        const QString history = data_dir() + QStringLiteral("/transcripts.json");
        // The import runs in the other process, so the history file is polled until the entry
        // appears. The search text includes the space after the colon and so depends on how the
        // history is laid out.
        QTRY_VERIFY_WITH_TIMEOUT(read_file(history).contains("\"source\": \"import\""), 60000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QVERIFY(QFile::exists(data_dir() + QStringLiteral("/recordings/jfk.wav")));
        // Read again after the program has ended, so this is the history as it was finally left.
        const QJsonArray entries = QJsonDocument::fromJson(read_file(history)).array();
        // Holds as long as no earlier test adds to the history in the shared home.
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.at(0).toObject();
        QCOMPARE(entry.value(QStringLiteral("segments")).toArray().size(), 2);
        QCOMPARE(entry.value(QStringLiteral("duration_ms")).toInteger(), 11000);
    }

    // With the Parakeet model chosen in the settings, an import through the window
    // becomes an entry with timed words, on the bundled Parakeet library.
    void window_imports_a_clip_with_parakeet_chosen()
    {
#ifndef AMBREL_PARAKEET_TEST_MODELS
        QSKIP("the library's Parakeet test models are not beside its source");
#else
        // A home of its own keeps the chosen model out of the other tests' settings and starts
        // with an empty history, so exactly one entry can be expected.
        QTemporaryDir home;
        const QString data = home.filePath(QStringLiteral("data/Ambrel"));
        QVERIFY(QDir().mkpath(data + QStringLiteral("/whisper-models")));
        const QString chosen = QStringLiteral("ggml-parakeet-tdt-0.6b-v3-q8_0.bin");
        // The small test model is installed under the name the settings refer to, standing in for
        // the full-size one.
        QVERIFY(QFile::copy(QStringLiteral(AMBREL_PARAKEET_TEST_MODELS "/for-tests-ggml-parakeet-tdt.bin"),
                            data + QStringLiteral("/whisper-models/") + chosen));
        // The name is placed in the JSON as it is, which works because it holds no quote or
        // backslash. The settings have to be there before the window starts.
        QVERIFY(write_file(data + QStringLiteral("/settings.json"),
                           "{\"preferred_model_name\": \"" + chosen.toUtf8() + "\"}"));
        QProcess app;
        app.setProcessEnvironment(environment(&home));
        app.start(bin_dir() + QStringLiteral("/ambrel"), {CLIP});
        QVERIFY(app.waitForStarted());
        const QString history = data + QStringLiteral("/transcripts.json");
        QTRY_VERIFY_WITH_TIMEOUT(read_file(history).contains("\"source\": \"import\""), 120000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        const QJsonArray entries = QJsonDocument::fromJson(read_file(history)).array();
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.at(0).toObject();
        // The entry records the model as a path; the leading slash makes the whole file name
        // match, not just its ending.
        QVERIFY(entry.value(QStringLiteral("model")).toString().endsWith("/" + chosen));
        const QJsonArray segments = entry.value(QStringLiteral("segments")).toArray();
        QVERIFY2(!segments.isEmpty(), qPrintable(QJsonDocument(entry).toJson()));
        for (const QJsonValue& segment : segments)
            QVERIFY(!segment.toObject().value(QStringLiteral("words")).toArray().isEmpty());
#endif
    }
};

// The test process itself needs just a QCoreApplication, since the window lives in a child process
// with its own platform setting.
QTEST_GUILESS_MAIN(TestRealPrograms)
#include "test_real_programs.moc"
