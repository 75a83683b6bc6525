/*
 * Small stateless helpers that read the status and raw headers of a QNetworkReply and decide which
 * redirects may be followed. The header parsers return an empty optional when a value does not
 * have the expected form, which leaves the fallback to the caller.
 */
#include "services/http_reply.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

namespace ambrel {

bool is_redirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int status_of(QNetworkReply* reply)
{
    // An unset attribute is an invalid QVariant, whose toInt() yields 0.
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

QString status_text(QNetworkReply* reply)
{
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // The blank comes with the reason, so an answer without a phrase reads "answered 404." with no
    // gap.
    return QStringLiteral("The server answered %1%2.")
        .arg(status_of(reply))
        .arg(reason.isEmpty() ? QString() : QLatin1Char(' ') + reason);
}

std::optional<qint64> header_number(QNetworkReply* reply, const QByteArray& name)
{
    if (!reply->hasRawHeader(name))
        return std::nullopt;
    bool ok = false;
    const qint64 value = reply->rawHeader(name).trimmed().toLongLong(&ok);
    // "-5" parses but is refused, so a caller can use -1 for "unknown".
    return ok && value >= 0 ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<ContentRange> content_range(QNetworkReply* reply)
{
    // "*" for a total the server does not know.
    static const QRegularExpression pattern(QStringLiteral("^bytes\\s+(\\d+)-(\\d+)/(\\d+|\\*)$"));
    const auto match = pattern.match(QString::fromLatin1(reply->rawHeader("Content-Range").trimmed()));
    if (!match.hasMatch())
        return std::nullopt;
    ContentRange range;
    range.start = match.captured(1).toLongLong();
    // "bytes 100-199/200" gives start 100 and total 200; the end offset is matched but not kept.
    range.total = match.captured(3) == QLatin1String("*") ? -1 : match.captured(3).toLongLong();
    return range;
}

std::optional<QByteArray> sha256_from_etag(const QByteArray& value)
{
    QByteArray tag = value.trimmed();
    // The weak mark stands outside the quotes, so it has to go before they are looked for.
    if (tag.startsWith("W/"))
        tag = tag.mid(2);
    if (tag.size() >= 2 && tag.startsWith('"') && tag.endsWith('"'))
        tag = tag.mid(1, tag.size() - 2);
    static const QRegularExpression hex(QStringLiteral("^[0-9a-fA-F]{64}$"));
    if (!hex.match(QString::fromLatin1(tag)).hasMatch())
        return std::nullopt;
    // fromHex() skips characters that are not hex digits instead of failing, hence the pattern
    // check first.
    return QByteArray::fromHex(tag);
}

bool redirect_allowed(const QUrl& from, const QUrl& to, bool user_set)
{
    const QString scheme = to.scheme().toLower();
    if (scheme == QLatin1String("https"))
        return true;
    return user_set && scheme == QLatin1String("http") && from.scheme().toLower() == QLatin1String("http");
}

}  // namespace ambrel
