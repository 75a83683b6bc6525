#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <optional>

class QNetworkReply;

// What a download reads from an HTTP answer, with nothing of the download itself.
namespace ambrel {

// 301, 302, 303, 307 and 308.
bool is_redirect(int status);
// The HTTP status code; 0 when there is none (the connection failed).
int status_of(QNetworkReply* reply);
// "The server answered 404 Not Found."
QString status_text(QNetworkReply* reply);
// A header's value as a number of 0 or more; absent when missing or not a number.
std::optional<qint64> header_number(QNetworkReply* reply, const QByteArray& name);

struct ContentRange {
    qint64 start = 0;
    qint64 total = -1;  // -1 when the server does not say ("*")
};
// The Content-Range header, "bytes START-END/TOTAL"; absent when missing or malformed.
std::optional<ContentRange> content_range(QNetworkReply* reply);

// The SHA-256 a server names in an ETag-like header ("<64 hex digits>", quoted or
// weak or not), as raw bytes; absent when the value is no SHA-256.
std::optional<QByteArray> sha256_from_etag(const QByteArray& value);

// Whether a redirect from a `from` address to a `to` address may be followed: https
// only, and plain http only from plain http on a location the user set, so that a
// download that started over https never continues in cleartext.
bool redirect_allowed(const QUrl& from, const QUrl& to, bool user_set);

}  // namespace ambrel
