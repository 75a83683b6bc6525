#include "app/single_instance.h"

#include "app/hand_over_message.h"
#include "app/hand_over_server.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace ambrel {
namespace {

Q_LOGGING_CATEGORY(lc_instance, "app.single_instance")

const QString NO_ANSWER = QStringLiteral("Ambrel is already running but does not answer.");
// Once a message is written, the window's listener answers or hangs up as soon as it
// has read it; a machine under load can take longer than the wait for a connection,
// and giving up then would report a failure for files that do get imported.
constexpr int ANSWER_WAIT_MS = 30000;

enum class SocketFile { Missing, Ours, Foreign };

SocketFile inspect_socket(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return SocketFile::Missing;
    return S_ISSOCK(info.st_mode) && info.st_uid == ::getuid() ? SocketFile::Ours : SocketFile::Foreign;
}

}  // namespace

SingleInstance::SingleInstance(QString lock_path, QString socket_path, QObject* parent)
    : QObject(parent), lock_(std::move(lock_path)), socket_path_(std::move(socket_path))
{
    listener_thread_.setObjectName(QStringLiteral("hand-over listener"));
}

SingleInstance::~SingleInstance()
{
    // The server goes with its thread, before the lock is let go.
    stop_listening();
}

void SingleInstance::stop_listening()
{
    listener_thread_.quit();
    listener_thread_.wait();
}

QString SingleInstance::lock_path(const QString& data_dir)
{
    return QDir(data_dir).filePath(QStringLiteral("instance.lock"));
}

QString SingleInstance::socket_path(const QString& private_dir, const QString& data_dir)
{
    const QByteArray key =
        QCryptographicHash::hash(QDir::cleanPath(data_dir).toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(private_dir).filePath(QStringLiteral("ambrel-%1").arg(QString::fromLatin1(key)));
}

Outcome<SingleInstance::Claim> SingleInstance::claim(const QStringList& files, int timeout_ms)
{
    return _claim(hand_over::encode(files), timeout_ms);
}

Outcome<SingleInstance::Claim> SingleInstance::claim_for_dictation(int timeout_ms)
{
    return _claim({hand_over::encode_dictation_toggle()}, timeout_ms);
}

Outcome<SingleInstance::Claim> SingleInstance::_claim(const QList<QByteArray>& messages, int timeout_ms)
{
    const Outcome<InstanceLock::Taken> taken = lock_.take();
    if (!taken)
        return Failure::error(taken.error());
    if (*taken == InstanceLock::Taken::HeldByAnother)
        return _hand_over(messages, timeout_ms);
    _listen();
    return Claim::Running;
}

void SingleInstance::_listen()
{
    // Still the only window on this history; later starts will wait for an answer
    // and say so.
    const auto refuse_hand_over = [](const QString& why) {
        qCWarning(lc_instance).noquote() << "Later starts cannot hand their files over:" << why;
    };
    if (socket_path_.isEmpty())
        return refuse_hand_over(QStringLiteral("there is no private folder for the socket."));
    const Outcome<HandOverServer*> server = HandOverServer::listen(socket_path_);
    if (!server)
        return refuse_hand_over(server.error());
    (*server)->moveToThread(&listener_thread_);
    connect(&listener_thread_, &QThread::started, *server, &HandOverServer::start);
    connect(&listener_thread_, &QThread::finished, *server, &QObject::deleteLater);
    connect(*server, &HandOverServer::files_received, this, &SingleInstance::files_received);
    connect(*server, &HandOverServer::dictation_toggled, this, &SingleInstance::dictation_toggled);
    listener_thread_.start();
    if (const Outcome<bool> published = lock_.publish(socket_path_); !published)
        refuse_hand_over(published.error());
}

Outcome<SingleInstance::Claim> SingleInstance::_hand_over(const QList<QByteArray>& messages, int timeout_ms)
{
    bool handed_any = false;
    for (const QByteArray& message : messages) {
        const QDeadlineTimer deadline(timeout_ms);
        QLocalSocket socket;
        // The running instance may still be starting: it takes the lock before it
        // publishes its socket.
        for (;;) {
            if (const std::optional<QString> path = InstanceLock::published_socket(lock_.path())) {
                if (inspect_socket(*path) == SocketFile::Foreign)
                    return Failure::error(QStringLiteral("The socket %1 belongs to another user.").arg(*path));
                socket.connectToServer(*path);
                if (socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
                    break;
            }
            if (deadline.hasExpired())
                return Failure::error(NO_ANSWER);
            // The running window may have quit meanwhile: then this one runs, with
            // all its files (or its dictation), as long as it has handed none over.
            if (!handed_any) {
                const Outcome<InstanceLock::Taken> taken = lock_.take();
                if (!taken)
                    return Failure::error(taken.error());
                if (*taken == InstanceLock::Taken::Ours) {
                    _listen();
                    return Claim::Running;
                }
            }
            QThread::msleep(50);
        }
        socket.write(message);
        while (socket.bytesToWrite() > 0) {
            if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
                return Failure::error(NO_ANSWER);
        }
        const QDeadlineTimer answer_deadline(std::max<qint64>(ANSWER_WAIT_MS, deadline.remainingTime()));
        while (socket.bytesAvailable() < 1) {
            if (!socket.waitForReadyRead(static_cast<int>(answer_deadline.remainingTime())))
                return Failure::error(NO_ANSWER);
        }
        char answer = 0;
        if (!socket.getChar(&answer) || answer != hand_over::ACCEPTED)
            return Failure::error(NO_ANSWER);
        handed_any = true;
    }
    return Claim::HandedOver;
}

}  // namespace ambrel
