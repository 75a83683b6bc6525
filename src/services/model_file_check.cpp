#include "services/model_file_check.h"

#include <QCryptographicHash>
#include <QFile>
#include <QtEndian>
#include <cerrno>
#include <cstdio>

namespace ambrel {

bool looks_like_ggml_model(const QByteArray& head)
{
    if (head.size() < 48)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(head.constData());
    auto field = [bytes](int index) { return qFromLittleEndian<qint32>(bytes + 4 + 4 * index); };
    if (qFromLittleEndian<quint32>(bytes) != 0x67676d6cu)
        return false;
    const qint32 n_vocab = field(0);
    const qint32 n_mels = field(9);
    const qint32 ftype = field(10);
    auto within = [](qint32 value, qint32 low, qint32 high) { return value >= low && value <= high; };
    if (!within(n_vocab, 1000, 1000000) || (n_mels != 80 && n_mels != 128) || !within(ftype, 0, 63999)
        || ftype % 1000 >= 64)
        return false;
    // Audio and text: context and state sizes, heads and layers.
    for (int index : {1, 2, 5, 6}) {
        if (!within(field(index), 1, 1 << 16))
            return false;
    }
    for (int index : {3, 4, 7, 8}) {
        if (!within(field(index), 1, 256))
            return false;
    }
    return true;
}

ModelFileCheck::ModelFileCheck(QString name, qint64 expected_size, std::optional<QByteArray> sha256)
    : name_(std::move(name)), expected_size_(expected_size), sha256_(std::move(sha256))
{
}

std::optional<QString> ModelFileCheck::check(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
    if (expected_size_ >= 0 && file.size() != expected_size_) {
        return QStringLiteral("The download of %1 is %2 bytes instead of the %3 announced.")
            .arg(name_)
            .arg(file.size())
            .arg(expected_size_);
    }
    if (!looks_like_ggml_model(file.peek(48)))
        return QStringLiteral("The download of %1 is not a ggml model file.").arg(name_);
    if (sha256_) {
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!hash.addData(&file))
            return QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        if (hash.result() != *sha256_)
            return QStringLiteral("The download of %1 does not match its SHA-256 checksum.").arg(name_);
    }
    return std::nullopt;
}

std::optional<QString> ModelFileCheck::move_into_place(const QString& path, const QString& target)
{
    // rename() replaces atomically; QFile::rename() would not replace at all.
    if (std::rename(QFile::encodeName(path).constData(), QFile::encodeName(target).constData()) != 0)
        return QStringLiteral("Could not move %1 into place: %2").arg(path, qt_error_string(errno));
    return std::nullopt;
}

}  // namespace ambrel
