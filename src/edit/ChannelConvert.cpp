// Channel conversion of wave projects (see ChannelConvert.h).
#include "edit/ChannelConvert.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "edit/UndoHist.h"
#include "engine/Lists.h"
#include "engine/Messages.h"
#include "engine/Progress.h"
#include "engine/Samples.h"
#include "engine/WaveFile.h"
#include "storage/SampleIo.h"

namespace {

// Folds the second track of a two-track wave project into the first and reduces the project to one
// track. ConvertToOneMono is the guarded entry: it refuses locked projects, drops the undo history
// and counts the change, while StereoToOneMono does the work. That function reads both tracks in
// chunks, lets AverageInto mix them in memory, stores the result in the first track and only then
// removes the second track and its files.
constexpr int64_t kChunkBytes = 256 * 1024;

// Averages `bytes` bytes of b into a (file representation of the track's width).
void AverageInto(uint8_t* a, const uint8_t* b, int64_t bytes, int32_t width, int32_t bits) {
    // The sums are formed in a wider type than the samples, so they cannot overflow: 16-bit 30000
    // and 20000 add to 50000 and give 25000. The integer shift rounds down, so -3 and -4 give -4.
    switch (width) {
        case 1:
            for (int64_t k = 0; k < bytes; ++k) a[k] = static_cast<uint8_t>((a[k] + b[k]) >> 1);
            break;
        case 2:
            for (int64_t k = 0; k + 1 < bytes; k += 2) {
                int16_t x, y;
                std::memcpy(&x, a + k, 2);
                std::memcpy(&y, b + k, 2);
                const int16_t r = static_cast<int16_t>((static_cast<int32_t>(x) + y) >> 1);
                std::memcpy(a + k, &r, 2);
            }
            break;
        case 4:
            for (int64_t k = 0; k + 3 < bytes; k += 4) {
                // Four-byte samples come in two forms: a bit count of 32 means float, any other
                // count means integer.
                if (bits == 32) {
                    float x, y;
                    std::memcpy(&x, a + k, 4);
                    std::memcpy(&y, b + k, 4);
                    const float r = (x + y) * 0.5f;
                    std::memcpy(a + k, &r, 4);
                } else {
                    int32_t x, y;
                    std::memcpy(&x, a + k, 4);
                    std::memcpy(&y, b + k, 4);
                    const int32_t r = static_cast<int32_t>((static_cast<int64_t>(x) + y) >> 1);
                    std::memcpy(a + k, &r, 4);
                }
            }
            break;
        default: break;
    }
}

}  // namespace

void MsgProjektUsedInVip() {
    ShowMessage(LoadResString(21334, "Project is used in a VIP, can't change track number!"), 0);
}

int StereoToOneMono(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 1 || pi->pi_Mode != 2) return 0;
    SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
    SampleInfo* second = NextOf(first);
    if (!first || !second || first->si_Channels >= 2) return 0;
    const int32_t width = std::max(1, first->si_ElementBytes);
    if (width != std::max(1, second->si_ElementBytes)) return 0;
    // The shorter track limits the mix; whatever the first track holds beyond that length stays
    // unmixed.
    const int64_t total = std::min(SampleDataBytes(first), SampleDataBytes(second));
    // The whole mix is built aside so that an abort changes nothing.
    std::vector<uint8_t> mixed(static_cast<size_t>(total));
    std::vector<uint8_t> other;
    for (int64_t pos = 0; pos < total; pos += kChunkBytes) {
        // The last chunk may be short: 600000 bytes run as 262144, 262144 and 75712. A full chunk
        // is a multiple of 1, 2 and 4, so no sample straddles two chunks.
        const int64_t n = std::min(kChunkBytes, total - pos);
        other.resize(static_cast<size_t>(n));
        if (!ReadSampleBytes(first, pos, mixed.data() + pos, n) || !ReadSampleBytes(second, pos, other.data(), n))
            return 0;
        AverageInto(mixed.data() + pos, other.data(), n, width, first->si_Bits);
        if (!KeepRunning || !KeepRunningPoll()) return 0;
    }
    if (total > 0 && !WriteSampleBytes(first, 0, mixed.data(), total)) return 0;

    // The names are copied out now because the records holding them go away with the sample,
    // before the files are deleted.
    std::vector<std::string> files;
    for (SampleInfo* s : {second, second->si_PeakSample})
        if (s && s->si_Extension && (s->si_Flags & SF_FILE) && s->si_Extension->se_FileName[0])
            files.emplace_back(s->si_Extension->se_FileName);
    RemoveNode(&second->node, &pi->pi_Mode);
    DeleteOneSample(pi, second);
    for (const std::string& f : files) DeleteWaveFile(f, 0);
    pi->pi_Mode = 1;
    for (int s = 0; s < 3; ++s) {
        pi->pi_VisibleStartChannels[s] = 0;
        pi->pi_VisibleEndChannels[s] = 1;
    }
    return 1;
}

int ConvertToOneMono(ProjektInfo* pi) {
    if (!pi) return 0;
    // Tested ahead of the undo deletion, so a refused project keeps its history.
    if (pi->pi_Kind == 1 && AnySampleLocked(pi)) {
        MsgProjektUsedInVip();
        return 0;
    }
    DeleteUndoHistory(pi);
    if (pi->pi_Mode != 2) return 0;
    const int ok = StereoToOneMono(pi);
    if (ok) ++pi->pi_ChangeCount;
    return ok;
}
