#include "TypedPath.h"

#include <QList>

namespace velorin {

bool SeparatesAtSlash(const QByteArray& typed)
{
    return !typed.contains('\\');
}

QByteArray CataloguePathOf(const QByteArray& typed)
{
    if (!SeparatesAtSlash(typed)) {
        QByteArray path = typed;
        while (path.endsWith('\\'))
            path.chop(1);
        return path;
    }
    const QList<QByteArray> parts = typed.split('/');
    // The first part is the label, empty for a disc without one ("/Music").
    QByteArray path = parts.first();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        if (!parts[i].isEmpty())
            path += '\\' + parts[i];
    }
    return path;
}

}  // namespace velorin
