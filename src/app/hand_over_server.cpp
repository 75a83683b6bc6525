#include "app/hand_over_server.h"

#include "app/hand_over_message.h"

#include "utils/system_error.h"

#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QSocketNotifier>
#include <QTimer>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace ambrel {
namespace {

Q_LOGGING_CATEGORY(lc_hand_over, "app.hand_over")

}  // namespace

Outcome<HandOverServer*> HandOverServer::listen(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (encoded.size() >= qsizetype(sizeof(address.sun_path)))
        return Failure::error(QStringLiteral("The socket path %1 is too long.").arg(path));
    std::memcpy(address.sun_path, encoded.constData(), encoded.size());

    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Failure::error(QStringLiteral("Could not listen on %1: %2.").arg(path, system_error()));
    // Left by an instance that ended without cleaning up.
    ::unlink(encoded.constData());
    const mode_t old_mask = ::umask(0077);
    const bool bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::umask(old_mask);
    if (!bound || ::listen(fd, BACKLOG) != 0) {
        const QString error = system_error();
        ::close(fd);
        return Failure::error(QStringLiteral("Could not listen on %1: %2.").arg(path, error));
    }
    return new HandOverServer(fd, path);
}

HandOverServer::HandOverServer(int fd, QString path) : fd_(fd), path_(std::move(path)) {}

HandOverServer::~HandOverServer()
{
    // Before the descriptor it watches is closed; the clients go with this object.
    delete notifier_;
    ::close(fd_);
    ::unlink(QFile::encodeName(path_).constData());
}

void HandOverServer::start()
{
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &HandOverServer::_accept_pending);
}

void HandOverServer::_accept_pending()
{
    for (;;) {
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (client >= 0) {
            _take_client(client);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the connection waits in the backlog
        // while idle clients time out and free theirs.
        // A plain format: a QDebug stream needs more than a process out of
        // descriptors can be sure to give it.
        const QString error = system_error();
        qCWarning(lc_hand_over, "Could not accept a later start: %s", qUtf8Printable(error));
        _retry_accepting_later();
        return;
    }
}

void HandOverServer::_retry_accepting_later()
{
    // The waiting connection would wake the notifier at once, again and again.
    notifier_->setEnabled(false);
    QTimer::singleShot(ACCEPT_RETRY_MS, this, [this] {
        notifier_->setEnabled(true);
        _accept_pending();
    });
}

void HandOverServer::_take_client(int fd)
{
    clients_.removeIf([](const QPointer<QLocalSocket>& client) { return client.isNull(); });
    // The oldest has waited longest: a later start that still talks is rarely it.
    while (clients_.size() >= MAX_CLIENTS)
        delete clients_.takeFirst().data();
    auto* client = new QLocalSocket(this);
    if (!client->setSocketDescriptor(fd)) {
        qCWarning(lc_hand_over).noquote() << "Could not take a later start's connection:" << client->errorString();
        ::close(fd);
        delete client;
        return;
    }
    clients_ << client;
    connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
    connect(client, &QLocalSocket::readyRead, this, [this, client] { _read(client); });
    QTimer::singleShot(IDLE_CLIENT_MS, client, [client] { client->abort(); client->deleteLater(); });
}

void HandOverServer::_read(QLocalSocket* client)
{
    // A message arrives in pieces: wait for the whole of it.
    if (client->bytesAvailable() < hand_over::HEADER_BYTES)
        return;
    char bytes[hand_over::HEADER_BYTES];
    client->peek(bytes, hand_over::HEADER_BYTES);
    const std::optional<hand_over::Header> header = hand_over::decode_header(bytes);
    if (!header) {
        client->abort();
        return;
    }
    if (client->bytesAvailable() < hand_over::HEADER_BYTES + qint64(header->body_length))
        return;
    client->skip(hand_over::HEADER_BYTES);
    const std::optional<QStringList> files = hand_over::decode(client->read(header->body_length));
    if (!files) {
        client->abort();
        return;
    }
    client->putChar(hand_over::ACCEPTED);
    client->flush();
    client->disconnectFromServer();
    // A toggle does not bring the window up: the dictation types into the window
    // that has the focus.
    if (header->toggle_dictation)
        emit dictation_toggled();
    else
        emit files_received(*files);
}

}  // namespace ambrel
