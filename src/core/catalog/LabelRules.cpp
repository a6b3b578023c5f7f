/*
 * Checks a label a user typed: emptiness is refused first, then a backslash; a null string means
 * the label is accepted.
 */
#include "catalog/LabelRules.h"

namespace velorin {

QString TypedLabelRefusal(const QString& label)
{
    if (label.isEmpty())
        return QStringLiteral("A label cannot be empty.");
    if (label.contains(QLatin1Char('\\')))
        return QStringLiteral("A label cannot contain \"\\\": it separates the folders of a disc in the catalogue.");
    return QString();
}

}  // namespace velorin
