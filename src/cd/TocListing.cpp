// The TOC display's listing.
#include "cd/TocListing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "cd/CdMarkers.h"
#include "engine/Lists.h"
#include "ui/time/TimeText.h"

// Turns a project's CD markers into a tab-separated text table and can then replace the tabs with
// spaces. The listing walks the marker list once, carrying the track number, the index number and
// whether a pause row was just written from row to row. Positions are moved by one common shift,
// made of the start pause at the project's rate less the project's CD start offset, while lengths
// are not. The start pause is given in samples at 44100 Hz, so 88200 becomes 96000 at 48000 Hz.
// The tab expansion needs the finished text, since it counts columns from each line start.
int32_t StartPauseAtRate(const ProjektInfo* pi, int32_t startPause) {
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    return rate == 44100 ? startPause : static_cast<int32_t>(static_cast<int64_t>(startPause) * rate / 44100);
}

// Gives minutes, seconds and frames at 75 frames a second, so 4575 frames read 01:01:00. Negative
// positions show as zero, and minutes are not wrapped into hours.
std::string CdTimeText(int32_t rate, int64_t samples) {
    const int64_t frames = std::max<int64_t>(0, SamplesToCdFrames(rate, samples));
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld", static_cast<long long>(frames / 4500),
                  static_cast<long long>(frames / 75 % 60), static_cast<long long>(frames % 75));
    return text;
}

std::string BuildTocListing(ProjektInfo* pi, uint32_t flags, int32_t startPauseSamples, const std::string& date) {
    const int32_t rate = pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100;
    const int64_t shift = static_cast<int64_t>(StartPauseAtRate(pi, startPauseSamples)) - pi->pi_CdStartOffset;
    auto time = [&](int64_t samples) {
        if (!(flags & TOCD_HMS)) return CdTimeText(rate, samples);
        char text[TIME_TEXT_SIZE] = "";
        FormatPositionAs(3, pi, samples, text, TFF_LENGTH, 0, rate);
        return std::string(text);
    };
    auto name = [&](const MarkerListEntry* m) {
        std::string n = MarkerNameOf(m);
        // Names are shortened only when the flag columns follow them. 35 characters pass whole.
        if ((flags & TOCD_FLAGS) && n.size() > 35) n = n.substr(0, 34) + "...";
        return n;
    };
    std::string t = "\t\t\t\t\t\tDate:  " + date + "\r\n";
    // The length is bounded by the field size, so a title that fills the field without a
    // terminator is still read correctly.
    t += "CD Title:\t" + std::string(pi->pi_CdTitle, strnlen(pi->pi_CdTitle, sizeof pi->pi_CdTitle)) + "\r\n";
    t += "UPC/EAN Code:\t" + std::string(pi->pi_CdTexts[0], strnlen(pi->pi_CdTexts[0], 16)) + "\r\n\r\n\r\n";
    t += " T\t  I\t\tPosition\tLength\tTitle";
    t += (flags & TOCD_FLAGS) ? "\tProt/Gen/Pre/ISRC\t " : "\t\t\t\t\t\t ";
    t += "\r\n";
    MarkerListEntry* endMarker = FindCdEndMarker(pi);
    const int32_t limit = endMarker ? endMarker->mle_Start : pi->pi_Length;
    int track = 1, index = 0;
    bool started = false, pauseRowBefore = false;
    int64_t withoutPauses = 0;
    char head[32];
    // The first track's pause gets a fixed row at zero, because the loop takes pause markers only
    // after a track has started.
    if (flags & TOCD_PAUSES) {
        t += "01\t00\tPause\t00:00:00\r\n";
        pauseRowBefore = true;
    }
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&pi->pi_MarkerLists[0]); m; m = NextOf(m)) {
        // This test must come before the limit test: the end marker lies exactly at the limit and
        // would otherwise be skipped without its row.
        if (IsCdEndMarker(m)) {
            std::snprintf(head, sizeof head, "\t%02d\t", index + 1);
            t += head + std::string("CD End\t") + time(m->mle_Start + shift) + "\t\t\t\t\t\t \r\n";
            break;
        }
        if (m->mle_Start >= limit) continue;
        if (IsCdPauseMarker(m) && started) {
            if (flags & TOCD_PAUSES) {
                // The pause already belongs to the next track, so the number rises here and index
                // 0 tells the track marker not to raise it again. With pause rows off, the index
                // stays above 0 and the track marker does the counting.
                ++track;
                int64_t d = m->mle_Start + shift;
                int64_t frames = SamplesToCdFrames(rate, d);
                // A frame count that does not match the sample position exactly is raised by one.
                // At 44100 Hz a frame is 588 samples, so position 588 with frame 1 gives 44100 on
                // both sides and stays.
                if (frames * rate != d * 75) ++frames;
                std::snprintf(head, sizeof head, "%02d\t00\t", track);
                // Passing 75 as the rate makes one sample equal one frame, so the rounded count is
                // formatted as it is. The other time format shows the unrounded position.
                t += head + std::string("Pause\t") + ((flags & TOCD_HMS) ? time(d) : CdTimeText(75, frames)) +
                     "\t\t" + name(m) + "\r\n";
                index = 0;
                pauseRowBefore = true;
            }
            // Leaving here skips the reset at the loop's end, so the track row that follows knows
            // its number is already printed.
            continue;
        }
        if (IsCdTrackMarker(m)) {
            if (index != 0) ++track;
            started = true;
            const int32_t next = NextCdTrackPosition(pi, m->mle_Start, (flags & TOCD_WITH_PAUSE) ? 1 : 0);
            // The total asks with 0 whatever the flags say, so it does not change with the way
            // track lengths are displayed.
            withoutPauses += std::max<int32_t>(0, NextCdTrackPosition(pi, m->mle_Start, 0) - m->mle_Start);
            if (!pauseRowBefore) {
                std::snprintf(head, sizeof head, "%02d", track);
                t += head;
            }
            t += "\t01\tTrack\t" + time(m->mle_Start + shift) + "\t" + time(std::max<int64_t>(0, next - m->mle_Start)) + "\t" +
                 name(m);
            if (flags & TOCD_FLAGS) {
                // The order of these bits must match the Prot/Gen/Pre heading.
                for (uint32_t bit : {MLE_COPYPROT, MLE_COPYGEN, MLE_PREEMPHASIS})
                    t += std::string("\t") + ((m->mle_Flags & bit) ? "yes" : "no");
                t += std::string("\t") + MarkerIsrc(m);
            }
            t += "\r\n";
            index = 1;
        } else if (IsCdIndexMarker(m) && started) {
            // The track row itself counts as index 1, so the first index marker after it prints
            // 02.
            ++index;
            std::snprintf(head, sizeof head, "\t%02d\t", index);
            t += head + std::string("Index\t") + time(m->mle_Start + shift) + "\t\t" + name(m) + "\r\n";
        } else {
            continue;
        }
        pauseRowBefore = false;
    }
    // The end position is shifted like the rows, so this total includes the start pause, unlike
    // the sum below it.
    t += "\r\n\r\nTotal length:\t\t" + time(GetCdEnd(pi) + shift) + "\r\n";
    t += "Total length without pauses:\t" + time(withoutPauses) + "\r\n";
    return t;
}

// Pads each tab to the next stop strictly beyond the current column. In "01", tab, "00", tab,
// "Pause", the text ends at columns 2 and 5, so one space each leads to 3 and 6. Columns count
// bytes.
std::string ExpandTocTabs(const std::string& listing) {
    // The tab stops at 300, 600, 1300, 2200, 3100, 6000, 6300, 6600 and 7000 twips,
    // as columns of a character about 100 twips wide.
    static const int kStops[] = {3, 6, 13, 22, 31, 60, 63, 66, 70};
    std::string out;
    int column = 0;
    for (char c : listing) {
        if (c == '\t') {
            // Past the last stop a tab still yields one space, so neighbouring fields never run
            // together.
            int stop = column + 1;
            for (int s : kStops)
                if (s > column) {
                    stop = s;
                    break;
                }
            out.append(static_cast<size_t>(stop - column), ' ');
            column = stop;
        } else {
            out += c;
            column = (c == '\n' || c == '\r') ? 0 : column + 1;
        }
    }
    return out;
}
