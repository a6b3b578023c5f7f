#pragma once
// Names, sizes and counts as text outputs show them: the report, velorin-cli and the windows.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace velorin {

// Whether `c` would act on a terminal or on the text around it rather than show as itself:
// C0 and C1 controls and DEL (a CR LF that would forge a report record, a CSI or OSC escape
// meant for a terminal), the bidirectional embeddings, overrides and isolates (U+202E makes
// "gnp.exe" read as ".png") and the line and paragraph separators.
inline bool IsActingCharacter(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

// A name as a line of text output shows it: every acting character becomes U+FFFD. Names
// without any, nearly all of them, come back as they are, without a copy.
inline QString PrintableText(const QString& text)
{
    const auto acting = [](QChar c) { return IsActingCharacter(c.unicode()); };
    if (std::none_of(text.begin(), text.end(), acting))
        return text;
    QString shown = text;
    std::replace_if(shown.begin(), shown.end(), acting, QChar(QChar::ReplacementCharacter));
    return shown;
}

// Sizes and counts as plain decimal digits: no grouping, exponent or decimal part.
inline QString DecimalText(qint64 value) { return QString::number(value); }

// A size as people read it ("4.7 GB", in powers of 1000 as discs are sold), the same in every
// window and in velorin-cli whatever the user's locale.
inline QString ReadableSize(qint64 bytes)
{
    return QLocale::c().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// An entry's date as the windows and velorin-cli show it: local time, to the minute
// ("2009-05-01 14:00", always this wide), empty when the date is unknown, never 1970.
inline constexpr int kDateTextWidth = 16;
inline QString DateText(std::optional<qint64> secondsUtc)
{
    if (!secondsUtc)
        return QString();
    return QDateTime::fromSecsSinceEpoch(*secondsUtc).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// The same for a program to read: ISO 8601 in local time with its offset from UTC, to the
// second ("2009-05-01T14:00:00+02:00"); empty when unknown. The offset is written as digits
// even at UTC, so that every date has one shape.
inline QString IsoDateText(std::optional<qint64> secondsUtc)
{
    if (!secondsUtc)
        return QString();
    const QDateTime local = QDateTime::fromSecsSinceEpoch(*secondsUtc);
    const int offset = local.offsetFromUtc();
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"))
           + QStringLiteral("%1%2:%3")
                 .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                 .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                 .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

}  // namespace velorin
