#include "TextStream.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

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
        if (file.write(pending) != pending.size())
            failure = file.errorString();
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

    TextStream stream;
    stream.d->path = path;
    stream.d->file.setFileName(path);
    if (!stream.d->file.open(QIODevice::WriteOnly))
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
