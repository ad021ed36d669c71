/*
 * Draws a render's progress on a stream it never closes; shownPercent starts at -1 so that the
 * first call draws even 0%.
 */
#pragma once

#include <cstdio>

/** A one-line bar on a terminal, redrawn in place only when the whole percent changes. */
class ProgressBar
{
public:
    static constexpr int kWidth = 40;

    explicit ProgressBar (std::FILE* terminalIn) : terminal (terminalIn) {}

    void update (long long done, long long total)
    {
        /* A total of 0 counts as finished. */
        const int percent = total > 0 ? (int) (done * 100 / total) : 100;
        if (percent == shownPercent)
            return;
        shownPercent = percent;

        char bar[kWidth + 1];
        /* Rounds down: 51% fills 20 of the 40 places. */
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i)
            bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf (terminal, "\rrendering [%s] %3d%%", bar, percent);
        /* The line is ended only at 100%, as earlier redraws return to its start. */
        if (percent >= 100)
            std::fputc ('\n', terminal);
        std::fflush (terminal);
    }

private:
    std::FILE* terminal;
    int shownPercent = -1;
};
