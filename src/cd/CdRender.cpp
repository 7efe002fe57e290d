// The on-the-fly programme and the read-back compare (see CdRender.h).
#include "cd/CdRender.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
// One block of rendered audio is held at a time; offset marks how much of it has been used, so the
// size of the source's blocks need not match the size of the requests.
struct RenderState {
    CdRenderBlockSource source;
    bool prepared = false;
    std::FILE* image = nullptr;
    std::string imagePath;
    // Counted in stereo frames of 4 bytes from the programme's start. A negative position means
    // silence still to be given before the first rendered frame.
    int64_t position = 0, length = 0;
    std::vector<uint8_t> block;
    size_t offset = 0;
    bool busy = false, firstCall = false;
};
// The single state behind all functions here, so only one render can be prepared at a time. It has
// no locking.
RenderState& Render() {
    static RenderState r;
    return r;
}

// Takes up to `bytes` of rendered audio into `to` (null: drops them); false when the
// render failed.
bool TakeRendered(uint8_t* to, uint64_t bytes) {
    RenderState& r = Render();
    // A remainder stays for the next call: of a block of 1000 bytes, a request for 600 leaves 400,
    // which are given out before the source is asked again.
    while (bytes) {
        if (r.offset >= r.block.size()) {
            r.block.clear();
            r.offset = 0;
            if (!r.source || !r.source(&r.block)) return false;
            // An empty block counts as failure, since the loop would otherwise never advance. A
            // source must therefore deliver audio for as long as the given length demands it.
            if (r.block.empty()) return false;
        }
        const size_t n = static_cast<size_t>(std::min<uint64_t>(bytes, r.block.size() - r.offset));
        if (to) {
            std::memcpy(to, r.block.data() + r.offset, n);
            to += n;
        }
        r.offset += n;
        bytes -= n;
    }
    return true;
}
}  // namespace

bool PrepareCdRender(int64_t length, CdRenderBlockSource source, const std::string& imagePath) {
    RenderState& r = Render();
    // Closes the image of an earlier render before its state is overwritten. The position is set
    // to 0 below, so a caller who wants leading silence must set a negative position after this
    // call.
    FinishCdRender();
    r.source = std::move(source);
    r.position = 0;
    r.length = length;
    r.block.clear();
    r.offset = 0;
    r.firstCall = true;
    r.prepared = true;
    if (!imagePath.empty()) {
        r.imagePath = imagePath;
        r.image = std::fopen(imagePath.c_str(), "w+b");
        if (!r.image) {
            FinishCdRender();
            return false;
        }
    }
    return true;
}

// May be called with nothing prepared. Dropping the source releases whatever it captured. The
// image path is kept, so the finished image can still be found until ClearCdRenderImagePath.
bool FinishCdRender() {
    RenderState& r = Render();
    if (r.image) std::fclose(r.image);
    r.image = nullptr;
    r.prepared = false;
    r.source = nullptr;
    r.busy = false;
    return true;
}

void ResetCdRenderPosition() { Render().position = 0; }
int64_t CdRenderPosition() { return Render().position; }
void SetCdRenderPosition(int64_t frames) { Render().position = frames; }
const std::string& CdRenderImagePath() { return Render().imagePath; }
void ClearCdRenderImagePath() { Render().imagePath.clear(); }

// Gives the next bytes of the programme, or skips them when buffer is null. The result is the
// requested size, also when nothing is prepared, and 0 when the render failed.
uint32_t ReadCdRenderData(uint8_t* buffer, uint32_t bytes) {
    RenderState& r = Render();
    if (!r.prepared) return bytes;
    r.busy = true;
    const int64_t frames = bytes / 4;
    if (!buffer) {
        // A skip: the first one after the preparation is the pause ahead of the programme.
        if (r.firstCall) {
            r.firstCall = false;
            // This skip neither moves the position nor takes audio from the source, so the
            // programme still starts at its first frame.
            r.busy = false;
            return bytes;
        }
        int64_t skip = frames;
        // The silent part only moves the position. From -100, a skip of 588 frames uses up 100 of
        // silence and then drops 488 rendered frames.
        if (r.position < 0) {
            const int64_t silent = std::min<int64_t>(-r.position, skip);
            r.position += silent;
            skip -= silent;
        }
        // A skip past the programme's end takes no more from the source than is left.
        skip = std::min<int64_t>(skip, std::max<int64_t>(0, r.length - r.position));
        if (skip > 0 && !TakeRendered(nullptr, static_cast<uint64_t>(skip) * 4)) {
            r.busy = false;
            return 0;
        }
        r.position += skip;
        r.busy = false;
        return bytes;
    }
    r.firstCall = false;
    // The zeros are the silence before the start and after the end; rendered audio is laid over
    // them.
    std::memset(buffer, 0, bytes);
    int64_t at = 0;  // frames of the buffer already given
    if (r.position < 0) {
        if (-r.position >= frames) {
            r.position += frames;
            if (r.image) std::fwrite(buffer, 1, bytes, r.image);
            r.busy = false;
            return bytes;
        }
        // At position -100, a buffer of 588 frames keeps 100 silent ones and gets rendered audio
        // from byte 400 on.
        at = -r.position;
        r.position = 0;
    }
    int64_t want = frames - at;
    // With length 1300 and position 1000, a request for 588 frames renders 300 and leaves the rest
    // silent.
    if (r.position + want > r.length) want = std::max<int64_t>(0, r.length - r.position);
    if (want > 0) {
        if (!TakeRendered(buffer + at * 4, static_cast<uint64_t>(want) * 4)) {
            r.busy = false;
            return 0;
        }
        r.position += want;
    }
    // The image receives the whole buffer, silence included, so it matches what the caller was
    // given. Skips write nothing to it.
    if (r.image) std::fwrite(buffer, 1, bytes, r.image);
    r.busy = false;
    return bytes;
}

int64_t CompareCdAudio(const CdCompareIo& io, int32_t total, bool* cancelled) {
    constexpr uint32_t kBlock = 10, kSector = 2352;
    std::vector<uint8_t> disc(kBlock * kSector), ref(kBlock * kSector);
    int64_t errors = 0;
    // Without a way to rewind the reference, the two are taken as aligned and the first difference
    // already counts.
    bool synchronised = !io.rewindReference, asked = false;
    *cancelled = false;
    auto sample = [](const uint8_t* p, size_t i) { return static_cast<int16_t>(p[2 * i] | p[2 * i + 1] << 8); };
    int32_t s = 0;
    // Stops while up to ten sectors are left, which the loop at the end compares singly: of 25
    // sectors, two blocks are done here and 20 to 24 there.
    while (s < total - static_cast<int32_t>(kBlock)) {
        // An unreadable block is compared as silence. The reference is read all the same, so both
        // sides stay in step.
        if (!io.readDisc(s, kBlock, disc.data())) std::memset(disc.data(), 0, disc.size());
        io.readReference(ref.data(), kBlock * kSector);
        bool restart = false;
        for (size_t i = 0; i < kBlock * kSector / 2; ++i) {
            // A difference of 16 in a sample still passes as equal; 17 does not.
            if (std::abs(sample(disc.data(), i) - sample(ref.data(), i)) <= 16) continue;
            if (!synchronised) {
                // Synchronise once: find the disc's first audible frame and the reference's.
                synchronised = true;
                errors = 0;
                io.rewindReference();
                std::vector<uint8_t> sector(kSector);
                int32_t k = 0;
                for (; k < total; ++k) {
                    if (!io.readDisc(k, 1, sector.data())) break;
                    // 588, the number of frames in a sector, stands for no audible frame found.
                    size_t first = kSector / 4;
                    for (size_t f = 0; f < kSector / 4 && first == kSector / 4; ++f)
                        if (sample(sector.data(), 2 * f) || sample(sector.data(), 2 * f + 1)) first = f;
                    if (first == kSector / 4) continue;
                    uint8_t frame[4] = {};
                    // The bound ends the search when the reference is silent throughout.
                    for (int64_t n = 0; n < static_cast<int64_t>(total) * 588; ++n) {
                        io.readReference(frame, 4);
                        if (std::memcmp(frame, "\0\0\0\0", 4) != 0) break;
                    }
                    for (size_t f = first; f < kSector / 4; ++f) {
                        // The search above has already read the reference frame that belongs to
                        // first, so reading resumes with the one after it.
                        if (f > first) io.readReference(frame, 4);
                        const int dl = sample(sector.data(), 2 * f) - static_cast<int16_t>(frame[0] | frame[1] << 8);
                        const int dr = sample(sector.data(), 2 * f + 1) - static_cast<int16_t>(frame[2] | frame[3] << 8);
                        if (std::abs(dl) > 16 || std::abs(dr) > 16) ++errors;
                    }
                    break;
                }
                // Allows for the block size added below. If the first audible sector is 3, s
                // becomes -6 and then 4, the sector after the one just compared.
                s = k + 1 - static_cast<int32_t>(kBlock);
                restart = true;
                break;
            }
            ++errors;
            // The user is asked at the first counted difference only; later ones are just added
            // up.
            if (!asked) {
                asked = true;
                if (io.askContinue && !io.askContinue(s)) {
                    *cancelled = true;
                    return errors;
                }
            }
        }
        s += static_cast<int32_t>(kBlock);
        if (restart) continue;
        if (io.progress && !io.progress(s, total)) {
            *cancelled = true;
            return errors;
        }
    }
    for (; s < total; ++s) {
        if (!io.readDisc(s, 1, disc.data())) std::memset(disc.data(), 0, kSector);
        io.readReference(ref.data(), kSector);
        for (size_t i = 0; i < kSector / 2; ++i)
            if (std::abs(sample(disc.data(), i) - sample(ref.data(), i)) > 16) ++errors;
    }
    return errors;
}
