#include "TerminalProgress.h"

#include <cstdio>
#include <unistd.h>

namespace velorin {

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
    if (!force && now - lastDrawMs_ < 100)
        return;
    lastDrawMs_ = now;
    const int perMille = PerMille();
    constexpr int kWidth = 30;
    const int filled = perMille * kWidth / 1000;
    const double seconds = now / 1000.0;
    const double rate = seconds > 0 ? entries_ / seconds : 0;
    std::fprintf(stderr, "\r%s [%s%s] %3d%%  %lld entries  %.0f/s ", qPrintable(verb_),
                 QByteArray(filled, '#').constData(), QByteArray(kWidth - filled, ' ').constData(),
                 perMille / 10, static_cast<long long>(entries_), rate);
    std::fflush(stderr);
    drawn_ = true;
}

void TerminalProgress::Finish()
{
    if (!drawn_)
        return;
    Draw(true);
    std::fputc('\n', stderr);
    drawn_ = false;
}

}  // namespace velorin
