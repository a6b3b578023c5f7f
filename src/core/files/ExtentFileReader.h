#pragma once
// A file of an image: its bytes as pieces in order, each a run of the medium's bytes, a run
// of zeros (space a writer allocated but did not record), or bytes held in the file's own
// record. The medium is read through a function of its source, which must outlive the reader.

#include "files/FileReader.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <vector>

namespace velorin {

class ExtentFileReader : public FileReader {
public:
    struct Piece {
        quint64 length = 0;
        std::optional<quint64> at;  // byte offset on the medium; nothing for zeros
    };
    // `length` bytes of the medium from byte `offset` into `out`; false when they cannot be read.
    using ReadMedium = std::function<bool(quint64 offset, char* out, quint64 length)>;

    ExtentFileReader(std::vector<Piece> pieces, ReadMedium read);
    // A file whose bytes are all in its record.
    explicit ExtentFileReader(QByteArray held);

    quint64 Size() const override { return size_; }
    Result<qint64> Read(quint64 offset, char* out, qint64 length) override;

private:
    std::vector<Piece> pieces_;
    std::vector<quint64> starts_;  // where each piece begins in the file
    ReadMedium read_;
    QByteArray held_;
    bool isHeld_ = false;
    quint64 size_ = 0;
};

}  // namespace velorin
