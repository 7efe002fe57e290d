// The visualisation feeds: block conversion into the ring, cursors and reads.
#include "fxdialogs/visual/VisualFeed.h"

#include <algorithm>
#include <cstring>

#include "audio/devices/AudioUnits.h"
#include "audio/play/PlayFollow.h"
#include "audio/render/RenderGlobals.h"
#include "engine/Records.h"
#include "fxdialogs/visual/VisuAnalyzers.h"

namespace {
// Takes audio blocks from playback and recording into two float rings and lets each analyzer read
// them back at its own pace. The Feed functions decide whether a block belongs to the shown source
// and hand it to WriteBlock, which sizes the ring, converts and advances the write position.
// ReadFrames asks ReadTargetLocked how far reading may go and copies from the analyzer's cursor up
// to there. Methods ending in Locked expect the caller to hold lock_. Positions keep counting up
// and are reduced modulo the ring size only when the ring is accessed.
constexpr int32_t kMinRingFrames = 131072;
}

VisualisationFeed::VisualisationFeed(char letter, int32_t kind) : letter_(letter), kind_(kind) {}

// The cursors belong to the feed and go with it; the analyzers they point to are not deleted here.
VisualisationFeed::~VisualisationFeed() {
    for (FeedCursor* c : cursors_) delete c;
    cursors_.clear();
}

std::function<int64_t()>& VisualisationFeed::PlayClockSamples() {
    // The device position, carried on by the millisecond clock since the device's last report.
    static std::function<int64_t()> clock = [] { return EstimatePlayPosition(); };
    // ReadTargetLocked calls the clock with lock_ held, so a function put in its place must not
    // call a feed method that takes the lock.
    return clock;
}

int32_t VisualisationFeed::Allocate(int32_t frames, int32_t channels) {
    std::lock_guard<std::mutex> g(lock_);
    channels_ = std::max(1, channels);
    // A negative frame count keeps the ring and its capacity and changes the channel count only.
    if (frames >= 0) {
        if (static_cast<int64_t>(frames) * channels_ != static_cast<int64_t>(ring_.size()))
            ring_.assign(static_cast<size_t>(frames) * static_cast<size_t>(channels_), 0.0f);
        capacity_ = frames;
    }
    ClearLocked();
    return static_cast<int32_t>(ring_.size() * 4);
}

void VisualisationFeed::FreeRing() {
    std::lock_guard<std::mutex> g(lock_);
    // Swapping with an empty vector gives the memory back, which clear() need not do. The zero
    // capacity makes the next WriteBlock with a channel count build a new ring.
    std::vector<float>().swap(ring_);
    capacity_ = 0;
    written_ = 0;
}

void VisualisationFeed::Clear() {
    std::lock_guard<std::mutex> g(lock_);
    ClearLocked();
}

// The cursors stay registered. blockKey_ and lastStart_ are left alone, so a start flag that stays
// up over several blocks does not clear again at each one.
void VisualisationFeed::ClearLocked() {
    std::fill(ring_.begin(), ring_.end(), 0.0f);
    written_ = 0;
    blocksWritten_ = 0;
    streamStart_ = 0;
    // The analyzers are reset by their next read, on the reading thread.
    for (FeedCursor* c : cursors_) {
        c->resetPending = true;
        c->frame = 0;
    }
}

int64_t VisualisationFeed::FramesWritten() const {
    // written_ counts single values, so 4096 values in a stereo ring are 2048 frames.
    return channels_ > 0 ? written_ / channels_ : 0;
}

int32_t VisualisationFeed::WriteBlock(bool startFlag, bool silent, const void* data, int32_t format, int32_t channels,
                                      int32_t bufferFrames, int32_t firstFrame, int32_t frames, int32_t offset,
                                      uint32_t positionLow, int32_t positionHigh) {
    // A negative format still writes zeros, so the write position moves on; an unknown positive
    // one is refused before the lock is taken.
    if (format < 0) silent = true;
    else if (format != kFeedInt16 && format != kFeedInt24 && format != kFeedInt32 && format != kFeedFloat) return 0;
    // Blocks of up to 16384 frames get the minimum ring, as 8 * 16384 = 131072; a block of 20000
    // frames asks for 160000.
    const int32_t wanted = std::max(kMinRingFrames, 8 * bufferFrames);
    std::lock_guard<std::mutex> g(lock_);
    if (channels > 0 && (wanted != capacity_ || channels != channels_)) {
        // A new size is made on the writing thread under the lock; readers then find a cleared ring.
        channels_ = channels;
        ring_.assign(static_cast<size_t>(wanted) * static_cast<size_t>(channels), 0.0f);
        capacity_ = wanted;
        ClearLocked();
    }
    if (ring_.empty() || channels_ <= 0 || !data || frames <= 0 || firstFrame + frames > bufferFrames) return 0;
    // Only the change from no start flag to a start flag clears. Two blocks in a row that both
    // carry it stay together in the ring.
    if (offset != blockKey_ || (startFlag && !lastStart_)) ClearLocked();
    blockKey_ = offset;
    lastStart_ = startFlag;
    // The first block after a clear fixes which stream position ring frame 0 stands for.
    // ReadTargetLocked subtracts it from the play clock. The input feed reads relative to its
    // newest frame and needs no such origin.
    if (kind_ == 1 && blocksWritten_ == 0)
        streamStart_ = offset + static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(positionHigh)) << 32) |
                                                     positionLow);
    const int64_t total = static_cast<int64_t>(ring_.size());
    // Whole frames are written and the ring holds a whole number of frames, so this index always
    // falls on the first channel of a frame.
    int64_t w = written_ % total;
    const int32_t n = frames * channels_;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // The wrap is checked per value, so a block may run over the ring's end and go on at index 0.
    for (int32_t i = 0; i < n; ++i) {
        float v = 0.0f;
        if (!silent) {
            switch (format) {
                case kFeedInt16: {
                    int16_t s;
                    std::memcpy(&s, bytes + 2 * i, 2);
                    // Full scale maps to -1.0 up to just below 1.0: -32768 gives -1.0 and 16384
                    // gives 0.5.
                    v = static_cast<float>(s) / 32768.0f;
                    break;
                }
                case kFeedInt24: {
                    const uint8_t* p = bytes + 3 * i;
                    // The three little-endian bytes go into the top of a 32-bit word, so the
                    // sample's sign bit becomes the word's sign bit and the 32-bit divisor fits.
                    // Bytes 00 00 40 make 0x40000000, which is 0.5; 00 00 80 gives -1.0.
                    const int32_t s = static_cast<int32_t>((static_cast<uint32_t>(p[0]) << 8) |
                                                           (static_cast<uint32_t>(p[1]) << 16) |
                                                           (static_cast<uint32_t>(p[2]) << 24));
                    v = static_cast<float>(static_cast<double>(s) / 2147483648.0);
                    break;
                }
                case kFeedInt32: {
                    int32_t s;
                    std::memcpy(&s, bytes + 4 * i, 4);
                    v = static_cast<float>(static_cast<double>(s) / 2147483648.0);
                    break;
                }
                // Float samples are taken over unchanged, with no limit to the range -1 to 1.
                default: std::memcpy(&v, bytes + 4 * i, 4); break;
            }
        }
        ring_[static_cast<size_t>(w)] = v;
        if (++w == total) w = 0;
    }
    written_ += n;
    ++blocksWritten_;
    return frames;
}

// Gives the ring frame at which reading must stop, or -1 when there is nothing to read yet.
int64_t VisualisationFeed::ReadTargetLocked() {
    int64_t target = -1;
    const int64_t written = FramesWritten();
    if (blocksWritten_ > 0) {
        if (kind_ == 1) {
            // With a stream start of 48000 and a clock at 48500 the target is ring frame 500, the
            // one now being heard. Exact mode has no playback to follow and takes the newest
            // frame.
            target = exact_ ? written - 1 : PlayClockSamples()() - streamStart_;
            if (target <= 0) target = -1;
        } else if (kind_ == 2) {
            // A single written frame gives no target, and neither does a count of 2^32 or more.
            target = (written == 1 || written >= (int64_t{1} << 32)) ? -1 : written - 1;
        }
    }
    target_ = target;
    return target;
}

// Registers an analyzer once; null or an analyzer that already has a cursor gives 0, which is
// never a valid id.
int32_t VisualisationFeed::AddReader(VisuAnalyzer* analyzer, int32_t lagPercent) {
    if (!analyzer || FindReader(analyzer)) return 0;
    std::lock_guard<std::mutex> g(lock_);
    auto* c = new FeedCursor;
    int32_t id = 0;
    // One above the highest id in use: with 1 and 3 present the next is 4. The id of a removed
    // last reader can therefore come back.
    for (FeedCursor* o : cursors_) id = std::max(id, o->id);
    c->id = id + 1;
    c->lagPercent = lagPercent;
    c->analyzer = analyzer;
    analyzer->feed = this;
    const int64_t t = ReadTargetLocked();
    // A new reader starts at the current target and so skips what was written before it joined.
    c->frame = t > 0 ? t : 0;
    cursors_.push_back(c);
    return c->id;
}

// Deletes the cursor and hands its analyzer back to the caller; null means the id was not found.
VisuAnalyzer* VisualisationFeed::RemoveReader(int32_t id) {
    std::lock_guard<std::mutex> g(lock_);
    for (size_t i = 0; i < cursors_.size(); ++i) {
        if (cursors_[i]->id != id) continue;
        VisuAnalyzer* a = cursors_[i]->analyzer;
        delete cursors_[i];
        cursors_.erase(cursors_.begin() + static_cast<std::ptrdiff_t>(i));
        return a;
    }
    return nullptr;
}

FeedCursor* VisualisationFeed::FindReader(const VisuAnalyzer* analyzer) {
    for (FeedCursor* c : cursors_)
        if (c->analyzer == analyzer) return c;
    return nullptr;
}

FeedCursor* VisualisationFeed::FindReader(int32_t id) {
    for (FeedCursor* c : cursors_)
        if (c->id == id) return c;
    return nullptr;
}

bool VisualisationFeed::RequestData(int32_t id, VisuDataRequest& request) {
    FeedCursor* c = FindReader(id);
    if (!c || !c->analyzer) return false;
    c->analyzer->TakeRequest(request);
    if (!c->analyzer->Pull()) return false;
    return c->analyzer->Compute(request, c);
}

// Takes no lock itself, because ReadFrames calls it while holding lock_.
void VisualisationFeed::MoveCursor(FeedCursor* cursor, int64_t deltaFrames) {
    if (!cursor) return;
    const int64_t last = FramesWritten() - 1;
    // The outer max wins on an empty ring, where last is -1, so the cursor stays at 0. A cursor at
    // 100 moved by -300 also ends at 0.
    cursor->frame = std::max<int64_t>(0, std::min(cursor->frame + deltaFrames, last));
}

int32_t VisualisationFeed::ReadFrames(VisuAnalyzer* analyzer, float* out, int32_t outChannels, int32_t frames) {
    std::lock_guard<std::mutex> g(lock_);
    if (ring_.empty() || !analyzer || !out || frames <= 0 || frames > capacity_) return 0;
    const int64_t written = FramesWritten();
    const int64_t target = ReadTargetLocked();
    // A play clock ahead of the written frames yields nothing rather than stale samples.
    if (target < 0 || target >= written) return 0;
    FeedCursor* c = FindReader(analyzer);
    if (!c) return 0;
    // The early returns above leave the flag set, so the reset waits until there is a target to
    // read to. It runs under lock_, so Reset must not call a locking method of this feed.
    if (c->resetPending) {
        c->resetPending = false;
        analyzer->Reset(true);
    }
    if (c->frame > written) return 0;
    // A snapshot ignores where the last read ended and takes the frames just before the target:
    // target 5000 and 2048 frames start at 2952.
    if (analyzer->status & kAnalyzerSnapshot) {
        c->frame = std::max<int64_t>(target - frames, 0);
    } else {
        if (c->lagPercent > 75) c->lagPercent = 75;
        // Stepping back makes successive reads overlap. At 50 percent and 2048 frames the cursor
        // goes back 1024, so half of the last full read is delivered again.
        if (c->lagPercent > 0) MoveCursor(c, -static_cast<int64_t>(c->lagPercent) * frames / 100);
        // Frames older than the ring's capacity are overwritten, so a late cursor jumps to the
        // oldest one left: 200000 written and a capacity of 131072 give 68928. This follows the
        // overlap step, which can itself move the cursor too far back.
        if (written - c->frame > capacity_) c->frame = written - capacity_;
    }
    if (written - c->frame - 1 <= 0) {
        analyzer->status |= kReadCaughtUp;
        return 0;
    }
    const int64_t total = static_cast<int64_t>(ring_.size());
    int32_t copied = 0;
    while (copied < frames) {
        // The target frame itself is not copied. Fewer frames than asked may be returned, and the
        // rest of out is left untouched.
        if (c->frame >= target) {
            analyzer->status |= kReadAtTarget;
            break;
        }
        if (c->frame >= written - 1) {
            analyzer->status |= kReadCaughtUp;
            break;
        }
        // In a stereo ring of 131072 frames, frame 131073 lies at 262146 % 262144 = 2. A frame
        // never straddles the ring's end.
        const int64_t base = (c->frame * channels_) % total;
        float* o = out + static_cast<size_t>(copied) * static_cast<size_t>(outChannels);
        for (int32_t i = 0; i < outChannels; ++i) {
            // Channel 0 is filled first, so a mono ring can be repeated into every further output
            // channel. With more ring channels the missing outputs get silence, and surplus ring
            // channels are dropped.
            if (i < channels_) o[i] = ring_[static_cast<size_t>(base + i)];
            else o[i] = channels_ == 1 ? o[0] : 0.0f;
        }
        ++c->frame;
        ++copied;
    }
    return copied;
}

void VisualisationFeed::SetChannelNames(int32_t count) {
    std::lock_guard<std::mutex> g(nameLock_);
    // The feeding functions call this before each block, so an unchanged count must return without
    // building the names again.
    if (static_cast<int32_t>(names_.size()) == count || count < 0) return;
    names_.clear();
    for (int32_t i = 0; i < count; ++i) {
        char text[16];
        std::snprintf(text, sizeof text, "CH%02d", i + 1);
        names_.emplace_back(text);
    }
    if (count == 1) names_[0] = "Mono";
    if (count == 2) {
        names_[0] = "Left";
        names_[1] = "Right";
    }
}

bool VisualisationFeed::GetChannelName(int32_t i, std::string* name) {
    std::lock_guard<std::mutex> g(nameLock_);
    if (i < 0 || i >= static_cast<int32_t>(names_.size())) return false;
    // Copied under the lock, since a block with another channel count may replace the names. A
    // null name only tests the index.
    if (name) *name = names_[static_cast<size_t>(i)];
    return true;
}

VisualisationFeed& OutputFeed() {
    static VisualisationFeed feed('P', 1);
    return feed;
}
VisualisationFeed& InputFeed() {
    static VisualisationFeed feed('R', 2);
    return feed;
}

int32_t FeedOutputVisualisation(AudioOutUnit* u, const void* data, int32_t frames) {
    VisualisationFeed& f = OutputFeed();
    // Without readers the block is dropped at once, so playback pays nothing for closed windows.
    if (f.ReaderCount() == 0 || !u || !data || !u->pu_Project) return 0;
    // A selected track feeds through the renderer; the device buffer is the master.
    if (f.resolvedIndex >= 0 && f.resolvedProject == u->pu_Project) return 0;
    if (f.sourceSelector >= 0 && f.sourceSelector != u->pu_DeviceNumber) return 0;
    // The master of a virtual project is the unit of its master bus's output; a wave
    // project's unit is taken as it is.
    if (f.sourceSelector < 0 && u->pu_Project->pi_Kind == 2) {
        const int32_t master = MasterBusOf(u->pu_Project).bus_Output;
        if (master >= 0 && u->pu_OutputPosition >= 0 && master != u->pu_OutputPosition) return 0;
    }
    const int32_t fmt = u->pu_Format;
    // A format WriteBlock does not know is turned into silence instead of being refused, which
    // keeps the ring in step with playback.
    const int32_t format = (fmt == 0 || fmt == 4 || fmt == 5 || fmt == 16) ? fmt : -1;
    // The position of the block's first frame: 4096 rendered with a block of 1024 gives 3072.
    // WriteBlock joins the two halves passed below into this value again.
    const int64_t position = u->pu_FramesRendered - frames;
    f.SetExactMode(false);
    f.SetChannelNames(u->pu_Channels);
    return f.WriteBlock(u->pu_PlayPosition <= 0 && position <= 0, false, data, format, u->pu_Channels,
                        std::max(frames, u->pu_Frames), 0, frames, 0, static_cast<uint32_t>(position),
                        static_cast<int32_t>(position >> 32));
}

int32_t FeedTrackVisualisation(ProjektInfo* pi, const void* data, int32_t frames) {
    VisualisationFeed& f = OutputFeed();
    if (f.ReaderCount() == 0 || !pi || f.resolvedProject != pi || f.resolvedIndex < 0) return 0;
    const int32_t format = EngineSampleFormat.load() == kEngineFormat16 ? kFeedInt16 : kFeedFloat;
    f.SetExactMode(false);
    f.SetChannelNames(2);
    // WriteBlock refuses null data, so a missing block passes a non-null pointer that the silent
    // path never reads.
    return f.WriteBlock(false, data == nullptr, data ? data : "", data ? format : -1, 2, frames, 0, frames, 0, 0, 0);
}

int32_t FeedInputVisualisation(int32_t format, int32_t channels, const void* data, int32_t bytes, int64_t position) {
    VisualisationFeed& f = InputFeed();
    if (!data || bytes <= 0 || channels <= 0 || f.ReaderCount() == 0) return 0;
    const int32_t bps = format == kFeedInt16 ? 2 : format == kFeedInt24 ? 3 : 4;
    // 4800 bytes of 24-bit stereo are 4800 / 2 / 3 = 800 frames; an incomplete last frame is
    // dropped.
    const int32_t frames = bytes / channels / bps;
    f.SetChannelNames(channels);
    // The position serves only as the start flag here, because the input feed keeps no stream
    // start.
    return f.WriteBlock(position <= 0, false, data, format, channels, frames, 0, frames, 0, 0, 0);
}

int32_t FeedRecordedTrackVisualisation(ProjektInfo* pi, int32_t trackIndex, int32_t format, int32_t channels,
                                       const void* data, int32_t bytes, int64_t position) {
    VisualisationFeed& f = OutputFeed();
    if (!pi || trackIndex < 0 || !data || bytes <= 0 || channels <= 0 || f.ReaderCount() == 0) return 0;
    if (f.resolvedProject != pi || f.resolvedIndex != trackIndex) return 0;
    const int32_t bps = format == kFeedInt16 ? 2 : format == kFeedInt24 ? 3 : 4;
    const int32_t frames = bytes / channels / bps;
    // Recorded blocks are not tied to the play clock, so the read target must switch to the newest
    // frame. A change of mode also raises the source generation.
    f.SetExactMode(true);
    f.SetChannelNames(channels);
    return f.WriteBlock(position <= 0, false, data, format, channels, frames, 0, frames, 0,
                        static_cast<uint32_t>(position), static_cast<int32_t>(position >> 32));
}

int32_t GetVisualisationSource() { return OutputFeed().sourceSelector; }

void SetVisualisationSource(int32_t selector) {
    VisualisationFeed& f = OutputFeed();
    if (selector == f.sourceSelector && f.resolvedIndex < 0) return;
    f.sourceSelector = selector;
    // Choosing the master or a device ends the display of a single track.
    f.resolvedIndex = -1;
    f.resolvedProject = nullptr;
    // Without the clear, samples of the old and the new source would stand side by side in one
    // ring.
    f.Clear();
    f.SourceChanged();
}

void SetVisualisedChannel(ProjektInfo* pi, int32_t index) {
    VisualisationFeed& f = OutputFeed();
    if (f.resolvedProject == pi && f.resolvedIndex == index && f.sourceSelector == -1) return;
    f.sourceSelector = -1;
    // A negative index drops the project too and so returns to the master.
    f.resolvedProject = index >= 0 ? pi : nullptr;
    f.resolvedIndex = index;
    f.Clear();
    f.SourceChanged();
}

int32_t GetVisualisedChannel(ProjektInfo* pi) {
    const VisualisationFeed& f = OutputFeed();
    return pi && f.resolvedProject == pi ? f.resolvedIndex : -1;
}
