#include "TextStream.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>

namespace velorin {
namespace {
constexpr qsizetype kFlushAt = 256 * 1024;
}

struct TextStream::Private {
    QString path;
    QSaveFile file;
    QByteArray pending;
    QString failure;  // the first write error, reported by Close

    void Flush()
    {
        if (pending.isEmpty() || !failure.isEmpty())
            return;
        // A write cut short (the disk filled up) comes without a reason; writing the rest
        // makes the system give one ("No space left on device").
        qsizetype done = 0;
        while (done < pending.size()) {
            const qint64 wrote = file.write(pending.constData() + done, pending.size() - done);
            if (wrote <= 0) {
                failure = wrote < 0 ? file.errorString() : QStringLiteral("nothing more could be written");
                break;
            }
            done += wrote;
        }
        pending.clear();
    }
};

TextStream::TextStream() : d(std::make_unique<Private>()) {}
TextStream::~TextStream()
{
    // Without Close the old file stays as it was.
    if (d && d->file.isOpen())
        d->file.cancelWriting();
}
TextStream::TextStream(TextStream&&) noexcept = default;
TextStream& TextStream::operator=(TextStream&&) noexcept = default;

Result<TextStream> TextStream::OpenTextFile(const QString& path)
{
    const QString shown = QDir::toNativeSeparators(path);
    if (path.isEmpty())
        return Error{QStringLiteral("Cannot write the report: no file name was given")};
    if (QFileInfo(path).isDir())
        return Error{QStringLiteral("Cannot write the report \"%1\": it is a folder").arg(shown)};
    // The new file takes the old one's place, which must be a file: put in place of a device
    // or a pipe (as root, even /dev/null) it would break whatever uses them. A link is
    // followed to what it names.
    struct stat target;
    if (::stat(QFile::encodeName(path).constData(), &target) == 0 && !S_ISREG(target.st_mode))
        return Error{QStringLiteral("Cannot write the report \"%1\": it is not a regular file").arg(shown)};

    TextStream stream;
    stream.d->path = path;
    stream.d->file.setFileName(path);
    // Unbuffered: the stream gathers its own blocks, and a failed write then shows at once,
    // with its reason, rather than in the flush inside commit().
    if (!stream.d->file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return Error{QStringLiteral("Cannot write the report \"%1\": %2")
                         .arg(shown, stream.d->file.errorString())};
    stream.d->pending.reserve(kFlushAt + 4096);
    return stream;
}

void TextStream::WriteLine(const QString& text)
{
    d->pending += text.toUtf8();
    d->pending += "\r\n";
    if (d->pending.size() >= kFlushAt)
        d->Flush();
}

Result<void> TextStream::Close()
{
    const QString shown = QDir::toNativeSeparators(d->path);
    if (!d->file.isOpen())
        return Error{QStringLiteral("Cannot write the report \"%1\": it is closed").arg(shown)};
    d->Flush();
    if (!d->failure.isEmpty()) {
        d->file.cancelWriting();
        d->file.commit();
        return Error{QStringLiteral("Cannot write the report \"%1\": %2").arg(shown, d->failure)};
    }
    if (!d->file.commit())
        return Error{QStringLiteral("Cannot write the report \"%1\": %2")
                         .arg(shown, d->file.errorString())};
    return {};
}

}  // namespace velorin
