// Base processing of an effect while it plays: input from a fill callback or from
// the input FIFOs, the in-place, pulled and delayed queued modes, format widening,
// latency and the stream markers that travel with the data.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"

namespace {


// Moves audio through an effect in blocks. GetData is the centre: it checks the play mode, sizes
// the block in the working format, lets Process make it or passes the input through, consumes what
// was used from the input FIFOs and finally widens the result to the output format. PutData is the
// entry for pushed input and calls GetData once enough is queued; ProcessFromFillSource sets up a
// callback source and then calls GetData too. Both share the FIFOs, the input and output positions
// and the fill context. Each PushIterator on a list needs its PopIterator, also when a loop is
// left early.
bool ValidFormat(int32_t f) { return f >= kFmtShortMono && f <= kFmtFloatStereo; }

// True when ConvertFormatInPlace can turn `source` into `target`.
bool Convertible(int32_t source, int32_t target) {
    // Only conversions that keep or widen the frame are allowed. Short stereo and float mono both
    // take 4 bytes a frame, yet neither can be turned into the other.
    if (source == target) return true;
    if (target == kFmtFloatMono) return source == kFmtShortMono;
    if (target == kFmtShortStereo) return source == kFmtShortMono;
    if (target == kFmtFloatStereo) return ValidFormat(source);
    return false;
}

// These four helpers go through memcpy because a byte pointer into a caller's block need not be
// aligned for the sample type.
inline int16_t LoadShort(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline float LoadFloat(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void StoreShort(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
inline void StoreFloat(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

}  // namespace

// ---------------------------------------------------------------------------
// Formats

int32_t CAudioEffect::ConvertLength(int32_t length, int32_t a, int32_t b) {
    // Turns a byte length in format `b` into the length of the same number of frames in format
    // `a`. 800 bytes of float stereo are 100 frames, so they become 200 bytes of short mono.
    // Callers that want frames ask for short mono and halve the answer. An unknown format gives 0
    // unless both formats are equal, and the product is formed in 64 bits so that long blocks do
    // not overflow.
    if (a == b) return length;
    if (length == 0 || !ValidFormat(a) || !ValidFormat(b)) return 0;
    return static_cast<int32_t>(static_cast<int64_t>(length) * EffectFrameSize(a) / EffectFrameSize(b));
}

// `length` is the size of the block after conversion, and the source samples lie packed at its
// front. For 1024 bytes of float stereo made from short mono there are 128 frames, read from the
// first 256 bytes. The answer is -8 for an unknown format, -1 for a pair that cannot be converted
// and -3 for a null buffer.
int32_t CAudioEffect::ConvertFormatInPlace(void* buffer, int32_t length, int32_t source, int32_t target) {
    if (!ValidFormat(target)) return -8;
    if (source == target) return 0;
    if (!Convertible(source, target)) return ValidFormat(source) ? -1 : -8;
    if (!buffer || length <= 0) return buffer ? 0 : -3;
    auto* b = static_cast<uint8_t*>(buffer);
    const int32_t frames = length / EffectFrameSize(target);
    // Every widening runs from the end backwards so it can work in place.
    if (source == kFmtShortMono && target == kFmtFloatMono) {
        // Dividing by 32768 maps -32768 to -1.0 and 16384 to 0.5, so full scale stays just below
        // 1.0 on the positive side.
        for (int32_t i = frames - 1; i >= 0; --i) StoreFloat(b + 4 * i, LoadShort(b + 2 * i) / 32768.0f);
    } else if (source == kFmtShortMono && target == kFmtShortStereo) {
        for (int32_t i = frames - 1; i >= 0; --i) {
            // The sample is read before either store, because at frame 0 the output covers the
            // place it came from.
            const int16_t v = LoadShort(b + 2 * i);
            StoreShort(b + 4 * i + 2, v);
            StoreShort(b + 4 * i, v);
        }
    } else if (source == kFmtShortMono && target == kFmtFloatStereo) {
        for (int32_t i = frames - 1; i >= 0; --i) {
            const float v = LoadShort(b + 2 * i) / 32768.0f;
            StoreFloat(b + 8 * i + 4, v);
            StoreFloat(b + 8 * i, v);
        }
    } else if (source == kFmtFloatMono && target == kFmtFloatStereo) {
        for (int32_t i = frames - 1; i >= 0; --i) {
            const float v = LoadFloat(b + 4 * i);
            StoreFloat(b + 8 * i + 4, v);
            StoreFloat(b + 8 * i, v);
        }
    } else if (source == kFmtShortStereo && target == kFmtFloatStereo) {
        // Both sides are stereo here, so the loop counts samples, two per frame, and the channels
        // keep their order.
        for (int32_t i = 2 * frames - 1; i >= 0; --i) StoreFloat(b + 4 * i, LoadShort(b + 2 * i) / 32768.0f);
    }
    return 0;
}

// Every channel is converted even after one has failed; the last negative code is the answer.
// Empty slots are skipped, and `length` is cut to what the channel set holds.
int32_t CAudioEffect::ConvertFormatMulti(CAEChannelBuffers* channels, int32_t length, int32_t source, int32_t target) {
    if (!channels) return -3;
    const int32_t n = std::min(channels->length, length);
    int32_t result = 0;
    for (auto* c : channels->channel)
        if (c) {
            const int32_t r = ConvertFormatInPlace(c, n, source, target);
            if (r < 0) result = r;
        }
    return result;
}

// ---------------------------------------------------------------------------
// FIFOs

void CAudioEffect::DeleteFifoList(CZLList<CAEDataBuffer>*& list) {
    if (!list) return;
    list->PushIterator();
    while (CAEDataBuffer* f = list->GetFirst()) {
        // The entry is unlinked while the iterator still stands on it, and GetFirst then finds the
        // next one. Destroy comes before delete, as wherever a FIFO is discarded here.
        list->RemoveCurrent();
        f->Destroy();
        delete f;
    }
    list->PopIterator();
    delete list;
    // The caller's pointer is cleared through the reference, so FreeFifos may be called again and
    // finds nothing to do.
    list = nullptr;
}

void CAudioEffect::FreeFifos() {
    DeleteFifoList(m_InputFifos);
    DeleteFifoList(m_OutputFifos);
}

// Answers the number of FIFOs that now exist, which is less than `n` when memory runs out. A count
// of 0 or less changes nothing; it is not a way to delete the FIFOs.
int32_t CAudioEffect::SetFifoCount(int32_t n, int32_t firstSize) {
    if (n <= 0) return m_InputFifos ? m_InputFifos->Count() : 0;
    if (!m_InputFifos) m_InputFifos = new (std::nothrow) CZLList<CAEDataBuffer>();
    if (!m_InputFifos) return 0;
    // Surplus FIFOs are taken from the end, so the channels that remain keep their queued data.
    while (m_InputFifos->Count() > n) {
        CAEDataBuffer* f = m_InputFifos->RemoveLast();
        if (!f) break;
        f->Destroy();
        delete f;
    }
    while (m_InputFifos->Count() < n) {
        auto* f = new (std::nothrow) CAEDataBuffer;
        if (!f) break;
        f->Init(firstSize);
        if (!m_InputFifos->Append(f)) {
            f->Destroy();
            delete f;
            break;
        }
    }
    return m_InputFifos->Count();
}

void CAudioEffect::RewindInputFifos() {
    if (!m_InputFifos) return;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) f->Rewind();
    m_InputFifos->PopIterator();
}

// Copies one block from each FIFO to its channel, or from the first FIFO alone when there is a
// plain buffer. A FIFO that cannot supply `length` bytes ends the copy with -15; channels done
// before it stay filled, and FetchInput zeroes the block on that error.
int32_t CAudioEffect::ReadFromFifos(void* buffer, int32_t length, CAEChannelBuffers* channels) {
    if ((!buffer && !channels) || length <= 0) return -3;
    if (!m_InputFifos || m_InputFifos->Count() == 0) return -4;
    int32_t result = 0;
    int32_t i = 0;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i) {
        uint8_t* dst = channels ? channels->GetChannel(i, length) : static_cast<uint8_t*>(buffer);
        if (!dst) break;
        uint8_t* src = f->GetReadBuffer(length);
        if (!src) {
            result = -15;
            break;
        }
        std::memcpy(dst, src, static_cast<size_t>(length));
        if (!channels) break;
    }
    m_InputFifos->PopIterator();
    return result;
}

// Moves the markers the fill callback left in the context onto the block they belong to, turning
// frame positions into byte offsets: frame 100 in float stereo becomes 800. The context's list is
// empty afterwards, so a marker is attached once.
void CAudioEffect::AttachPendingMarkers(CAEDataBuffer* fifo, uint8_t* block) {
    if (!m_FillContext || m_FillContext->pendingMarkerCount <= 0) return;
    std::vector<TAEMarker> list;
    const int32_t frame = EffectFrameSize(m_WorkingFormat);
    while (EngineNode* n = RemHead(&m_FillContext->pendingMarkers, &m_FillContext->pendingMarkerCount)) {
        // The cast holds only while the list node is the first thing in StreamMarker. The name is
        // read before DisposeStreamMarker gives the entry up.
        auto* e = reinterpret_cast<StreamMarker*>(n);
        list.push_back({GetStreamMarkerType(e->name), e->position * frame, 0, e->value});
        DisposeStreamMarker(e);
    }
    if (!list.empty()) fifo->AddMarkers(block, list.data(), static_cast<int32_t>(list.size()));
}

// The reverse of AttachPendingMarkers: markers stored with a block go back to the context as frame
// positions when that block is read. Types outside the range from kMarkerBeat to kMarkerLoopEnd
// are not handed out.
void CAudioEffect::HandOutBlockMarkers(CAEDataBuffer* fifo, uint8_t* block) {
    if (!m_FillContext) return;
    // The first call, without a list, asks for the count; the second fills a list of that size.
    // Taking the smaller of the two answers keeps the loop inside the vector.
    const int32_t n = fifo->GetReadBlockMarkers(block, nullptr, 0);
    if (n <= 0) return;
    std::vector<TAEMarker> list(static_cast<size_t>(n));
    const int32_t got = std::min(n, fifo->GetReadBlockMarkers(block, list.data(), n));
    for (int32_t k = 0; k < got; ++k) {
        const TAEMarker& m = list[static_cast<size_t>(k)];
        if (m.type < kMarkerBeat || m.type > kMarkerLoopEnd) continue;
        const int32_t frames = ConvertLength(m.position, kFmtShortMono, m_WorkingFormat) / 2;
        AddStreamMarker(m_FillContext, frames, GetStreamMarkerName(m.type), m.value);
    }
}

// Reserves `bytes` in the FIFO, fills them from the fill source and commits them.
int32_t CAudioEffect::FetchIntoFifo(CAEDataBuffer* fifo, int32_t index, int32_t bytes, int32_t firstSize) {
    uint8_t* p = fifo->GetWriteBuffer(bytes, firstSize);
    if (!p) return -2;
    const int32_t r = FetchInput(p, bytes, nullptr);
    if (r < 0) return r;
    // One stream has one set of markers, so it travels with the first FIFO. They are attached
    // before the commit, and a failed fetch returns earlier and leaves the reserved bytes
    // uncommitted.
    if (index == 0) AttachPendingMarkers(fifo, p);
    fifo->CommitWrite(p, bytes);
    return 0;
}

// Makes `length` bytes readable in every FIFO without consuming them; GetData consumes them after
// the block has succeeded. In pull mode a short FIFO is topped up from the fill source, in the
// queued modes it is a failure. With `channelSet` the blocks are delivered there and the return
// value is null even on success.
uint8_t* CAudioEffect::FetchQueued(int32_t length, bool rewind, CAEChannelBuffers* channelSet) {
    if (channelSet) channelSet->Reset();
    if (!m_InputFifos || m_InputFifos->Count() == 0 || length <= 0) return nullptr;
    const bool pull = (m_PlayInfo.flags & 0xF0) == kPlayPull;
    // The refill size is the block size when that is smaller than the request, but at least the
    // minimum block size. A request of 2048 with block size 512 takes four fetches from an empty
    // FIFO; a minimum of 1024 makes it two.
    int32_t refill = (m_PlayInfo.blockSize >= 1 && m_PlayInfo.blockSize < length) ? m_PlayInfo.blockSize : length;
    if (m_PlayInfo.minBlockSize > 0 && refill < m_PlayInfo.minBlockSize) refill = m_PlayInfo.minBlockSize;
    int32_t firstSize = std::max(GetDelayBytes(false), length);
    if (firstSize < m_CurrentBlockLength) firstSize = m_CurrentBlockLength;

    uint8_t* first = nullptr;
    bool failed = false;
    int32_t i = 0;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f && !failed; f = m_InputFifos->GetNext(), ++i) {
        if (rewind && m_OutputPosition != 0) f->Rewind();
        while (!failed && f->GetReadableBytes() < length) {
            if (!pull) {
                // The answer of this read is not used. It is tried on a FIFO not yet marked
                // kFifoUnderrun, the flag GetData later turns into -15.
                if (!(f->flags & kFifoUnderrun)) f->GetReadBuffer(length);
                failed = true;
            } else if (FetchIntoFifo(f, i, refill, firstSize) < 0) {
                failed = true;
            }
        }
        if (failed) break;
        uint8_t* block = f->GetReadBuffer(length);
        if (channelSet) {
            channelSet->AddChannel(i, block, length);
        } else if (i == 0) {
            HandOutBlockMarkers(f, block);
            first = block;
        }
    }
    m_InputFifos->PopIterator();
    return channelSet ? nullptr : first;
}

// Gives `length` bytes of the last read block back to the FIFOs. `pointer` must belong to the
// first FIFO's block. If it lies 96 bytes into that block, the others also give back from byte 96
// of theirs, which keeps the channels aligned. A FIFO that has no last block yields -3.
int32_t CAudioEffect::ReturnReadToFifos(const uint8_t* pointer, int32_t length) {
    if (!pointer || length == 0) return -8;
    if (!m_InputFifos) return 0;
    int32_t result = 0;
    int64_t offset = -1;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) {
        // The pointer lies in the first FIFO's last read block; the other FIFOs give
        // back the same part of theirs.
        if (offset < 0) {
            result = f->ReturnRead(pointer, length);
            if (result != 0) break;
            offset = f->lastRead ? pointer - f->lastRead : 0;
            continue;
        }
        result = f->lastRead ? f->ReturnRead(f->lastRead + offset, length) : -3;
    }
    m_InputFifos->PopIterator();
    return result;
}

// Answers in bytes of the input format, although the FIFOs hold the working format: 800 bytes of
// float stereo are reported as 200 for short mono input. A channel that does not exist has 0.
int32_t CAudioEffect::GetInputFifoFill(int32_t channel) {
    EffectGuard lock(this, 0);
    if (!m_InputFifos || channel < 0) return 0;
    int32_t fill = 0, i = 0;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i)
        if (i == channel) {
            fill = ConvertLength(f->GetReadableBytes(), m_InputFormat, m_WorkingFormat);
            break;
        }
    m_InputFifos->PopIterator();
    return fill;
}

int32_t CAudioEffect::GetInputFifoFrames() {
    return ConvertLength(GetInputFifoFill(0), kFmtShortMono, m_InputFormat) / 2;
}

// Compares each FIFO with the first one. No list, or a single FIFO, counts as equal.
bool CAudioEffect::InputFifosDiffer() {
    if (!m_InputFifos) return false;
    bool differ = false, first = true;
    int32_t held = 0;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) {
        if (first) {
            held = f->GetHeldBytes();
            first = false;
        } else if (f->GetHeldBytes() != held) {
            differ = true;
        }
    }
    m_InputFifos->PopIterator();
    return differ;
}

bool CAudioEffect::HoldsOutput() {
    if (!m_OutputFifos) return false;
    bool any = false;
    m_OutputFifos->PushIterator();
    for (CAEDataBuffer* f = m_OutputFifos->GetFirst(); f; f = m_OutputFifos->GetNext())
        if (f->GetHeldBytes() > 0) any = true;
    m_OutputFifos->PopIterator();
    return any;
}

// Replaces the markers of `target` with copies and leaves this effect's own list as it was. With a
// null target, or the effect's own context, it merely reports the count.
int32_t CAudioEffect::CopyFillMarkers(EffectFillContext* target) {
    if (!m_FillContext) return 0;
    if (target && target != m_FillContext) {
        while (EngineNode* n = RemHead(&target->pendingMarkers, &target->pendingMarkerCount))
            DisposeStreamMarker(reinterpret_cast<StreamMarker*>(n));
        for (StreamMarker* e = HeadOf<StreamMarker>(&m_FillContext->pendingMarkers); e; e = NextOf(e))
            AddStreamMarker(target, e->position, e->name, e->value);
    }
    return m_FillContext->pendingMarkerCount;
}

// ---------------------------------------------------------------------------
// Fill source

int32_t CAudioEffect::SetFillSource(const FillSourceDescriptor* descriptor, int32_t startPosition,
                                    EffectFillCallback callback) {
    // The old context goes first, so a call that fails leaves the effect without a source and does
    // not leave the former one in use.
    if (m_FillContext) {
        ResetEffectRunState(m_FillContext);
        delete m_FillContext;
        m_FillContext = nullptr;
    }
    // Without a new callback the one set earlier stays in force.
    if (callback) m_FillCallback = callback;
    ReleaseFillSourceDescriptor(&m_FillSource);
    m_FillSource = nullptr;
    if (!descriptor || startPosition < 0) {
        m_FillCallback = nullptr;
        return -3;
    }
    auto* ctx = new (std::nothrow) EffectFillContext{};
    if (!ctx) return -2;
    InitEffectRunState(ctx, false);
    ctx->startPosition = startPosition;
    ctx->fillCallback = m_FillCallback;
    if (descriptor->kind < 0 || descriptor->kind > 5) {
        ResetEffectRunState(ctx);
        delete ctx;
        m_FillCallback = nullptr;
        return -16;
    }
    // A descriptor of kind 5 is copied into the context. For other kinds nothing is kept, and the
    // caller has to pass the descriptor with each GetData call, which lends it to the context
    // during the callback.
    if (descriptor->kind == 5) ctx->sourceDescriptor = CopyFillSourceDescriptor(descriptor);
    m_FillContext = ctx;
    m_FillStartPosition = startPosition;
    SetFlags(EFFECT_HAS_ASYNCH_FILL_FUNC);
    return 0;
}

int32_t CAudioEffect::ClearFillSource() {
    if (m_FillContext) {
        // This must be decided before m_FillSource is released, because its kind is part of the
        // test. A context of a kind 5 source outlives the call.
        const bool chainSource = (m_FillContext->sourceDescriptor && m_FillContext->sourceDescriptor->kind == 5) ||
                                 (m_FillSource && m_FillSource->kind == 5);
        if (!chainSource) {
            ResetEffectRunState(m_FillContext);
            delete m_FillContext;
            m_FillContext = nullptr;
        }
    }
    ClearFlags(EFFECT_HAS_ASYNCH_FILL_FUNC);
    m_FillCallback = nullptr;
    ReleaseFillSourceDescriptor(&m_FillSource);
    m_FillSource = nullptr;
    m_FillStartPosition = -1;
    return 0;
}

// Counts in frames from the start position. A negative start means that no source is set and is
// returned unchanged, which ProcessFromFillSource tests for.
int32_t CAudioEffect::GetSourcePosition() {
    if (m_FillStartPosition < 0) return m_FillStartPosition;
    const int32_t frame = EffectFrameSize(m_OutputFormat);
    return m_FillStartPosition + (frame > 0 ? static_cast<int32_t>(m_OutputPosition / frame) : 0);
}

// Gets input by play mode, straight from the callback or from the FIFOs. On any error the block is
// filled with zeros, so a caller that goes on regardless plays silence and not old memory. The
// error code is still returned.
int32_t CAudioEffect::FetchInput(void* buffer, int32_t length, CAEChannelBuffers* channels) {
    if (!buffer && !channels) return -3;
    if (length == 0) return 0;
    int32_t r;
    switch (m_PlayInfo.flags & 0xF0) {
        case kPlayPull: r = FetchFromFillFunction(buffer, length); break;
        case kPlayQueuedPulled:
        case kPlayQueuedDelayed: r = ReadFromFifos(buffer, length, channels); break;
        default: r = -14; break;
    }
    if (r < 0 && length > 0) {
        if (buffer)
            std::memset(buffer, 0, static_cast<size_t>(length));
        else
            channels->ZeroAll(length);
    }
    return r;
}

// Asks the callback for the frames that fill `length` bytes of the working format. For 1024 bytes
// of float stereo and short mono input it requests 256 bytes, which are then widened in place to
// 1024. It answers -4 unless the effect is playing or making a block and has a callback.
int32_t CAudioEffect::FetchFromFillFunction(void* buffer, int32_t length) {
    if (!buffer || length == 0) return -3;
    if (GetState() != EFFECT_CALC_ASYNCH && !HasFlags(EFFECT_LOCAL_PLAYING)) return -4;
    EffectFillContext* ctx = m_FillContext;
    if (!ctx || !ctx->fillCallback) return -4;
    const int32_t request = ConvertLength(length, m_InputFormat, m_WorkingFormat);
    ctx->requestBuffer = buffer;
    ctx->requestLength = request;
    // Counted before the callback runs, and in working format bytes. GetData compares this
    // position before and after Process to learn whether Process pulled input by itself.
    m_InputPosition += static_cast<uint32_t>(length);
    ctx->inputFormat = m_InputFormat;
    ctx->isFloat = (m_InputFormat == kFmtFloatMono || m_InputFormat == kFmtFloatStereo) ? 1 : 0;
    ctx->is16Bit = ctx->isFloat ? 0 : 1;
    // The callback writes the request into the caller's block: a request longer
    // than the block (an input format wider than the working format) is refused.
    if (request < 1 || request > length) return -2;
    // The descriptor is lent for one call and taken back below, since GetData holds it only while
    // it runs itself.
    const bool lent = ctx->sourceDescriptor == nullptr;
    if (lent) ctx->sourceDescriptor = m_FillSource;
    // The state is remembered so that BeforeFill and AfterFill stay paired even if the callback
    // switches the effect on or off.
    const bool on = IsOn();
    if (on) BeforeFill();
    const int32_t cb = ctx->fillCallback(ctx);
    if (on) AfterFill();
    const bool chainSource = ctx->sourceDescriptor && ctx->sourceDescriptor->kind == 5;
    // The two conventions differ at 0: a kind 5 source reports success with it, the others
    // failure. The kind has to be read before the lent descriptor is taken back.
    const bool ok = chainSource ? cb >= 0 : cb != 0;
    if (lent) ctx->sourceDescriptor = nullptr;
    if (!ok) return -2;
    if (m_InputFormat != m_WorkingFormat) {
        const int32_t r = ConvertFormatInPlace(buffer, length, m_InputFormat, m_WorkingFormat);
        if (r < 0) return r;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Latency

int32_t CAudioEffect::GetDelayBytes(bool latencyOnly) {
    // Negative parts count as 0, since RecomputeLatency uses -4 for a value that is not known.
    // Latency 512, extra delay -4 and second extra delay 1000 give 1512 bytes, or 512 with
    // `latencyOnly`. The sum is made in 64 bits and capped at the largest int32_t.
    const int32_t lb = m_LatencyBytes < 0 ? 0 : m_LatencyBytes;
    if (latencyOnly) return lb;
    const int64_t sum = static_cast<int64_t>(lb) + (m_ExtraDelay < 0 ? 0 : m_ExtraDelay) +
                        (m_ExtraDelay2 < 0 ? 0 : m_ExtraDelay2);
    return sum < 0 ? 0 : static_cast<int32_t>(std::min<int64_t>(sum, 0x7FFFFFFF));
}

// The delay that has to be made by queueing. An effect that already delays its own output by its
// latency has that part taken off, so 1512 bytes with a latency of 512 leave 1000.
int32_t CAudioEffect::GetQueuedDelayBytes() {
    const int32_t all = GetDelayBytes(false);
    if (!m_DelaysOwnOutput) return all;
    return std::max(0, all - GetDelayBytes(true));
}

// Sets the latency to the effect's own frames plus those of the active effects found below it,
// which recompute theirs in the same recursion. An effect that would not process has 0; one that
// cannot tell its latency gets -4 in both fields.
int32_t CAudioEffect::RecomputeLatency() {
    const int32_t oldL = m_Latency, oldB = m_LatencyBytes;
    m_Latency = 0;
    m_LatencyBytes = 0;
    if (IsActive() && (HasFlags(EFFECT_ENGINE_LOCAL) || (!IsBypassed() && ChangesSignal()))) {
        int32_t l = GetLatency();
        if (l < 0) {
            m_Latency = m_LatencyBytes = -4;
        } else {
            for (CAudioEffect* c = FindFirst(4, 0x60); c; c = FindNext(4, 0x60)) {
                if (c == this || !c->IsActive()) continue;
                const int32_t cl = c->RecomputeLatency();
                if (cl >= 1) l += cl;
            }
            m_Latency = l;
            if (ValidFormat(m_OutputFormat)) {
                // The format number carries its layout: bit 2 means stereo, bit 1 means float. A
                // latency of 256 frames in float stereo is 256 * 2 * 4 = 2048 bytes.
                const int32_t ch = (m_OutputFormat & 2) ? 2 : 1;
                const int32_t bpv = (m_OutputFormat & 1) ? 4 : 2;
                m_LatencyBytes = l * ch * bpv;
            } else {
                m_LatencyBytes = -4;
            }
        }
    }
    // A changed latency makes the extra delay stale; -4 makes GetDelayBytes count it as 0.
    if (m_Latency != oldL || m_LatencyBytes != oldB) m_ExtraDelay = -4;
    return m_Latency;
}

// Without `recompute` this is the value of the last RecomputeLatency, with the error value shown
// as 0.
int32_t CAudioEffect::GetCurrentLatency(bool recompute) {
    if (recompute) RecomputeLatency();
    return m_Latency < 0 ? 0 : m_Latency;
}

// ---------------------------------------------------------------------------
// Processing

int32_t CAudioEffect::CheckProcessArgs(void* buffer, int32_t length, CAEChannelBuffers* channels) {
    // Zero length is refused here, while a negative one passes and is caught in Process. A channel
    // set may not be asked for more than it holds.
    if (!buffer && !channels) return -3;
    if (length == 0) return -3;
    if (channels && length > channels->length) return -3;
    if (channels && GetKind() == 0 && !(m_Capabilities & kCapMultiChannel)) return -1;
    return 0;
}

// The base leaves the block as it is and reports success, so Process then delivers its input
// unchanged.
int32_t CAudioEffect::ProcessInPlace(void*, int32_t) { return 0; }

// Gets one block of input into `buffer` and has ProcessInPlace work on it. In pull mode the input
// comes directly from the fill source and bypasses the FIFOs; in the queued modes it is copied
// from the first FIFO and stays there until GetData consumes it.
int32_t CAudioEffect::Process(void* buffer, int32_t length, EffectRateRecord*, CAEChannelBuffers* channels) {
    int32_t r = CheckProcessArgs(buffer, length, channels);
    if (r < 0) return r;
    if (length < 0) return -3;
    switch (m_PlayInfo.flags & 0xF0) {
        case kPlayPull: r = FetchInput(buffer, length, nullptr); break;
        case kPlayQueuedPulled:
        case kPlayQueuedDelayed: {
            if (!buffer) return -3;
            uint8_t* p = FetchQueued(length, false, nullptr);
            if (!p) return -2;
            std::memcpy(buffer, p, static_cast<size_t>(length));
            r = 0;
            break;
        }
        default: return -2;
    }
    if (r < 0) return r;
    if (!(m_Capabilities & kCapInPlace)) return -1;
    // The former state is put back whatever ProcessInPlace answers, because GetData runs this
    // under EFFECT_CALC_ASYNCH and relies on it afterwards.
    const uint32_t prev = GetState();
    SetState(EFFECT_CALC);
    r = ProcessInPlace(buffer, length);
    SetState(prev);
    return r;
}

// Chooses between the two paths of GetData. Kind 2 processes whenever it is active; the others
// need a running local engine or a reason to run, that is, no bypass and a changed signal.
bool CAudioEffect::ProcessesBlock() {
    if (GetKind() == 2) return IsActive();
    return IsActive() && (HasFlags(EFFECT_ENGINE_LOCAL) || (!IsBypassed() && ChangesSignal()));
}

// Delivers one block in the output format. Answers 0 on success, 1 for an empty request and a
// negative code otherwise: -3 for a missing buffer or fewer than 4 bytes, -4 for an effect not
// ready to play or without a source, -14 for a wrong play mode, -15 for a queue that ran short.
// With a channel set its own length is used and `length` is ignored.
int32_t CAudioEffect::GetData(void* buffer, int32_t length, FillSourceDescriptor* source,
                              CAEChannelBuffers* channels) {
    const int32_t request = channels ? channels->length : length;
    const int32_t nch = channels ? channels->count : (buffer ? 1 : 0);
    if (request == 0) return 1;
    SetFifoCount(nch, request);
    if (nch == 0 || request <= 3) return -3;
    if (!(m_Capabilities & kCapGetData) || GetKind() == 1) return -1;

    EffectGuard lock(this, 9);
    const uint32_t savedState = GetState();
    // `source` replaces the member for this call only, so each way out from here has to put the
    // saved pointer back.
    FillSourceDescriptor* savedSource = m_FillSource;
    if (source) m_FillSource = source;
    if (!m_FillSource) {
        m_FillSource = savedSource;
        return -4;
    }
    const int32_t mode = m_PlayInfo.flags & 0xF0;
    int32_t r = 0;
    if (!HasFlags(EFFECT_LOCAL_PLAYING) || GetState() != EFFECT_OPENED ||
        (mode == kPlayPull && !HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC)))
        r = -4;
    else if ((m_PlayInfo.flags & 0xD0) != kPlayPull && (m_PlayInfo.flags & 0xD0) != kPlayQueuedPulled &&
             (m_PlayInfo.flags & 0xD0) != kPlayQueuedDelayed)
        r = -14;

    // Fixed before the temporary bypass below, which would otherwise change the answer for the
    // block being made.
    const bool processes = ProcessesBlock();
    bool tempBypass = false;
    bool wasModified = false;
    if (HasFlags(EFFECT_ENGINE_LOCAL) && !ChangesSignal() && !IsBypassed()) {
        // The bypass is undone at the end, and the modified mark is cleared again if it was not
        // set before, so that playing does not make the effect look edited.
        wasModified = HasFlags(EFFECT_MODIFIED);
        SetBypass(true, false, false);
        tempBypass = true;
    }

    const int32_t kind = GetKind();
    const bool converts = (kind != 2 || !processes) && m_OutputFormat != m_WorkingFormat;
    int32_t block = request;
    // A request of 2048 bytes in float stereo with a short mono working format gives a block of
    // 512 bytes, widened to 2048 at the end. Kinds 2 and 4 get the whole request as their block
    // when they process.
    if ((kind != 2 && kind != 4) || !processes) block = ConvertLength(request, m_WorkingFormat, m_OutputFormat);
    if (r == 0 && block == 0) r = -1;
    // The block is made in the working format inside the caller's buffer and then
    // widened to the output format; a working format wider than the output would
    // not fit, so such a block is refused before anything is written.
    if (r == 0 && converts && !Convertible(m_WorkingFormat, m_OutputFormat)) r = -1;
    if (r == 0 && block > request) r = -1;
    m_CurrentBlockLength = block;

    bool ran = false;
    if (r == 0 && processes) {
        ran = true;
        if (!HasFlags(EFFECT_ENGINE_GLOBAL)) StartGlobalEngine();
        if (!HasFlags(EFFECT_ENGINE_LOCAL)) StartLocalEngine();
        // FetchFromFillFunction accepts this state, and PutData refuses delayed queueing with -6
        // while it is set.
        SetState(EFFECT_CALC_ASYNCH);
        if (m_InputFifos) {
            m_InputFifos->PushIterator();
            // Counting must start before Process, as the count shows below whether Process read
            // from the FIFO.
            for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) f->StartCounting();
            m_InputFifos->PopIterator();
        }
        EffectRateRecord rate;
        const uint32_t inputBefore = m_InputPosition;
        r = Process(buffer, block, &rate, channels);
        // An effect that reads its input ahead (look-ahead rings) may make a block
        // from input it took earlier: its source is in step while the input taken
        // reaches past this block.
        const bool tookInput = m_InputPosition != inputBefore ||
                               static_cast<int32_t>(m_InputPosition - static_cast<uint32_t>(m_OutputPosition)) >= block;
        if (m_FillContext) {
            // The request pointed into the caller's buffer, which need not exist after this call.
            m_FillContext->requestBuffer = nullptr;
            m_FillContext->requestLength = 0;
        }
        // When Process changed the rate or reported the end, the block length no longer measures
        // the input used, so the FIFOs get -1 and not a byte count.
        const bool scaled = std::fabs(rate.rateFactor - 1.0f) >= 1e-6f || rate.endFlag;
        const int32_t frame = EffectFrameSize(m_WorkingFormat);
        if (m_InputFifos) {
            int32_t i = 0;
            m_InputFifos->PushIterator();
            for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i) {
                const int32_t counted = f->GetCountedBytes();
                f->StopCounting();
                if (scaled) {
                    f->Consume(-1, nullptr, 1);
                } else if (mode == kPlayPull) {
                    if (r >= 0 && counted <= 0) {
                        // A Process that made its block without taking input keeps
                        // the source in step by pulling one block and dropping it.
                        // A Process that pulled its input directly (now or ahead) has
                        // nothing more to take.
                        if (tookInput) continue;
                        // The pulled block is consumed at once: its purpose is to move the source
                        // on by as much as was played.
                        const int32_t fr = FetchIntoFifo(f, i, block, 0);
                        if (fr < 0) {
                            r = fr;
                            continue;
                        }
                        f->Consume(block, &rate, frame);
                    } else if (r >= 0) {
                        f->Consume(block, &rate, frame);
                    }
                } else if (f->flags & kFifoUnderrun) {
                    // Process reports a short queue as -2. The flag tells that case apart as -15,
                    // on which PutData rebuilds the delay.
                    r = -15;
                } else if (r >= 0) {
                    // Consumed only after success, so the input of a failed block remains in the
                    // FIFO.
                    f->Consume(block, &rate, frame);
                }
            }
            m_InputFifos->PopIterator();
        }
        m_OutputPosition += block;
        SetState(savedState);
    } else if (r == 0) {
        ran = true;
        if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
        // Pass the input through: first what the FIFOs still hold, then fresh input.
        int32_t d = -1;
        bool same = true;
        if (m_InputFifos) {
            m_InputFifos->PushIterator();
            for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) {
                // Unlike the processing path this one starts from the rewound FIFOs, then checks
                // that they all offer the same number of bytes, kept in `d`.
                f->Rewind();
                const int32_t u = f->GetReadableBytes();
                if (d < 0)
                    d = u;
                else if (u != d)
                    same = false;
            }
            m_InputFifos->PopIterator();
        }
        if (d < 0) d = 0;
        int32_t copied = 0;
        if (same) {
            if (d == 0) {
                r = FetchInput(buffer, block, channels);
                m_OutputPosition += block;
            } else {
                // With a block of 2048 and 512 bytes queued, 512 come from the FIFOs and the
                // remaining 1536 from FetchInput, which leaves zeros there if it fails.
                const int32_t g = std::min(block, d);
                int32_t i = 0;
                m_InputFifos->PushIterator();
                for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i) {
                    uint8_t* dst = channels ? channels->GetChannel(i, 0) : (i == 0 ? static_cast<uint8_t*>(buffer) : nullptr);
                    uint8_t* src = f->GetReadBuffer(g);
                    if (dst && src) std::memcpy(dst, src, static_cast<size_t>(g));
                    f->Consume(g, nullptr, 1);
                    if (g == d) f->Consume(-1, nullptr, 1);
                }
                m_InputFifos->PopIterator();
                copied = g;
                m_OutputPosition += g;
                if (g < block) {
                    if (channels) {
                        // The channel set is moved past the part already copied so that the fetch
                        // writes behind it, and then moved back for the caller and for the
                        // conversion below.
                        channels->Advance(g);
                        FetchInput(nullptr, block - g, channels);
                        channels->Rewind();
                    } else {
                        FetchInput(static_cast<uint8_t*>(buffer) + g, block - g, nullptr);
                    }
                    m_OutputPosition += block - g;
                }
            }
        } else {
            d = 0;
        }
        // The input is ahead of the output by what is still queued. With the output at 10000, 3072
        // bytes found and 2048 copied, the input stands at 11024. This replaces what
        // FetchFromFillFunction added.
        m_InputPosition = static_cast<uint32_t>(m_OutputPosition + (d - copied));
    }
    if (ran) m_CurrentBlockLength = 0;
    if (tempBypass) {
        SetBypass(false, false, false);
        if (!wasModified) ClearFlags(EFFECT_MODIFIED);
    }
    if (r == 0 && converts) {
        // `request` is the size after widening, as ConvertFormatInPlace expects, not the smaller
        // block size.
        r = channels ? ConvertFormatMulti(channels, request, m_WorkingFormat, m_OutputFormat)
                     : ConvertFormatInPlace(buffer, request, m_WorkingFormat, m_OutputFormat);
    }
    m_FillSource = savedSource;
    return r;
}

// Refills each FIFO to exactly the queued delay after it ran short: zeros first, then the newest
// unread bytes. With a delay of 4096 and 1000 bytes unread it writes 3096 zeros and those 1000
// bytes. Unread data beyond the delay is dropped from the old end.
void CAudioEffect::PrimeDelay() {
    if (!m_InputFifos) return;
    int32_t t = 0, i = 0;
    m_InputFifos->PushIterator();
    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i) {
        if (i == 0) {
            // Done once, at the first FIFO, so that every channel gets the same length.
            StopLocalEngine();
            RecomputeLatency();
            t = GetQueuedDelayBytes();
        }
        const int32_t unread = f->GetReadableBytes();
        const int32_t keep = std::min(unread, t);
        const int32_t oldHeld = f->GetHeldBytes();
        std::vector<uint8_t> newest(static_cast<size_t>(keep));
        // The bytes are saved outside the FIFO first, because GetWriteBuffer may move its storage.
        if (keep > 0) std::memcpy(newest.data(), f->readPos + (unread - keep), static_cast<size_t>(keep));
        if (t > 0) {
            uint8_t* p = f->GetWriteBuffer(t, 0);
            if (p) {
                std::memset(p, 0, static_cast<size_t>(t - keep));
                if (keep > 0) std::memcpy(p + (t - keep), newest.data(), static_cast<size_t>(keep));
                f->CommitWrite(p, t);
            }
        }
        // The old content lies in front of the new block, so consuming its former size leaves just
        // what was written.
        if (oldHeld > 0) f->Consume(oldHeld, nullptr, 1);
        // Only the zeros are new input; the kept bytes were counted when PutData wrote them.
        if (i == 0) m_InputPosition += static_cast<uint32_t>(t - keep);
    }
    m_InputFifos->PopIterator();
}

// Takes pushed input and, depending on the mode, returns output in the same memory. The answer is
// the number of bytes handled, 0 when nothing was produced or a negative code. `take` is how many
// bytes are real input, with -1 for the whole block; a larger value is cut to the block length.
int32_t CAudioEffect::PutData(void* buffer, int32_t length, int32_t take, FillSourceDescriptor* source,
                              CAEChannelBuffers* channels) {
    const int32_t len = channels ? channels->length : length;
    const int32_t nch = channels ? channels->count : (buffer ? 1 : 0);
    if (nch == 0 || len < 4) return -3;
    if (take == -1) take = len;
    if (take < 0) return -3;
    take = std::min(take, len);
    if (GetKind() == 1) return -1;

    FillSourceDescriptor* savedSource = m_FillSource;
    if (source) m_FillSource = source;
    int32_t r = 0;
    {
        EffectGuard lock(this, 8);
        const uint32_t state = GetState();
        if (state != EFFECT_OPENED && state != EFFECT_CALC_ASYNCH) {
            r = -2;
        } else if (!HasFlags(EFFECT_GLOBAL_PLAYING)) {
            r = -4;
        } else {
            // Local playing starts with the first block that arrives, so callers need to start
            // only the global part themselves.
            if (!HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStart(0);
            if (HasFlags(EFFECT_LOCAL_PLAYING)) {
                SetFifoCount(nch, len);
                const int32_t flags = m_PlayInfo.flags;
                auto channelData = [&](int32_t i) -> uint8_t* {
                    return channels ? channels->GetChannel(i, 0) : (i == 0 ? static_cast<uint8_t*>(buffer) : nullptr);
                };
                // Writes `take` bytes of every channel into its FIFO; the answer is 0
                // when all were accepted, else the last failing write's code.
                auto writeAll = [&]() -> int32_t {
                    int32_t last = 0, i = 0;
                    m_InputFifos->PushIterator();
                    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext(), ++i) {
                        const int32_t w = f->Write(channelData(i), take);
                        if (w != 0) last = w;
                    }
                    m_InputFifos->PopIterator();
                    return last;
                };
                // All channels must have enough, since GetData makes one block from the same
                // stretch of every FIFO.
                auto allHold = [&](int64_t bytes) {
                    bool ok = true;
                    m_InputFifos->PushIterator();
                    for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext())
                        if (f->GetReadableBytes() < bytes) ok = false;
                    m_InputFifos->PopIterator();
                    return ok;
                };
                if (flags & kPlayQueuedPulled) {
                    if (!m_InputFifos) {
                        r = -4;
                    } else {
                        const int32_t w = writeAll();
                        // Until the FIFOs hold the whole delay the block is merely stored and the
                        // answer is 0. After that GetData runs, and its 0 becomes `len` while its
                        // positive answer for an empty request becomes 0.
                        if (w == 0 && allHold(GetDelayBytes(false))) {
                            const int32_t g = GetData(nullptr, 0, source, channels);
                            r = g == 0 ? len : (g < 0 ? g : 0);
                        } else {
                            r = w;
                        }
                    }
                } else if (flags & kPlayQueuedDelayed) {
                    if (state == EFFECT_CALC_ASYNCH) {
                        r = -6;
                    } else if (!m_InputFifos) {
                        r = -4;
                    } else {
                        // The position before this write decides how much of the block still falls
                        // into the initial delay.
                        const uint32_t u = m_InputPosition;
                        const int32_t w = writeAll();
                        if (w != 0) {
                            r = w;
                        } else {
                            const uint32_t t = static_cast<uint32_t>(GetQueuedDelayBytes());
                            // With a delay of 1536 and blocks of 1024, the first call gives 1024
                            // zeros. The second starts at 1024, gives 512 zeros and 512 bytes of
                            // sound. From the third on, at 2048, there are none.
                            const int32_t zero =
                                u < t ? static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(len), t - u)) : 0;
                            // The input must already be in the FIFOs here, because these zeros
                            // overwrite it in the caller's memory.
                            for (int32_t i = 0; i < nch; ++i)
                                if (uint8_t* d = channelData(i)) std::memset(d, 0, static_cast<size_t>(zero));
                            m_InputPosition += static_cast<uint32_t>(take);
                            const int32_t rest = len - zero;
                            // A block of pure silence counts as handled in full.
                            r = len;
                            // In the second call of that example the FIFOs need 512 + 1536 = 2048
                            // bytes, just what two blocks brought. Once the delay has passed the
                            // test is left out, and a short queue shows up as -15 from GetData.
                            if (rest > 0 && (u >= t || allHold(static_cast<int64_t>(rest) + t))) {
                                int32_t g;
                                if (channels) {
                                    channels->Advance(zero);
                                    g = GetData(nullptr, 0, source, channels);
                                    channels->Rewind();
                                } else {
                                    g = GetData(static_cast<uint8_t*>(buffer) + zero, rest, source, nullptr);
                                }
                                if (g == -15) {
                                    // The FIFOs are filled up for the next call, but this block is
                                    // still reported as failed.
                                    PrimeDelay();
                                    r = -15;
                                } else if (g < 0) {
                                    r = g;
                                }
                            }
                        }
                    }
                } else if (flags & kPlayInPlace) {
                    if (!IsActive()) {
                        r = 0;
                    } else if (!(m_Capabilities & kCapInPlace)) {
                        r = -1;
                    } else if (take == 0 || !buffer) {
                        r = -3;
                    } else {
                        const uint32_t prev = GetState();
                        SetState(EFFECT_CALC);
                        // This mode works directly in the caller's buffer, without FIFOs,
                        // positions or format conversion, and on `take` bytes only.
                        const int32_t p = ProcessInPlace(buffer, take);
                        SetState(prev);
                        r = p == 0 ? take : (p < 0 ? p : 0);
                    }
                } else {
                    r = -14;
                }
            }
        }
    }
    m_FillSource = savedSource;
    return r;
}

// Makes a block from a callback source and sets up playing when needed. If no source can be set up
// the block is filled with zeros and the answer is 0; a failing LocalPlayStart also gives zeros,
// but returns its code.
int32_t CAudioEffect::ProcessFromFillSource(void* buffer, int32_t length, FillSourceDescriptor* descriptor,
                                            int32_t startPosition, int32_t inputFormat, int32_t outputFormat,
                                            EffectFillCallback callback) {
    EffectGuard lock(this, 19);
    const int32_t pos = GetSourcePosition();
    // A caller that asks for another place than the one reached has jumped. Effects with
    // kCapRestartOnJump are stopped, so that the block below starts them afresh at the new
    // position; the others play on across the jump.
    if (pos >= 0 && pos != startPosition && (m_Capabilities & kCapRestartOnJump) && HasFlags(EFFECT_LOCAL_PLAYING)) {
        LocalPlayStop();
        if (m_FillContext) m_FillContext->runFlags &= ~kRunFlagStarted;
    }
    auto zero = [&]() {
        if (buffer && length > 0) std::memset(buffer, 0, static_cast<size_t>(length));
    };
    if (!HasFlags(EFFECT_LOCAL_PLAYING)) {
        // The formats are set before the source and LocalPlayStart, while the effect is not
        // playing.
        SetProperty(4, inputFormat);
        SetProperty(5, outputFormat);
        if (SetFillSource(descriptor, startPosition, callback) == 0) {
            const int32_t lr = LocalPlayStart(0);
            if (lr != 0) {
                zero();
                return lr;
            }
        }
    }
    if (HasFlags(EFFECT_LOCAL_PLAYING) && HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC))
        return GetData(buffer, length, descriptor, nullptr);
    zero();
    return 0;
}
