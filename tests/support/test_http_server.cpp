/*
 * Answers HTTP requests from the Qt event loop, which must therefore run while a client waits.
 * Each socket has its own buffer that collects bytes until the blank line ending the headers; the
 * request is then recorded, handed to the handler and answered.
 */
#include "support/test_http_server.h"

#include <QTcpSocket>

namespace ambrel::test {

TestHttpServer::TestHttpServer(QObject* parent) : QObject(parent)
{
    // Port 0 lets the system choose a free port, which base() reads back.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &TestHttpServer::_on_connection);
}

QByteArray TestHttpServer::base() const
{
    return "http://127.0.0.1:" + QByteArray::number(server_.serverPort());
}

void TestHttpServer::_on_connection()
{
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Headers may arrive over several reads, so the buffer is shared with the lambda and lives
        // as long as its connection.
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            buffer->clear();
            Request request;
            // Splitting at "\n" leaves a "\r" on the line, which trimmed() removes. value() yields
            // an empty array for a missing part.
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            requests_ << request;
            const Response response = handler_ ? handler_(request) : Response{404, "Not Found", {}, {}, -1, -1, false};

            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + response.reason + "\r\n";
            for (const auto& [name, value] : response.headers)
                head += name + ": " + value + "\r\n";
            const qint64 length = response.content_length >= 0 ? response.content_length : response.body.size();
            if (!response.without_length)
                head += "Content-Length: " + QByteArray::number(length) + "\r\n";
            head += "Connection: close\r\n\r\n";
            socket->write(head);
            if (request.method != "HEAD") {
                // The announced length is independent of this count: a 100-byte body with
                // send_bytes 40 promises 100 and delivers 40, like a broken download.
                const qint64 count = response.send_bytes >= 0 ? response.send_bytes : response.body.size();
                socket->write(response.body.left(count));
            }
            socket->flush();
            // Qt sends data still waiting before it closes. A stalled socket stays open until the
            // client leaves.
            if (!response.stall)
                socket->disconnectFromHost();
        });
    }
}

}  // namespace ambrel::test
