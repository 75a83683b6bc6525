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
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using namespace ambrel::test;

const QString CLIP = QStringLiteral(AMBREL_WHISPER_SAMPLES_DIR "/jfk.wav");

struct Run {
    int exit_code = -1;
    QString out;
    QString err;
};

}  // namespace

class TestRealPrograms : public QObject {
    Q_OBJECT

    QTemporaryDir home_;

    QString data_dir() const { return home_.filePath(QStringLiteral("data/Ambrel")); }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), home_.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home_.filePath(QStringLiteral("cache")));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // The bundled libraries, found by the default search.
        env.remove(QStringLiteral("AMBREL_WHISPER_LIB_DIR"));
        return env;
    }

    Run transcribe(const QStringList& arguments) const
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(bin_dir() + QStringLiteral("/ambrel-transcribe"), arguments);
        Run r;
        if (!process.waitForFinished(120000)) {
            process.kill();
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
        QTest::addColumn<QString>("format");
        QTest::newRow("text") << "text";
        QTest::newRow("json") << "json";
        QTest::newRow("srt") << "srt";
    }

    void command_line_formats()
    {
        QFETCH(QString, format);
        const Run r = transcribe({QStringLiteral("--verbose"), QStringLiteral("--format"), format, CLIP});
        QVERIFY2(r.exit_code == 0, qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Loaded whisper.cpp runtime from ")
                                + QDir::cleanPath(bin_dir() + QStringLiteral("/../lib/ambrel/"))),
                 qPrintable(r.err));

        // The model says two segments per 30 s window, at fixed times.
        const QString first_end = QString::number(kTinyModelFirstEndMs);
        if (format == QLatin1String("json")) {
            const QJsonObject doc = QJsonDocument::fromJson(r.out.toUtf8()).object();
            const QJsonArray segments = doc.value(QStringLiteral("segments")).toArray();
            QCOMPARE(segments.size(), 2);
            QCOMPARE(segments.at(0).toObject().value(QStringLiteral("start_ms")).toInteger(), 0);
            QCOMPARE(segments.at(0).toObject().value(QStringLiteral("end_ms")).toInteger(), kTinyModelFirstEndMs);
            QCOMPARE(segments.at(1).toObject().value(QStringLiteral("start_ms")).toInteger(),
                     kTinyModelSecondStartMs);
            QCOMPARE(segments.at(1).toObject().value(QStringLiteral("end_ms")).toInteger(), kTinyModelSecondEndMs);
            QVERIFY(!doc.value(QStringLiteral("text")).toString().trimmed().isEmpty());
        } else if (format == QLatin1String("srt")) {
            QVERIFY2(r.out.startsWith(QStringLiteral("1\n00:00:00,000 --> 00:00:02,000\n")), qPrintable(r.out));
            QVERIFY2(r.out.contains(QStringLiteral("\n2\n00:00:02,020 --> 00:00:05,000\n")), qPrintable(r.out));
        } else {
            QVERIFY2(r.out.contains(QRegularExpression(QStringLiteral("\\w"))), qPrintable(r.out));
        }
    }

    // Cut off as a download whose server named too short a length leaves a model: the
    // library would fail with "map::at", crash, or load an empty model.
    void command_line_refuses_a_model_cut_short_data()
    {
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
        QVERIFY(write_file(cut, model.left(kept < 0 ? model.size() + kept : kept)));
        const Run r = transcribe({QStringLiteral("--model"), cut, CLIP});
        QCOMPARE(r.exit_code, 1);
        QCOMPARE(r.err, QStringLiteral("ambrel-transcribe: %1: The model file %2 is incomplete: it ends before its "
                                       "last tensor.\n")
                            .arg(CLIP, cut));
        QCOMPARE(r.out, QString());
    }

    // Imported through the window, as a file manager's "Open with" starts it.
    void window_imports_a_clip()
    {
        QProcess app;
        app.setProcessEnvironment(environment());
        app.start(bin_dir() + QStringLiteral("/ambrel"), {CLIP});
        QVERIFY(app.waitForStarted());
        const QString history = data_dir() + QStringLiteral("/transcripts.json");
        QTRY_VERIFY_WITH_TIMEOUT(read_file(history).contains("\"source\": \"import\""), 60000);
        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        QVERIFY(QFile::exists(data_dir() + QStringLiteral("/recordings/jfk.wav")));
        const QJsonArray entries = QJsonDocument::fromJson(read_file(history)).array();
        QCOMPARE(entries.size(), 1);
        const QJsonObject entry = entries.at(0).toObject();
        QCOMPARE(entry.value(QStringLiteral("segments")).toArray().size(), 2);
        QCOMPARE(entry.value(QStringLiteral("duration_ms")).toInteger(), 11000);
    }
};

QTEST_GUILESS_MAIN(TestRealPrograms)
#include "test_real_programs.moc"
