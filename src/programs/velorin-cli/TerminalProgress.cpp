/*
 * Draws a one-line progress bar on standard error, with a percentage and either entries per second
 * or megabytes per second with the time left. Draw is reached from Count and from Changed, and it
 * shows the value and maximum the base class holds. Redraws are throttled against an elapsed timer
 * started at construction. Finish forces a last draw and ends the line, and the destructor calls
 * it, so a bar that was drawn is always closed.
 */
#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

namespace velorin {

// enabled_ is fixed at construction, so when standard error is not a terminal, every Draw returns
// at once and nothing is printed.
TerminalProgress::TerminalProgress(QString verb) : verb_(std::move(verb)), enabled_(isatty(STDERR_FILENO) == 1)
{
    started_.start();
}

TerminalProgress::~TerminalProgress()
{
    Finish();
}

void TerminalProgress::Draw(bool force)
{
    if (!enabled_)
        return;
    const qint64 now = started_.elapsed();
    // Redraws are at least 100 ms apart unless forced. lastDrawMs_ starts at -1000, so the first
    // call draws at once.
    if (!force && now - lastDrawMs_ < 100)
        return;
    lastDrawMs_ = now;
    const int perMille = PerMille();
    constexpr int kWidth = 30;
    // Integer scaling to the 30-character bar: 500 per-mille fills 500 × 30 / 1000 = 15
    // characters, and 999 fills 29.
    const int filled = perMille * kWidth / 1000;
    const double seconds = now / 1000.0;
    if (bytes_) {
        // The value counts thousands of bytes, the maximum 990s: the bar's own units.
        const double done = double(Value()) * 1000.0;
        const double total = double(Max()) * 990.0;
        const double rate = seconds > 0 ? done / seconds : 0;
        // With done 4e6 bytes and total 10e6 after 2 s, the rate is 2e6/s and left is 3 s, printed
        // as "0:03"; with no rate yet, left shows 0.
        const qint64 left = rate > 0 && total > done ? qint64((total - done) / rate) : 0;
        // The leading "\r" returns to the start of the line, so each draw overwrites the last; the
        // trailing space covers a shorter line's leftovers.
        std::fprintf(stderr, "\r%s [%s%s] %3d%%  %.1f MB/s  %lld:%02lld left ", qPrintable(verb_),
                     QByteArray(filled, '#').constData(), QByteArray(kWidth - filled, ' ').constData(),
                     perMille / 10, rate / 1e6, static_cast<long long>(left / 60), static_cast<long long>(left % 60));
        std::fflush(stderr);
        drawn_ = true;
        return;
    }
    const double rate = seconds > 0 ? entries_ / seconds : 0;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%  %lld entries  %.0f/s ", qPrintable(verb_),
                 QByteArray(filled, '#').constData(), QByteArray(kWidth - filled, ' ').constData(),
                 perMille / 10, static_cast<long long>(entries_), rate);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::Finish()
{
    // Only a bar that was actually drawn gets its final state and a newline; drawn_ is reset, so a
    // second Finish (from the destructor) does nothing.
    if (!drawn_)
        return;
    Draw(true);
    std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace velorin
