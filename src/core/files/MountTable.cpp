/*
 * Reads a mount table once into pairs of source and target, decoding each field's octal escapes,
 * and answers lookups from that snapshot: a device is matched first by its path as written, then
 * by its canonical path against each listed source that is an absolute path.
 */
#include "files/MountTable.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace velorin {

MountTable::MountTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // /proc files report a size of 0: read until the end rather than by size.
    const QByteArray text = file.readAll();
    // Fields are separated by single spaces; spaces inside them are escaped.
    for (const QByteArray& line : text.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 2 || fields.at(0).isEmpty() || fields.at(1).isEmpty())
            continue;
        mounts_.push_back(Mount{Decode(fields.at(0)), Decode(fields.at(1))});
    }
}

QString MountTable::Decode(QByteArrayView field)
{
    QByteArray bytes;
    bytes.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        const char c = field.at(i);
        // An escape needs three characters after the backslash ("\040" decodes to 32, a space); a
        // backslash nearer the end is copied as it is.
        if (c == '\\' && i + 3 < field.size()) {
            const QByteArrayView digits = field.sliced(i + 1, 3);
            bool octal = true;
            int value = 0;
            for (char d : digits) {
                octal = octal && d >= '0' && d <= '7';
                value = value * 8 + (d - '0');
            }
            // A non-octal digit or a value over 255 ("\777" is 511) keeps the backslash literal,
            // and the digits are copied on later passes.
            if (octal && value < 256) {
                bytes += char(value);
                i += 3;
                continue;
            }
        }
        bytes += c;
    }
    return QFile::decodeName(bytes);
}

std::optional<QString> MountTable::MountPointOf(const QString& device) const
{
    for (const Mount& mount : mounts_) {
        if (mount.source == device)
            return mount.target;
    }
    // Mounted by another name for the same node (/dev/cdrom, /dev/disk/by-label/...).
    const QString canonical = QFileInfo(device).canonicalFilePath();
    if (canonical.isEmpty())
        return std::nullopt;
    // Only absolute sources can be resolved; sources such as "proc" or "tmpfs" are skipped.
    for (const Mount& mount : mounts_) {
        if (mount.source.startsWith(QLatin1Char('/'))
            && QFileInfo(mount.source).canonicalFilePath() == canonical)
            return mount.target;
    }
    return std::nullopt;
}

}  // namespace velorin
