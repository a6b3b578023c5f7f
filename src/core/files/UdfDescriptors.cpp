/*
 * Implements the shared UDF helpers: a table-driven CRC, a descriptor check that joins the tag
 * checksum to that CRC, decoding of compressed Unicode and dstrings, and timestamp decoding into
 * ISO text or an instant. GoodDescriptor relies on Crc, and DString relies on Cs0. Timestamp and
 * TimestampInstant read the zone field the same way. The only state shared between calls is the
 * constant table built at compile time.
 */
#include "files/UdfDescriptors.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstring>

namespace velorin::udf {
namespace {

// Each entry is the register after the byte, placed in the high half, is shifted through
// polynomial 0x1021 eight times. For byte 1, 0x0100 reaches 0x8000 after seven shifts, and the
// eighth gives 0x1021.
constexpr std::array<quint16, 256> CrcTable()
{
    std::array<quint16, 256> table{};
    for (int byte = 0; byte < 256; ++byte) {
        quint16 crc = quint16(byte << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
        table[size_t(byte)] = crc;
    }
    return table;
}

constexpr std::array<quint16, 256> kCrcTable = CrcTable();

}  // namespace

// Folds in one byte per step, indexing the table by the register's high byte XOR the data byte. A
// length of 0 gives 0.
quint16 Crc(const unsigned char* p, qsizetype length)
{
    quint16 crc = 0;
    for (qsizetype i = 0; i < length; ++i)
        crc = quint16((crc << 8) ^ kCrcTable[size_t(((crc >> 8) ^ p[i]) & 0xff)]);
    return crc;
}

bool GoodDescriptor(const unsigned char* p, qsizetype available, quint16 id)
{
    // Fewer than 16 bytes cannot hold a tag, so this test comes before byte 4 or the length at 10
    // is read.
    if (available < 16 || Le16(p) != id)
        return false;
    quint8 sum = 0;
    for (int i = 0; i < 16; ++i) {
        if (i != 4)
            sum = quint8(sum + p[i]);
    }
    if (sum != p[4])
        return false;
    const quint16 crcLength = Le16(p + 10);
    // Here available is at least 16, so the subtraction cannot go negative. The CRC never reads
    // past the bytes read; with 2048 available, crcLength may be up to 2032.
    return crcLength <= available - 16 && Crc(p + 16, crcLength) == Le16(p + 8);
}

QString Cs0(const unsigned char* p, int length)
{
    if (length < 1)
        return QString();
    const int id = p[0];
    // Ids 254 and 255 are UDF 2.50's forms of 8 and 16 for file identifiers.
    if (id == 8 || id == 254)
        return QString::fromLatin1(reinterpret_cast<const char*>(p + 1), length - 1);
    if (id == 16 || id == 255) {
        QString text;
        text.reserve((length - 1) / 2);
        // An odd trailing byte is dropped: a length of 6 gives two characters from bytes 1 to 4,
        // and byte 5 is ignored.
        for (int i = 1; i + 1 < length; i += 2)
            text.append(QChar(char16_t((p[i] << 8) | p[i + 1])));
        return text;
    }
    // Any other compression id decodes to an empty string.
    return QString();
}

QString DString(const unsigned char* p, int size)
{
    // Capped at size - 1 so the length byte is never decoded as text: a 32-byte field whose last
    // byte is 200 uses 31.
    const int used = std::min<int>(p[size - 1], size - 1);
    QString text = Cs0(p, used);
    while (!text.isEmpty() && (text.back() == QLatin1Char(' ') || text.back().isNull()))
        text.chop(1);
    return text;
}

QString Timestamp(const unsigned char* p)
{
    const quint16 typeAndZone = Le16(p);
    // The year is a signed 16-bit field; zero or negative years are treated as no date.
    const int year = static_cast<qint16>(Le16(p + 2));
    const QDate date(year, p[4], p[5]);
    const QTime time(p[6], p[7], p[8]);
    if (year <= 0 || !date.isValid() || !time.isValid())
        return QString();
    QString text = QStringLiteral("%1T%2")
                       .arg(date.toString(QStringLiteral("yyyy-MM-dd")), time.toString(QStringLiteral("HH:mm:ss")));
    // A 12-bit signed offset in minutes; -2047 says there is none.
    int offset = typeAndZone & 0x0FFF;
    // Sign-extends the 12 bits. For example, 0xFC4 becomes -60 and prints as -01:00.
    if (offset & 0x0800)
        offset -= 0x1000;
    // Only a type of 1, local time with an offset, gets a suffix; out-of-range offsets are left
    // off.
    if ((typeAndZone >> 12) == 1 && offset != -2047 && offset >= -1440 && offset <= 1440) {
        const int absolute = offset < 0 ? -offset : offset;
        text += QStringLiteral("%1%2:%3")
                    .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                    .arg(absolute / 60, 2, 10, QLatin1Char('0'))
                    .arg(absolute % 60, 2, 10, QLatin1Char('0'));
    }
    return text;
}

Instant TimestampInstant(const unsigned char* p)
{
    const quint16 typeAndZone = Le16(p);
    const int year = static_cast<qint16>(Le16(p + 2));
    if (year <= 0)
        return std::nullopt;
    int offset = typeAndZone & 0x0FFF;
    if (offset & 0x0800)
        offset -= 0x1000;
    // Every case without a usable offset falls back to 0, so the instant is read as UTC.
    if ((typeAndZone >> 12) != 1 || offset == -2047 || offset < -1440 || offset > 1440)
        offset = 0;
    return InstantOf(year, p[4], p[5], p[6], p[7], p[8], offset);
}

bool IsEntity(const unsigned char* p, const char* name)
{
    const size_t length = std::strlen(name);
    // A name shorter than 23 bytes must be followed by a NUL in the field: for a 5-byte name, p[6]
    // must be 0. Names longer than 23 never match.
    return length <= 23 && std::memcmp(p + 1, name, length) == 0 && (length == 23 || p[1 + length] == 0);
}

}  // namespace velorin::udf
