/*
 * Runs a model downloader against an HTTP server on the loopback address and checks what ends up
 * in a temporary directory. A test installs a handler that decides how the server answers, starts
 * a download or a size probe, and waits for the closing signal while the event loop carries the
 * traffic. It then inspects the signal's arguments, the requests the server recorded, and the
 * target and part files on disk. Successful downloads share one helper that compares the installed
 * bytes with the synthetic model; failures are matched against their message. Directory, server
 * and downloader are built anew around each test, in that order, because the downloader needs the
 * other two. Later tests check naming, address, redirect, checksum and header rules without any
 * transfer.
 */
#include "catalogue/detector_model.h"
#include "services/http_reply.h"
#include "services/model_downloader.h"
#include "support/ggml_model_bytes.h"
#include "support/test_files.h"
#include "support/test_http_server.h"
#include "support/tiny_file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>
#include <memory>

using ambrel::ModelDownloader;
using ambrel::test::ggml_header;
using ambrel::test::synthetic_model;
using ambrel::test::TestHttpServer;
using ambrel::test::TinyFileSystem;
using Request = TestHttpServer::Request;
using Response = TestHttpServer::Response;

namespace {

// The name is both the last part of the request path, "/models/ggml-tiny-q5_1.bin", and the file
// name on disk, so the server's and the directory's checks both depend on it.
const QString MODEL = QStringLiteral("ggml-tiny-q5_1.bin");

// Gives 64 lower-case hex digits, the textual form that the linked ETag headers in these tests
// carry between quotes.
QByteArray sha256_hex(const QByteArray& bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// Serves `file`, honouring "Range: bytes=N-" with a 206 answer.
Response serve(const QByteArray& file, const Request& request)
{
    // Request headers are looked up under lower-case names. Without a Range header the value is
    // empty, the test below fails and the whole file is served with 200.
    const QByteArray range = request.headers.value("range");
    if (range.startsWith("bytes=") && range.endsWith('-')) {
        // Takes the digits between "bytes=" and the final dash: "bytes=100000-" has 13 characters,
        // so 13 - 7 = 6 are read from position 6, giving 100000.
        const qint64 start = range.mid(6, range.size() - 7).toLongLong();
        Response partial{206, "Partial Content", {}, file.mid(start), -1, -1, false};
        // The last position in Content-Range is inclusive, hence size - 1: a 10-byte file resumed
        // at 4 is announced as "bytes 4-9/10".
        partial.headers.append({"Content-Range", "bytes " + QByteArray::number(start) + '-'
                                                     + QByteArray::number(file.size() - 1) + '/'
                                                     + QByteArray::number(file.size())});
        return partial;
    }
    return {200, "OK", {}, file, -1, -1, false};
}

}  // namespace

// Downloads from a loopback server: every case ends with the exact file in place,
// or with neither the file nor its part file and a message.
class ModelDownloaderTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this before every test function and every data row, so no requests or files
    // carry over. The downloader comes last because make_downloader() reads the directory's path
    // and the server's base address.
    void init()
    {
        dir_ = std::make_unique<QTemporaryDir>();
        server_ = std::make_unique<TestHttpServer>();
        model_ = synthetic_model();
        downloader_ = make_downloader(true);
    }
    void cleanup()
    {
        // Reverse order of init(): a download still open is ended first, while its server and the
        // directory holding its part file still exist.
        downloader_.reset();
        server_.reset();
        dir_.reset();
    }

    // The plain case: one request without a Range header, since no part file exists yet to resume
    // from.
    void a_whole_download_lands_in_place()
    {
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        QSignalSpy progress(downloader_.get(), &ModelDownloader::progress);
        QVERIFY(run());
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(server_->requests()[0].path, QByteArray("/models/") + MODEL.toUtf8());
        QVERIFY(!server_->requests()[0].headers.contains("range"));
        QVERIFY(server_->requests()[0].headers.value("user-agent").startsWith("Ambrel/"));
        // Argument 1 of the signal is the number of bytes received and argument 2 the total; on
        // the last signal both must equal the model's size.
        QVERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().at(1).toLongLong(), model_.size());
        QCOMPARE(progress.last().at(2).toLongLong(), model_.size());
    }

    // The retry must come from the downloader itself: start() is called once, and the second
    // request has to ask for exactly the bytes the first answer did not deliver.
    void a_dropped_connection_resumes_with_a_range_request()
    {
        const qint64 half = model_.size() / 2;
        server_->set_handler([this, half](const Request& r) {
            // The recorded list already includes the request being answered, so a size of 1 means
            // the first one. Later requests get a full answer.
            if (server_->requests().size() == 1) {
                Response dropped = serve(model_, r);
                // The body stays the whole model but sending ends halfway, so the client sees a
                // transfer that breaks off, not a shorter file.
                dropped.send_bytes = half;
                return dropped;
            }
            return serve(model_, r);
        });
        QVERIFY(run());
        QCOMPARE(server_->requests().size(), 2);
        QCOMPARE(server_->requests()[1].headers.value("range"), "bytes=" + QByteArray::number(half) + "-");
    }

    // The kept bytes are a true prefix of the model, so 100000 bytes on disk (positions 0 to
    // 99999) make the next request start at position 100000. The final comparison in run() would
    // show a gap or an overlap.
    void a_part_file_from_an_earlier_run_is_resumed()
    {
        const qint64 kept = 100000;
        QVERIFY(ambrel::test::write_file(part(), model_.left(kept)));
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        QVERIFY(run());
        QCOMPARE(server_->requests().size(), 1);
        QCOMPARE(server_->requests()[0].headers.value("range"), "bytes=" + QByteArray::number(kept) + "-");
    }

    // Opening the part path in the usual way would follow the link and write into the file it
    // points to. The download must fail instead, leaving the linked file's content as it was.
    void a_part_file_that_is_a_link_is_refused()
    {
        const QString victim = dir_->filePath("victim.txt");
        QVERIFY(ambrel::test::write_file(victim, "precious"));
        QVERIFY(QFile::link(victim, part()));
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QVERIFY2(failed[0][1].toString().startsWith("Could not write " + part()), qPrintable(failed[0][1].toString()));
        QCOMPARE(ambrel::test::read_file(victim), QByteArray("precious"));
        QVERIFY(!QFile::exists(target()));
    }

    void a_server_that_ignores_range_starts_over()
    {
        // Not even the kept bytes are right: a whole answer replaces them.
        QVERIFY(ambrel::test::write_file(part(), QByteArray(5000, 'x')));
        server_->set_handler([this](const Request&) { return Response{200, "OK", {}, model_, -1, -1, false}; });
        QVERIFY(run());
        // Shows that a resume was really attempted; without this the test would also pass if the
        // part file were simply ignored. Had the 200 body been appended to the 5000 bytes, run()
        // would have found the wrong content.
        QVERIFY(server_->requests()[0].headers.contains("range"));
    }

    void a_part_longer_than_the_file_is_fetched_again()
    {
        QVERIFY(ambrel::test::write_file(part(), model_ + "extra"));
        // serve() has no 416 answer of its own, so the handler gives it to any request with a
        // Range header. The downloader must then ask again without one, which makes two requests.
        server_->set_handler([this](const Request& r) {
            if (r.headers.contains("range"))
                return Response{416, "Range Not Satisfiable", {}, {}, -1, -1, false};
            return serve(model_, r);
        });
        QVERIFY(run());
        QCOMPARE(server_->requests().size(), 2);
    }

    void redirects_are_followed_and_their_checksum_is_used()
    {
        // The checksum and size are on the redirect alone, not on the answer that carries the
        // bytes, so they must be picked up before the redirect is followed. The relative Location
        // is resolved against the same server.
        server_->set_handler([this](const Request& r) {
            if (r.path.startsWith("/models/")) {
                Response redirect{302, "Found", {}, {}, -1, -1, false};
                redirect.headers = {{"Location", "/cdn/blob"},
                                    {"X-Linked-Etag", '"' + sha256_hex(model_) + '"'},
                                    {"X-Linked-Size", QByteArray::number(model_.size())}};
                return redirect;
            }
            return serve(model_, r);
        });
        QVERIFY(run());
        QCOMPARE(server_->requests().size(), 2);
        QCOMPARE(server_->requests()[1].path, QByteArray("/cdn/blob"));
    }

    // An empty header name means that the answer carries no extra header. The message column is
    // compared in full, so a change of wording in the downloader has to be made here too.
    void failures_leave_neither_file_nor_part_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<QString>("message");
        // Qt Test runs a data function before init(), so model_ is not ready for this test yet.
        // The rows build their own copy and count on synthetic_model() giving the same bytes each
        // time.
        const QByteArray model = synthetic_model();
        QTest::newRow("404") << 404 << QByteArray() << QByteArray() << QByteArray()
                             << "The server answered 404 Not Found.";
        // The body arrives whole, so only the linked size, 10 bytes higher than the real one, can
        // expose the mismatch.
        QTest::newRow("shorter than announced")
            << 200 << model << QByteArray("X-Linked-Size") << QByteArray::number(model.size() + 10)
            << QString("The download of %1 is %2 bytes instead of the %3 announced.")
                   .arg(MODEL)
                   .arg(model.size())
                   .arg(model.size() + 10);
        // 64 hex digits have the form of a SHA-256 checksum, so the value is accepted as one and
        // then fails to match. A value of another form is not taken as a checksum, as
        // etag_checksums() shows.
        QTest::newRow("bad checksum") << 200 << model << QByteArray("X-Linked-Etag")
                                      << QByteArray('"' + QByteArray(64, 'a') + '"')
                                      << QString("The download of %1 does not match its SHA-256 checksum.").arg(MODEL);
        // Repeated ten times, the 32-character page is 320 bytes, well past the 48-byte header, so
        // it is its content and not its length that gets it rejected.
        QTest::newRow("not a model") << 200 << QByteArray("<html>Sign in to continue</html>").repeated(10)
                                     << QByteArray() << QByteArray()
                                     << QString("The download of %1 is not a ggml model file.").arg(MODEL);
        // Swaps the first 48 bytes, the length of the header, and keeps the rest of the model. The
        // first argument is one that ggml_headers() accepts together with 128, so the 7 must be
        // what causes the refusal.
        QTest::newRow("a model of another kind")
            << 200 << ggml_header(0x67676d6c, 7) + model.mid(48) << QByteArray() << QByteArray()
            << QString("The download of %1 is not a ggml model file.").arg(MODEL);
    }
    void failures_leave_neither_file_nor_part()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, header);
        QFETCH(QByteArray, value);
        server_->set_handler([&](const Request&) {
            Response response{status, status == 404 ? "Not Found" : "OK", {}, body, -1, -1, false};
            if (!header.isEmpty())
                response.headers.append({header, value});
            return response;
        });
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        // QTEST compares with the "message" column of the current row, so that column needs no
        // QFETCH.
        QTEST(failed[0][1].toString(), "message");
        QVERIFY(!QFile::exists(target()));
        QVERIFY(!QFile::exists(part()));
        QVERIFY(!downloader_->is_running(MODEL));
    }

    // The source is marked as not set by the user, yet its base address is plain http on loopback:
    // the first request still goes out, and the rule is applied to the redirect.
    void only_https_is_followed_unless_the_address_is_the_users()
    {
        downloader_ = make_downloader(false);
        server_->set_handler([](const Request&) {
            Response redirect{302, "Found", {}, {}, -1, -1, false};
            redirect.headers = {{"Location", "http://127.0.0.1:1/elsewhere"}};
            return redirect;
        });
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        // The exact text shows that the redirect was refused by rule and not tried and failed: a
        // connection error would give another message.
        QCOMPARE(failed[0][1].toString(),
                 QString("Refused to follow a redirect to http://127.0.0.1:1/elsewhere: only https is accepted."));
        QCOMPARE(server_->requests().size(), 1);
    }

    // Cancelling is the user giving up, so the part file goes too, unlike when the downloader is
    // destroyed in the middle of a transfer.
    void cancel_stops_and_removes_the_part_file()
    {
        serve_then_stall(64 * 1024);
        QSignalSpy progress(downloader_.get(), &ModelDownloader::progress);
        QSignalSpy cancelled(downloader_.get(), &ModelDownloader::cancelled);
        downloader_->start(MODEL);
        // Waits for the first received bytes, so that there is a running transfer and a part file
        // to cancel.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).toLongLong() > 0, 20000);
        QVERIFY(QFile::exists(part()));
        downloader_->cancel(MODEL);
        // Checked without running the event loop, so the signal has to be emitted inside cancel()
        // itself.
        QCOMPARE(cancelled.size(), 1);
        QVERIFY(!QFile::exists(part()));
        QVERIFY(!QFile::exists(target()));
        QVERIFY(!downloader_->is_running(MODEL));
    }

    void closing_mid_download_keeps_the_part_file_for_later()
    {
        serve_then_stall(64 * 1024);
        QSignalSpy progress(downloader_.get(), &ModelDownloader::progress);
        downloader_->start(MODEL);
        // Waits for all 65536 bytes and not just the first ones, because the part file is compared
        // with a prefix of exactly that length below.
        QTRY_VERIFY_WITH_TIMEOUT(!progress.isEmpty() && progress.last().at(1).toLongLong() == 64 * 1024, 20000);
        // Destroying the downloader stands for closing the program. What it has received must be
        // on disk by the time the destructor returns.
        downloader_.reset();
        QCOMPARE(ambrel::test::read_file(part()), model_.left(64 * 1024));

        // The next run picks it up.
        downloader_ = make_downloader(true);
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        QVERIFY(run());
        // The server has kept the request from before the restart, so the last one is examined: 64
        // * 1024 = 65536 is the first byte still needed.
        QCOMPARE(server_->requests().last().headers.value("range"), QByteArray("bytes=65536-"));
    }

    void a_disk_without_room_is_found_before_writing()
    {
        TinyFileSystem tiny(dir_->filePath("tiny"));
        if (!tiny.mounted())
            QSKIP("a tiny file system needs mount rights");
        // Built by hand because make_downloader() writes to the temporary directory itself, not to
        // the small file system mounted inside it.
        downloader_ = std::make_unique<ModelDownloader>(
            dir_->filePath("tiny"), ambrel::ModelDownloadSource{QUrl(server_->base() + "/models"), true});
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        // The model is about 0.3 MB, as the message in the_size_limit_data() shows, so the figure
        // asks for about 16 MB of free room beyond the file.
        QVERIFY2(failed[0][1].toString().startsWith("Not enough disk space for " + MODEL + ": 16.3 MB needed, "),
                 qPrintable(failed[0][1].toString()));
        // No file may be left, not even an empty part file, which shows that the space check comes
        // before the file is created.
        QCOMPARE(QDir(dir_->filePath("tiny")).entryList(QDir::Files), QStringList());
    }

    void a_model_in_place_data()
    {
        QTest::addColumn<QByteArray>("in_place");
        QTest::addColumn<bool>("downloaded");
        const QByteArray model = synthetic_model();
        QTest::newRow("whole: kept") << model << false;
        // As a server that named too short a length left it before downloads were checked.
        QTest::newRow("cut short: replaced") << model.left(model.size() / 2) << true;
        QTest::newRow("no model: replaced") << QByteArray("mine") << true;
    }
    // The halved model still begins with a valid header, so the header alone cannot decide whether
    // a file is kept. Replaced files go through run(), which also checks the new content.
    void a_model_in_place()
    {
        QFETCH(QByteArray, in_place);
        QFETCH(bool, downloaded);
        QVERIFY(ambrel::test::write_file(target(), in_place));
        server_->set_handler([this](const Request& r) { return serve(model_, r); });
        if (downloaded) {
            QVERIFY(run());
            QCOMPARE(server_->requests().size(), 1);
            return;
        }
        QSignalSpy finished(downloader_.get(), &ModelDownloader::finished);
        downloader_->start(MODEL);
        // No event loop runs between start() and this check: for a complete file the signal is
        // emitted inside start(), and no request is made.
        QCOMPARE(finished.size(), 1);
        QVERIFY(server_->requests().isEmpty());
        QCOMPARE(ambrel::test::read_file(target()), in_place);
    }

    // Whatever the server says of the size, no more than the limit is taken; past it,
    // nothing of the download stays.
    void the_size_limit_data()
    {
        QTest::addColumn<bool>("with_length");
        QTest::addColumn<qint64>("spare");  // the limit less the model's size
        QTest::addColumn<QString>("message");  // empty: the model is installed
        const QString over = QString("The download of %1 exceeds its size limit of 0.3 MB.").arg(MODEL);
        // A limit equal to the model's size still lets it through, so the limit is inclusive; the
        // rows with -1 set it one byte too low.
        QTest::newRow("no length, within the limit") << false << qint64(0) << QString();
        QTest::newRow("no length, over the limit") << false << qint64(-1) << over;
        QTest::newRow("a length over the limit") << true << qint64(-1) << over;
    }
    void the_size_limit()
    {
        QFETCH(bool, with_length);
        QFETCH(qint64, spare);
        QFETCH(QString, message);
        downloader_->set_size_limit(model_.size() + spare);
        server_->set_handler([this, with_length](const Request& r) {
            Response response = serve(model_, r);
            // Without a length the downloader cannot refuse from the headers and has to count the
            // bytes as they arrive. With one, the same message is expected.
            response.without_length = !with_length;
            return response;
        });
        if (message.isEmpty()) {
            QVERIFY(run());
            return;
        }
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(failed[0][1].toString(), message);
        QVERIFY(!QFile::exists(target()));
        QVERIFY(!QFile::exists(part()));
        QVERIFY(!downloader_->is_running(MODEL));
    }

    // Whisper models come from one place, the detector and Parakeet from their own;
    // a mirror the user names holds them all side by side.
    void each_model_comes_from_where_it_is_published_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("published");
        QTest::newRow("a Whisper model") << ambrel::QUICK_MODEL_NAME
                                         << "https://host.example/models/" + ambrel::QUICK_MODEL_NAME;
        QTest::newRow("the voice detector") << ambrel::DETECTOR_MODEL_NAME << QString(ambrel::DETECTOR_MODEL_URL);
        QTest::newRow("the Parakeet model")
            << ambrel::PARAKEET_MODEL_NAME
            << "https://huggingface.co/ggml-org/parakeet-GGUF/resolve/main/" + ambrel::PARAKEET_MODEL_NAME;
        QTest::newRow("a file the catalogue lacks") << QStringLiteral("ggml-base.bin")
                                                    << QStringLiteral("https://host.example/models/ggml-base.bin");
    }
    void each_model_comes_from_where_it_is_published()
    {
        QFETCH(QString, name);
        QFETCH(QString, published);
        const QUrl base(QStringLiteral("https://host.example/models"));
        // With a source the user did not set, models published elsewhere ignore the base address.
        // The same base marked as the user's, checked next, is used for every name. Nothing is
        // fetched here.
        QCOMPARE(ModelDownloader(dir_->path(), {base, false}).url_for(name).toString(), published);
        QCOMPARE(ModelDownloader(dir_->path(), {base, true}).url_for(name).toString(),
                 "https://host.example/models/" + name);
    }

    // For a catalogue size of 100 the limit must lie above 120 and below 200. A negative size
    // means that the catalogue gives none.
    void size_limits()
    {
        // Room for the catalogue's models as the standard host has them, and for a
        // grown replacement, but not for a stream without end; 4 GB where the
        // catalogue has no size.
        for (const ambrel::SpeechModel& model : ambrel::SPEECH_MODELS) {
            const qint64 limit = ambrel::model_download_limit(model.name);
            if (model.size < 0)
                QCOMPARE(limit, qint64(4) << 30);
            else
                QVERIFY2(limit > model.size + model.size / 5 && limit < 2 * model.size, qPrintable(model.name));
        }
        QCOMPARE(ambrel::model_download_limit("ggml-base.bin"), qint64(4) << 30);
    }

    void probe_names_the_size_data()
    {
        QTest::addColumn<bool>("redirect");
        QTest::addColumn<qint64>("size");
        // Here the size has to come from the answer itself. In the next row the redirect names a
        // figure that differs from the real file's size, so the test can tell which of the two was
        // reported.
        QTest::newRow("direct") << false << qint64(synthetic_model().size());
        // The standard host names the size on its redirect.
        QTest::newRow("on the redirect") << true << qint64(123456789);
    }
    void probe_names_the_size()
    {
        QFETCH(bool, redirect);
        server_->set_handler([this, redirect](const Request& r) {
            if (redirect && r.path.startsWith("/models/")) {
                Response moved{302, "Found", {}, {}, -1, -1, false};
                moved.headers = {{"Location", "/cdn/blob"}, {"X-Linked-Size", "123456789"}};
                return moved;
            }
            return serve(model_, r);
        });
        QSignalSpy known(downloader_.get(), &ModelDownloader::size_known);
        downloader_->probe(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(known.size(), 1, 20000);
        QCOMPARE(known[0][0].toString(), MODEL);
        QTEST(known[0][1].toLongLong(), "size");
        // A probe must not fetch the body, so every request has to be a HEAD, including any that
        // follows a redirect.
        for (const Request& request : server_->requests())
            QCOMPARE(request.method, QByteArray("HEAD"));
    }

    // A probe has its own failure signal, separate from that of a download, but words the server's
    // answer in the same way.
    void probe_reports_a_missing_file()
    {
        server_->set_handler([](const Request&) { return Response{404, "Not Found", {}, {}, -1, -1, false}; });
        QSignalSpy failed(downloader_.get(), &ModelDownloader::probe_failed);
        downloader_->probe(MODEL);
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
        QCOMPARE(failed[0][1].toString(), QString("The server answered 404 Not Found."));
    }

    // Pure rules.
    void catalogue_names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("bare") << "tiny-q5_1" << "ggml-tiny-q5_1.bin";
        QTest::newRow("prefixed") << "ggml-small-q5_1" << "ggml-small-q5_1.bin";
        QTest::newRow("file name") << "ggml-large-v3-turbo-q5_0.bin" << "ggml-large-v3-turbo-q5_0.bin";
        QTest::newRow("not in the catalogue") << "base.en" << "";
        QTest::newRow("a path") << "../tiny-q5_1" << "";
    }
    void catalogue_names()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // A missing result becomes a null QString, which Qt treats as equal to the empty string in
        // the table.
        QCOMPARE(ambrel::catalogue_model_file(name).value_or(QString()), file);
    }

    // The user's setting matters only when the starting address is http; it permits neither a step
    // down from https nor another scheme. The http start without that setting is covered by
    // only_https_is_followed_unless_the_address_is_the_users().
    void redirects_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("user_set");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https to https") << "https://a/m" << "https://b/m" << false << true;
        QTest::newRow("https to http") << "https://a/m" << "http://b/m" << false << false;
        QTest::newRow("https to http, the user's mirror") << "https://a/m" << "http://b/m" << true << false;
        QTest::newRow("http to http, the user's mirror") << "http://a/m" << "http://b/m" << true << true;
        QTest::newRow("http to https, the user's mirror") << "http://a/m" << "https://b/m" << true << true;
        QTest::newRow("to another scheme") << "https://a/m" << "ftp://b/m" << true << false;
    }
    // A download that started over https never continues in cleartext.
    void redirects()
    {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(bool, user_set);
        QTEST(ambrel::redirect_allowed(QUrl(from), QUrl(to), user_set), "allowed");
    }

    // Length tells the cases apart: a SHA-256 checksum has 64 hex digits, a git object id here 40.
    // Quotes and the weak mark "W/" are stripped before the value is judged.
    void etag_checksums_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("is_sha256");
        const QByteArray hex = sha256_hex("x");
        QTest::newRow("quoted") << '"' + hex + '"' << true;
        QTest::newRow("bare") << hex << true;
        QTest::newRow("weak") << "W/\"" + hex + '"' << true;
        QTest::newRow("git object id") << QByteArray("\"4a6b1c6d2fbd4bc6b1ac0a6e5d0c7b1e0e1c2d3f\"") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }
    void etag_checksums()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, is_sha256);
        const auto sha = ambrel::sha256_from_etag(value);
        // Compared first, so that the value is read only when there is one. It holds the 32 raw
        // bytes of the hash, not the hex text of the header.
        QCOMPARE(sha.has_value(), is_sha256);
        if (sha)
            QCOMPARE(*sha, QCryptographicHash::hash("x", QCryptographicHash::Sha256));
    }

    void ggml_headers()
    {
        QVERIFY(ambrel::looks_like_ggml_model(ggml_header()));
        QVERIFY(ambrel::looks_like_ggml_model(ggml_header(0x67676d6c, 128)));
        // One byte short of the 48-byte header must be refused, not read past its end.
        QVERIFY(!ambrel::looks_like_ggml_model(ggml_header().left(47)));
        QVERIFY(!ambrel::looks_like_ggml_model(ggml_header(0x46554747)));
        QByteArray zero_layers = ggml_header();
        // Byte 20 lies after the first 4 bytes and four 32-bit fields, so this zeroes the fifth
        // field. The rest of the header stays valid, which leaves that zero as the sole reason for
        // refusal.
        qToLittleEndian<qint32>(0, reinterpret_cast<uchar*>(zero_layers.data()) + 4 + 4 * 4);
        QVERIFY(!ambrel::looks_like_ggml_model(zero_layers));
    }

private:
    // The server sends the first `bytes` of the model, then nothing more.
    void serve_then_stall(qint64 bytes)
    {
        server_->set_handler([this, bytes](const Request& r) {
            Response stalled = serve(model_, r);
            stalled.send_bytes = bytes;
            // Keeps the connection open and silent. With send_bytes alone the connection would
            // drop, as in a_dropped_connection_resumes_with_a_range_request(), and the downloader
            // would retry.
            stalled.stall = true;
            return stalled;
        });
    }

    // Needs dir_ and server_ to exist. The flag says whether the address counts as the user's own,
    // which lets redirects stay on plain http.
    std::unique_ptr<ModelDownloader> make_downloader(bool user_set)
    {
        return std::make_unique<ModelDownloader>(dir_->path(),
                                                 ambrel::ModelDownloadSource{QUrl(server_->base() + "/models"), user_set});
    }
    QString target() const { return dir_->filePath(MODEL); }
    // Lies next to the target, as "ggml-tiny-q5_1.bin.part". Tests write this file themselves to
    // imitate an interrupted run, so the suffix has to match the downloader's.
    QString part() const { return dir_->filePath(MODEL + ".part"); }

    // Downloads MODEL; true once it is in place, whole, with no part file left.
    bool run()
    {
        // The spies are attached before start(), because a model already in place is reported from
        // inside that call and the signal would otherwise be missed.
        QSignalSpy finished(downloader_.get(), &ModelDownloader::finished);
        QSignalSpy failed(downloader_.get(), &ModelDownloader::failed);
        downloader_->start(MODEL);
        // Waits for either outcome, so a failed download returns at once instead of using up the
        // 20 seconds. If neither signal comes, the result is false.
        if (!QTest::qWaitFor([&] { return !finished.isEmpty() || !failed.isEmpty(); }, 20000))
            return false;
        if (!failed.isEmpty()) {
            qWarning() << "failed:" << failed[0][1].toString();
            return false;
        }
        // Argument 1 of the signal is the path of the installed file. The bytes are compared in
        // full, which catches a wrongly joined resume even when the length is right.
        return finished[0][1].toString() == target() && ambrel::test::read_file(target()) == model_
            && !QFile::exists(part()) && !downloader_->is_running(MODEL);
    }

    // Members are destroyed in reverse order of declaration, so the downloader would go before the
    // server and the directory here too, as in cleanup().
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TestHttpServer> server_;
    std::unique_ptr<ModelDownloader> downloader_;
    QByteArray model_;
};

// Supplies a main() with a QCoreApplication, which gives the event loop that the network and the
// waits need without requiring a display. The .moc file included next is needed because the
// Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(ModelDownloaderTest)
#include "test_model_downloader.moc"
