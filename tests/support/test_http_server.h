#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpServer>
#include <functional>

namespace ambrel::test {

// A small HTTP/1.1 server on the loopback address for download tests: each
// request is answered by the test's handler, one response per connection.
class TestHttpServer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray path;
        QHash<QByteArray, QByteArray> headers;  // names in lower case
    };
    struct Response {
        int status = 200;
        QByteArray reason = "OK";
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        // Content-Length announced; -1: the body's size.
        qint64 content_length = -1;
        // Bytes of the body sent before the connection is closed; -1: all.
        qint64 send_bytes = -1;
        // After sending, keep the connection open without a word (a stalled server).
        bool stall = false;
        // No Content-Length: the body ends when the connection closes.
        bool without_length = false;
    };
    using Handler = std::function<Response(const Request&)>;

    explicit TestHttpServer(QObject* parent = nullptr);

    // http://127.0.0.1:PORT
    QByteArray base() const;
    void set_handler(Handler handler) { handler_ = std::move(handler); }
    const QList<Request>& requests() const { return requests_; }

private:
    void _on_connection();

    QTcpServer server_;
    Handler handler_;
    QList<Request> requests_;
};

}  // namespace ambrel::test
