#include "catalog/CatalogPaths.h"

namespace velorin {

QString CatalogParentPath(const QString& label, const QString& folderPath)
{
    // The first three characters are the drive prefix ("D:\"); a path that short is the root.
    if (folderPath.size() < 4)
        return label;
    return label + QLatin1Char('\\') + folderPath.mid(3);
}

QString VolumeOfPath(const QString& path)
{
    const qsizetype cut = path.indexOf(QLatin1Char('\\'));
    return cut < 0 ? path : path.left(cut);
}

QString RelativeParentPath(const QString& label, const QString& parent)
{
    // Only the lengths decide. A parent shorter than its label never comes from a scan;
    // treating it as the root keeps the report readable instead of cutting at a negative count.
    if (parent.size() <= label.size())
        return QStringLiteral("\\");
    return parent.right(parent.size() - label.size());
}

}  // namespace velorin
