#include "files/ContentChecksum.h"

// The state is kept inside this object rather than allocated by the library per file.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>
#if defined(__x86_64__)
#include <xxh_x86dispatch.h>
#endif

#include <algorithm>
#include <vector>

namespace velorin {
namespace {

// Large enough that a read costs little beside the hashing, small enough that the bytes copied
// in are still in the processor's cache when they are hashed (bench/checksums).
constexpr qint64 kPiece = 64 * 1024;

// On x86-64 the library picks the widest vector unit the processor has (AVX2, AVX-512) at run
// time, as xxhsum does; the plain entry point is built for SSE2 alone, a fifth slower.
XXH_errorcode Update(XXH3_state_t* state, const char* bytes, size_t length)
{
#if defined(__x86_64__)
    return XXH3_128bits_update_dispatch(state, bytes, length);
#else
    return XXH3_128bits_update(state, bytes, length);
#endif
}

}  // namespace

struct ContentChecksum::State {
    XXH3_state_t hash;
    std::vector<char> buffer = std::vector<char>(kPiece);
};

ContentChecksum::ContentChecksum() : state_(std::make_unique<State>()) {}

ContentChecksum::~ContentChecksum() = default;

Result<QByteArray> ContentChecksum::Of(FileReader& reader, const Progress& progress)
{
    failedAt_ = 0;
    stopped_ = false;
    XXH3_128bits_reset(&state_->hash);
    char* buffer = state_->buffer.data();
    for (quint64 at = 0;;) {
        Result<qint64> got = reader.Read(at, buffer, kPiece);
        if (!got)
            got = ReadAgain(reader, at, kPiece);
        if (!got) {
            return Error{QStringLiteral("cannot be read at byte %1: %2").arg(failedAt_).arg(got.error()),
                         ErrorKind::kFailed, got.error()};
        }
        if (*got == 0)
            break;
        Update(&state_->hash, buffer, size_t(*got));
        at += quint64(*got);
        if (progress && progress(*got)) {
            stopped_ = true;
            return Error{QStringLiteral("stopped")};
        }
    }
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state_->hash));
    return QByteArray(reinterpret_cast<const char*>(canonical.digest), kSize);
}

Result<qint64> ContentChecksum::ReadAgain(FileReader& reader, quint64 offset, qint64 length)
{
    char* buffer = state_->buffer.data();
    qint64 done = 0;
    while (done < length) {
        // Blocks are counted from the file's start, so a bad one is named by where it begins.
        const quint64 at = offset + quint64(done);
        const qint64 block = std::min(length - done, kBlock - qint64(at % kBlock));
        Result<qint64> got = Error{};
        for (int attempt = 0; attempt < kTries; ++attempt) {
            got = reader.Read(at, buffer + done, block);
            if (got)
                break;
        }
        if (!got) {
            failedAt_ = at;
            return got.failure();
        }
        if (*got == 0)
            break;
        done += *got;
    }
    return done;
}

}  // namespace velorin
