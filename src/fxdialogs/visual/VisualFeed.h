// The two visualisation feeds (output and input): rings of interleaved float
// samples the playback and recording paths write into and the analyzers of the
// analysis windows read from, each through a cursor of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class VisuAnalyzer;
struct VisuDataRequest;
struct AudioOutUnit;
struct ProjektInfo;

// One analyzer's read position in a feed's ring.
struct FeedCursor {
    int64_t frame = 0;       // frames since the ring was cleared
    int32_t lagPercent = 0;  // FFT overlap, at most 75
    VisuAnalyzer* analyzer = nullptr;
    int32_t id = 0;
    bool resetPending = false;  // the ring was cleared: the analyzer resets at its next read
};

// Block formats of WriteBlock.
constexpr int32_t kFeedInt16 = 0, kFeedInt24 = 4, kFeedInt32 = 5, kFeedFloat = 16;
// Analyzer status bits ReadFrames sets.
constexpr uint32_t kReadCaughtUp = 0x10, kReadAtTarget = 0x20;

class VisualisationFeed {
public:
    VisualisationFeed(char letter, int32_t kind);
    ~VisualisationFeed();
    VisualisationFeed(const VisualisationFeed&) = delete;
    VisualisationFeed& operator=(const VisualisationFeed&) = delete;

    char Letter() const { return letter_; }
    int32_t Kind() const { return kind_; }  // 1 output, 2 input
    int32_t Channels() const { return channels_; }
    int32_t Capacity() const { return capacity_; }
    bool HasRing() const { return !ring_.empty(); }

    // Sets the channel count and (frames >= 0) the capacity, then clears; the ring's size in bytes.
    int32_t Allocate(int32_t frames, int32_t channels);
    // Frees the ring (the last window closed). Waits for a running write.
    void FreeRing();
    // Zeroes the ring and puts every cursor at its start (analyzers reset in full).
    void Clear();

    // Formats: 0 16-bit, 4 packed 24-bit, 5 32-bit integer, 16 float, negative silence.
    // The frames written (0 when refused).
    int32_t WriteBlock(bool startFlag, bool silent, const void* data, int32_t format, int32_t channels,
                       int32_t bufferFrames, int32_t firstFrame, int32_t frames, int32_t offset,
                       uint32_t positionLow, int32_t positionHigh);

    int32_t AddReader(VisuAnalyzer* analyzer, int32_t lagPercent);
    VisuAnalyzer* RemoveReader(int32_t id);
    FeedCursor* FindReader(const VisuAnalyzer* analyzer);
    FeedCursor* FindReader(int32_t id);
    // A display's refresh: the analyzer of cursor `id` takes the request, pulls and,
    // when the pull found frames, computes into it; what Compute returns (false
    // without such a cursor or without new frames).
    bool RequestData(int32_t id, VisuDataRequest& request);
    int32_t ReaderCount() const { return static_cast<int32_t>(cursors_.size()); }
    // Copies up to `frames` frames of outChannels values; sets the analyzer's status bits 0x10 / 0x20.
    int32_t ReadFrames(VisuAnalyzer* analyzer, float* out, int32_t outChannels, int32_t frames);
    void MoveCursor(FeedCursor* cursor, int64_t deltaFrames);

    // Reading targets the newest written frame instead of the play clock (the blocks
    // come from a recording: the feed monitors).
    void SetExactMode(bool exact) {
        if (exact_.exchange(exact) != exact) ++sourceGeneration_;
    }
    bool ExactMode() const { return exact_; }
    int64_t FramesWritten() const;
    int32_t BlocksWritten() const { return blocksWritten_; }
    int64_t StreamStart() const { return streamStart_; }

    // Channel names ("Left", "Right", "Mono", "CH01" …).
    void SetChannelNames(int32_t count);
    bool GetChannelName(int32_t i, std::string* name);

    // Source selection of the output feed: -1 the master, else a device; the resolved track.
    int32_t sourceSelector = -1;
    int32_t resolvedIndex = -1;
    ProjektInfo* resolvedProject = nullptr;
    // Counts the changes of the source (selection, resolved track, monitoring): the
    // windows renew their captions and start afresh when it moves.
    int32_t SourceGeneration() const { return sourceGeneration_; }
    void SourceChanged() { ++sourceGeneration_; }

    // The play clock in frames (the output feed's read target follows it); replaceable in tests.
    static std::function<int64_t()>& PlayClockSamples();

private:
    int64_t ReadTargetLocked();
    void ClearLocked();

    char letter_;
    int32_t kind_;
    // Guards the ring, the write position and the cursors. The writer holds it for the
    // copy, so a clear or a free from the user-interface thread never meets a running copy.
    mutable std::mutex lock_;
    std::mutex nameLock_;
    std::vector<float> ring_;
    int32_t channels_ = 2;
    int32_t capacity_ = 0;
    int64_t written_ = 0;  // values written since the clear
    int32_t blocksWritten_ = 0;
    int32_t blockKey_ = 0;
    bool lastStart_ = false;
    std::atomic<bool> exact_{false};
    std::atomic<int32_t> sourceGeneration_{0};
    int64_t target_ = -1;
    int64_t streamStart_ = 0;
    std::vector<FeedCursor*> cursors_;
    std::vector<std::string> names_;
};

VisualisationFeed& OutputFeed();
VisualisationFeed& InputFeed();

// The playback path's device buffer after conversion (master of the playing project).
int32_t FeedOutputVisualisation(AudioOutUnit* unit, const void* data, int32_t frames);
// One track's rendered block (16-bit or float by the engine's render mode, stereo).
int32_t FeedTrackVisualisation(ProjektInfo* pi, const void* data, int32_t frames);
// A recorded buffer of the input unit.
int32_t FeedInputVisualisation(int32_t format, int32_t channels, const void* data, int32_t bytes, int64_t position);
// A recorded buffer of a project's track that the output feed shows (its resolved
// track): taken at once (exact mode), with the recorded position; 0 when the track
// is not the one shown.
int32_t FeedRecordedTrackVisualisation(ProjektInfo* pi, int32_t trackIndex, int32_t format, int32_t channels,
                                       const void* data, int32_t bytes, int64_t position);

int32_t GetVisualisationSource();
void SetVisualisationSource(int32_t selector);
void SetVisualisedChannel(ProjektInfo* pi, int32_t index);
int32_t GetVisualisedChannel(ProjektInfo* pi);
