#pragma once
// The mount table (/proc/self/mounts format): where a device is mounted, if anywhere.

#include <QByteArrayView>
#include <QString>

#include <optional>
#include <vector>

namespace velorin {

class MountTable {
public:
    // Reads the table at `path`; an unreadable table is an empty one.
    explicit MountTable(const QString& path);

    // The mount point of `device` (compared as written and, failing that, with links resolved);
    // the first one listed when there are several.
    std::optional<QString> MountPointOf(const QString& device) const;

    // A field with the table's octal escapes ("\040" for a space) decoded.
    static QString Decode(QByteArrayView field);

private:
    struct Mount {
        QString source;
        QString target;
    };
    std::vector<Mount> mounts_;
};

}  // namespace velorin
