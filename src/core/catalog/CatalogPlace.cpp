#include "catalog/CatalogPlace.h"

#include "catalog/CatalogStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace velorin {

QString CatalogueDataFolder()
{
    // Named here rather than taken from the application's name, so that the desktop program
    // and the command-line tool find the same file.
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Velorin"));
}

QString DefaultCataloguePath()
{
    // A portable copy only when it is a plain file of our own: a catalogue planted beside a
    // shared program (or a link to someone else's file) must not become ours to write into.
    const QString beside = QDir(QCoreApplication::applicationDirPath()).filePath(CatalogStore::kFileName);
    struct stat own {};
    if (lstat(QFile::encodeName(beside).constData(), &own) == 0 && S_ISREG(own.st_mode)
        && own.st_uid == geteuid())
        return beside;
    return QDir(CatalogueDataFolder()).filePath(CatalogStore::kFileName);
}

}  // namespace velorin
