#pragma once
// One catalogue row: a folder or a file of a catalogued disc, in the column order of table CDDVD.

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <algorithm>

namespace velorin {

inline const QString kDirectoryType = QStringLiteral("Directory");
inline const QString kFileType = QStringLiteral("File");

struct CatalogEntry {
    QString Volume;       // the disc's label, possibly empty
    QString Name;         // the folder's or file's own name
    QString Type;         // "Directory" or "File"; anything but exactly "Directory" is a file
    QString Parent;       // catalogue path of the holding folder
    qint64 Children = 0;  // immediate sub-folders of a folder, 0 for a file
    qint64 Velicina = 0;  // bytes; for a folder, everything below it

    // Beyond the six columns: the entry's number in the catalogue (0 when not stored), the
    // name's bytes when they are not the UTF-8 of Name (invalid UTF-8, a "\" shown as "/"),
    // and for a folder that could not be read, why.
    qint64 Id = 0;
    QByteArray RawName;
    QString Problem;

    bool IsDirectory() const { return Type == kDirectoryType; }
    // The six columns: two rows are the same row of CDDVD whatever their numbers.
    bool operator==(const CatalogEntry& other) const
    {
        return Volume == other.Volume && Name == other.Name && Type == other.Type
               && Parent == other.Parent && Children == other.Children && Velicina == other.Velicina;
    }
};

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

}  // namespace velorin
