#include "app/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QThread>
#include <QtEndian>
#include <unistd.h>

namespace ambrel {
namespace {

Q_LOGGING_CATEGORY(lc_instance, "app.single_instance")

// A message is a 4-byte big-endian length, then the files in UTF-8, each ended by
// a NUL (which no path holds). The running instance answers with one byte.
constexpr char ACCEPTED = '\x01';
constexpr qsizetype HEADER_BYTES = 4;
// Far above any list of paths a file manager passes; a stray writer is cut off.
constexpr quint32 MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

QByteArray encode(const QStringList& files)
{
    QByteArray body;
    for (const QString& file : files)
        body += file.toUtf8() + '\0';
    QByteArray message(HEADER_BYTES, Qt::Uninitialized);
    qToBigEndian(static_cast<quint32>(body.size()), message.data());
    return message + body;
}

QStringList decode(const QByteArray& body)
{
    QStringList files;
    for (const QByteArray& file : body.split('\0'))
        files << QString::fromUtf8(file);
    // The last NUL ends the last file; nothing follows it.
    files.removeLast();
    return files;
}

}  // namespace

SingleInstance::SingleInstance(QString path, QObject* parent)
    : QObject(parent), path_(std::move(path)), lock_(path_ + QStringLiteral(".lock"))
{
    // The running instance holds the lock for hours; only a dead owner makes it stale.
    lock_.setStaleLockTime(0);
    server_.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::_on_new_connection);
}

SingleInstance::~SingleInstance()
{
    server_.close();
}

QString SingleInstance::default_path(const QString& data_dir)
{
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(data_dir).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("ambrel-%1-%2").arg(::getuid()).arg(QString::fromLatin1(key)));
}

Outcome<SingleInstance::Claim> SingleInstance::claim(const QStringList& files, int timeout_ms)
{
    if (!lock_.tryLock(0)) {
        if (lock_.error() != QLockFile::LockFailedError)
            return Failure::error(QStringLiteral("Could not create the lock file %1.").arg(lock_.fileName()));
        return _hand_over(files, timeout_ms);
    }
    // A socket left by an instance that crashed would refuse the listen.
    QLocalServer::removeServer(path_);
    if (!server_.listen(path_)) {
        // Still the only instance; later starts will wait for an answer and say so.
        qCWarning(lc_instance).noquote() << "Could not listen on" << path_ << ":" << server_.errorString();
    }
    return Claim::Running;
}

Outcome<SingleInstance::Claim> SingleInstance::_hand_over(const QStringList& files, int timeout_ms)
{
    const QByteArray message = encode(files);
    const QDeadlineTimer deadline(timeout_ms);
    QLocalSocket socket;
    // The running instance may still be starting: it takes the lock before it listens.
    for (;;) {
        socket.connectToServer(path_);
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
            break;
        if (deadline.hasExpired())
            return Failure::error(QStringLiteral("Ambrel is already running but does not answer."));
        QThread::msleep(50);
    }
    socket.write(message);
    while (socket.bytesToWrite() > 0) {
        if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
            return Failure::error(QStringLiteral("Ambrel is already running but does not answer."));
    }
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return Failure::error(QStringLiteral("Ambrel is already running but does not answer."));
    }
    char answer = 0;
    if (!socket.getChar(&answer) || answer != ACCEPTED)
        return Failure::error(QStringLiteral("Ambrel is already running but does not answer."));
    return Claim::HandedOver;
}

void SingleInstance::_on_new_connection()
{
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            // A message arrives in pieces: wait for the whole of it.
            if (socket->bytesAvailable() < HEADER_BYTES)
                return;
            char header[HEADER_BYTES];
            socket->peek(header, HEADER_BYTES);
            const quint32 length = qFromBigEndian<quint32>(header);
            if (length > MAX_MESSAGE_BYTES) {
                socket->abort();
                return;
            }
            if (socket->bytesAvailable() < HEADER_BYTES + qint64(length))
                return;
            socket->skip(HEADER_BYTES);
            const QByteArray body = socket->read(length);
            if (!body.isEmpty() && !body.endsWith('\0')) {
                socket->abort();
                return;
            }
            socket->putChar(ACCEPTED);
            socket->flush();
            socket->disconnectFromServer();
            emit files_received(decode(body));
        });
    }
}

}  // namespace ambrel
