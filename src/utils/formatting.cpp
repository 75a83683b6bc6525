#include "utils/formatting.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

namespace ambrel {

QString format_duration(std::optional<double> ms)
{
    if (!ms || !(*ms > 0.0))
        return QStringLiteral("0:00");
    // nearbyint follows the default rounding mode: ties go to the even second.
    const double seconds = std::nearbyint(*ms / 1000.0);
    if (!std::isfinite(seconds))
        return QStringLiteral("0:00");
    // Values come from user-editable files; beyond 2^53 s (exact in a double and in
    // a long long) the text stays at that bound instead of overflowing the cast.
    constexpr double kMaxSeconds = 9007199254740992.0;
    const auto total = static_cast<long long>(std::min(seconds, kMaxSeconds));
    return QStringLiteral("%1:%2").arg(total / 60).arg(total % 60, 2, 10, QLatin1Char('0'));
}

QString format_timestamp(double seconds_since_epoch)
{
    if (!std::isfinite(seconds_since_epoch))
        return {};
    const double whole = std::floor(seconds_since_epoch);
    // time_t's maximum rounds up to 2^63 as a double, itself out of range: compare with >=.
    if (whole < static_cast<double>(std::numeric_limits<std::time_t>::min())
        || whole >= static_cast<double>(std::numeric_limits<std::time_t>::max()))
        return {};
    const auto t = static_cast<std::time_t>(whole);
    std::tm local{};
    if (!localtime_r(&t, &local))
        return {};
    // Four-digit years only, as a calendar date can be shown.
    const long long year = static_cast<long long>(local.tm_year) + 1900;
    if (year < 1 || year > 9999)
        return {};
    char buffer[32];
    if (std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local) == 0)
        return {};
    return QString::fromLatin1(buffer);
}

QString format_megabytes(qint64 bytes)
{
    return QString::number(static_cast<double>(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

QString format_download_progress(qint64 received, qint64 total)
{
    if (total <= 0)
        return format_megabytes(received);
    const qint64 percent = received >= total ? 100 : std::min<qint64>(99, received * 100 / total);
    return QStringLiteral("%1% (%2 of %3)")
        .arg(percent)
        .arg(QString::number(static_cast<double>(received) / (1024.0 * 1024.0), 'f', 1), format_megabytes(total));
}

int fraction_to_percent(double fraction)
{
    if (std::isnan(fraction))
        return 0;
    return int(std::clamp(fraction, 0.0, 1.0) * 100.0);
}

QString wrappable(const QString& text, int longest)
{
    constexpr QChar kBreak(0x200B);
    QString out;
    out.reserve(text.size() + text.size() / std::max(longest, 1));
    // Counted in characters as a reader sees them, so that no break parts a letter
    // from its marks or a surrogate pair.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int run = 0;
    for (qsizetype start = 0, end = graphemes.toNextBoundary(); end != -1;
         start = end, end = graphemes.toNextBoundary()) {
        const QStringView character = QStringView(text).mid(start, end - start);
        if (character.front().isSpace() || character.front() == kBreak) {
            run = 0;
        } else if (run++ == longest) {
            out += kBreak;
            run = 1;
        }
        out += character;
    }
    return out;
}

}  // namespace ambrel
