#pragma once
// Names, sizes and counts as text outputs show them: the report, velorin-cli and the windows.

#include <QLocale>
#include <QString>
#include <QtGlobal>

#include <algorithm>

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

}  // namespace velorin
