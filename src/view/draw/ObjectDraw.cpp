// Object boxes, labels, handles and frames of the arrangement.
#include "view/draw/ObjectDraw.h"

#include "midi/MidiDraw.h"
#include "view/objecteditor/ObjectPan.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <memory>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/ObjectRender.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/signal/EffectKinds.h"
#include "engine/timeline/TrackDisplay.h"
#include "fxdialogs/stretch/TempoPitchEditor.h"
#include "platform/gfx/Objects.h"
#include "platform/res/Strings.h"
#include "ui/time/TimeText.h"
#include "view/draw/DrawPrimitives.h"
#include "view/fades/FadeGain.h"
#include "view/draw/TrackDraw.h"
#include "view/arrangement/ViewState.h"

namespace pg = plat::gfx;

namespace {
// The handle rectangles of one object in one display section.
struct SectionHandles {
    pg::RECT r[kHandleKinds];
    SectionHandles() {
        for (pg::RECT& x : r) x = {-1, -1, -1, -1};
    }
};
// One stored handle rectangle, absent (all -1) until set.
struct StoredRect {
    pg::RECT r{-1, -1, -1, -1};
};
bool IsAbsent(const pg::RECT& r) { return r.left == -1 && r.top == -1 && r.right == -1 && r.bottom == -1; }

// Per-object draw data without a heap node for each object: an open-addressed
// index (linear probing, at most half full) from the object's address to a record
// number, and the records' values in blocks that never move, each value made with
// its default when its block is: the draw index of every object, and the handle
// rectangles of each display section and kind, whose blocks are made only when a
// handle of that section and kind is set (a track shows a few kinds only). A paint visits every object of a track, so a node each would
// cost an allocation an object.
class ObjectDrawTable {
public:
    static constexpr size_t kNone = ~size_t{0};
    size_t Find(const PlayListEntry* o) const {
        if (slots_.empty()) return kNone;
        for (size_t i = Home(o);; i = (i + 1) & (slots_.size() - 1)) {
            if (slots_[i].key == o) return slots_[i].index;
            if (!slots_[i].key) return kNone;
        }
    }
    // The record of o, made when it has none.
    size_t Insert(const PlayListEntry* o) {
        if (2 * (count_ + 1) > slots_.size()) Grow();
        Slot& s = Probe(o);
        if (!s.key) {
            if (count_ == indexes_.size() * kBlock) indexes_.push_back(std::make_unique<int32_t[]>(kBlock));
            s.key = o;
            s.index = count_++;
        }
        return s.index;
    }
    // Room in the index for `more` records besides those it has, made in one step.
    void Reserve(size_t more) {
        int bits = bits_;
        while ((size_t{1} << bits) < 2 * (count_ + more)) ++bits;
        if (bits > bits_) Rehash(bits);
    }
    int32_t& DrawIndex(size_t i) { return indexes_[i / kBlock][i % kBlock]; }
    // The handle of record i in section s of that kind; all -1 when its block was never made.
    pg::RECT Handle(size_t i, int32_t s, int32_t kind) const {
        const auto& blocks = handles_[s][kind];
        return i / kBlock < blocks.size() && blocks[i / kBlock] ? blocks[i / kBlock][i % kBlock].r : pg::RECT{-1, -1, -1, -1};
    }
    // Sets that handle; an absent one where no block was made stays without one.
    void SetHandle(size_t i, int32_t s, int32_t kind, const pg::RECT& r) {
        auto& blocks = handles_[s][kind];
        const bool made = i / kBlock < blocks.size() && blocks[i / kBlock];
        if (!made) {
            if (IsAbsent(r)) return;
            if (blocks.size() <= i / kBlock) blocks.resize(i / kBlock + 1);
            blocks[i / kBlock] = std::make_unique<StoredRect[]>(kBlock);
        }
        blocks[i / kBlock][i % kBlock].r = r;
    }

    // The handle blocks of one section for the records of one block number, looked
    // up once for a walk whose records mostly share it (the records of a track's
    // objects are made one after another). Blocks are never freed, so a block once
    // found stays valid; one not found is looked for again when a handle needs it.
    struct SectionCursor {
        int32_t s = 0;
        size_t block = kNone;
        StoredRect* at[kHandleKinds] = {};
    };
    // Sets every handle of o in section c.s as SetHandle does; an object without a
    // record whose handles are all absent gets none. Only this cursor's walk may make
    // blocks of that section while it is used.
    void SetHandles(const PlayListEntry* o, SectionCursor& c, const pg::RECT (&r)[kHandleKinds]) {
        const size_t i = RecordFor(o, r);
        if (i == kNone) return;
        const size_t b = i / kBlock, j = i % kBlock;
        if (b != c.block) {
            c.block = b;
            for (int32_t k = 0; k < kHandleKinds; ++k) c.at[k] = BlockAt(c.s, k, b);
        }
        for (int32_t k = 0; k < kHandleKinds; ++k) {
            if (c.at[k]) {
                c.at[k][j].r = r[k];
            } else if (!IsAbsent(r[k])) {
                SetHandle(i, c.s, k, r[k]);
                c.at[k] = BlockAt(c.s, k, b);
            }
        }
    }

private:
    static constexpr size_t kBlock = 1024;
    // The record of o for handles r: none when o has none and every handle is absent
    // (an object without a record reads as all absent), else o's, made if need be.
    size_t RecordFor(const PlayListEntry* o, const pg::RECT (&r)[kHandleKinds]) {
        const size_t i = Find(o);
        if (i != kNone || std::all_of(std::begin(r), std::end(r), IsAbsent)) return i;
        return Insert(o);
    }
    StoredRect* BlockAt(int32_t s, int32_t kind, size_t b) const {
        const auto& blocks = handles_[s][kind];
        return b < blocks.size() ? blocks[b].get() : nullptr;
    }
    struct Slot {
        const PlayListEntry* key = nullptr;
        size_t index = 0;
    };
    size_t Home(const PlayListEntry* o) const {
        // The address in units of 64 bytes, its higher part folded onto the lower:
        // objects taken one after another from the pool sit in slots one after
        // another, so that a walk along a track reads the index in order.
        const uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(o)) >> 6;
        return static_cast<size_t>((x ^ (x >> bits_) ^ (x >> (2 * bits_))) & (slots_.size() - 1));
    }
    Slot& Probe(const PlayListEntry* o) {
        size_t i = Home(o);
        while (slots_[i].key && slots_[i].key != o) i = (i + 1) & (slots_.size() - 1);
        return slots_[i];
    }
    void Grow() { Rehash(slots_.empty() ? 10 : bits_ + 1); }
    void Rehash(int bits) {
        std::vector<Slot> old;
        old.swap(slots_);
        bits_ = std::max(bits, 10);
        slots_.assign(size_t{1} << bits_, Slot{});
        for (const Slot& s : old)
            if (s.key) Probe(s.key) = s;
    }
    std::vector<Slot> slots_;
    std::vector<std::unique_ptr<int32_t[]>> indexes_;
    std::vector<std::unique_ptr<StoredRect[]>> handles_[3][kHandleKinds];
    size_t count_ = 0;
    int bits_ = 0;
};

// Kept beside the objects: handle rectangles and draw indexes are rewritten by
// every drawing, so a reused object address only ever sees fresh values.
ObjectDrawTable& DrawTable() {
    static ObjectDrawTable t;
    return t;
}

uint32_t Flags1(const ProjektInfo* pi) { return DrawFlags(pi); }

bool ShowsVolume(const SampleInfo* t) { return t && (t->si_TrackFlags & TRK_OBJECT_VOLUME); }
// While the tempo-pitch editor of a destructive edit is open, the object that plays
// through its effect is shown as long as the editor's time factor makes it: its
// source span times the factor. The editor stretches that object along with the
// factor (so that its play lasts as long), so only what its own stretch does not
// yet give is applied here: factor x stretch, 1 once the two agree.
double EditorDrawFactor(const PlayListEntry* o) {
    CAudioEffect* effect = GetEditorTempoEffect();
    if (!effect || !o) return 1.0;
    EffectSlotArray* s = GetObjectEffectSlots(const_cast<PlayListEntry*>(o), false);
    if (!s || !s->es_Slots) return 1.0;
    for (int32_t i = 0; i < s->es_Count; ++i)
        if (s->es_Slots[i] && ChainContainsEffect(s->es_Slots[i], effect)) {
            const double f = GetEditorTimeFactor() * (o->ple_Stretch > 0 ? o->ple_Stretch : 1.0);
            return f > 0 ? f : 1.0;
        }
    return 1.0;
}

int32_t EffEnd(const PlayListEntry* o) {
    const int32_t end = o->ple_EndZeit2 > o->ple_StartZeit ? o->ple_EndZeit2 : o->ple_EndZeit;
    const double f = EditorDrawFactor(o);
    if (f == 1.0) return end;
    return static_cast<int32_t>(std::lround(o->ple_StartZeit + (double(end) - o->ple_StartZeit) * f));
}

void SetRect(PlayListEntry* o, int32_t kind, int32_t s, int32_t l, int32_t t, int32_t r, int32_t b) {
    ObjectDrawTable& table = DrawTable();
    const pg::RECT rect{l, t, r, b};
    size_t i = table.Find(o);
    if (i == ObjectDrawTable::kNone) {
        // An absent record reads as all -1: clearing it needs none.
        if (l == -1 && t == -1 && r == -1 && b == -1) return;
        i = table.Insert(o);
    }
    table.SetHandle(i, s, kind, rect);
}

// A label text between two blanks.
std::string Padded(const std::string& text) {
    std::string s(1, ' ');
    s.append(text);
    s.push_back(' ');
    return s;
}

int32_t SectionOf(const TrackDisplay* td) { return std::clamp(td ? td->td_Section : 0, 0, 2); }

}  // namespace

pg::RECT GetObjectHandleRect(const PlayListEntry* o, int32_t kind, int32_t section) {
    if (kind < 0 || kind >= kHandleKinds || section < 0 || section > 2) return {-1, -1, -1, -1};
    const ObjectDrawTable& table = DrawTable();
    const size_t i = table.Find(o);
    return i == ObjectDrawTable::kNone ? pg::RECT{-1, -1, -1, -1} : table.Handle(i, section, kind);
}
void ClearObjectHandleRect(PlayListEntry* o, int32_t kind, int32_t section) { SetRect(o, kind, section, -1, -1, -1, -1); }
int32_t ObjectDrawIndex(const PlayListEntry* o) {
    ObjectDrawTable& table = DrawTable();
    const size_t i = table.Find(o);
    return i == ObjectDrawTable::kNone ? 0 : table.DrawIndex(i);
}
namespace {
// True when the track's last object has no record yet: a track not drawn before.
bool TrackWithoutRecords(const ObjectDrawTable& table, SampleInfo* track) {
    const PlayListEntry* last = TailOf<PlayListEntry>(&track->si_ObjectList);
    return last && table.Find(last) == ObjectDrawTable::kNone;
}
}  // namespace

void ReserveProjectDrawRecords(ProjektInfo* pi, SampleInfo* track) {
    if (!pi || !track) return;
    ObjectDrawTable& table = DrawTable();
    if (!TrackWithoutRecords(table, track)) return;
    int64_t more = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (t->si_Objects > 0 && TrackWithoutRecords(table, t)) more += t->si_Objects;
    if (more > 0) table.Reserve(static_cast<size_t>(more));
}

void ReserveTrackDrawRecords(SampleInfo* track) {
    if (!track || track->si_Objects <= 0) return;
    ObjectDrawTable& table = DrawTable();
    if (TrackWithoutRecords(table, track)) table.Reserve(static_cast<size_t>(track->si_Objects));
}
void SetObjectDrawIndex(PlayListEntry* o, int32_t index) {
    ObjectDrawTable& table = DrawTable();
    table.DrawIndex(table.Insert(o)) = index;
}

void ObjectHandleSizes(const ProjektInfo* pi, int32_t* a, int32_t* b) {
    const bool large = Flags1(pi) & DW_LARGE_HANDLES;
    *a = large ? 8 : 5;
    *b = large ? 10 : 7;
}

int32_t GetObjectVolumeLineY(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o) {
    int32_t v = ShowsVolume(track) && o ? ple_Volume(o) / 4 * 3 - 32768 : 16383;
    if (pi && (pi->pi_Flags & 0x4000000) && IsVirtualProject(pi)) v = 32767;
    return ValueToPixel(td, v);
}

namespace {
// SampleToPixel of one display for a walk that asks for many positions in few
// columns. On the linear part of the scale (start < s <= end, not musical) the
// column is a monotone function of the position (each step, from the exact
// difference to the rounding, keeps the order), so every position between two
// positions of the same column lies in that column too: the span of positions
// seen in the last column answers without the division. Elsewhere every position
// is mapped.
class ColumnOf {
public:
    ColumnOf(const TrackDisplay* td, bool remember)
        : td_(td), remember_(remember && td && !IsMusicalDisplay(td)) {}
    int32_t operator()(int32_t p) {
        if (p >= lo_ && p <= hi_) return x_;
        const int32_t x = SampleToPixel(td_, p);
        if (!remember_ || p <= td_->td_VisibleStart || p > td_->td_VisibleEnd) return x;
        if (lo_ <= hi_ && x == x_) {
            lo_ = std::min(lo_, p), hi_ = std::max(hi_, p);
        } else {
            lo_ = hi_ = p, x_ = x;
        }
        return x;
    }

private:
    const TrackDisplay* td_;
    bool remember_;
    int32_t lo_ = 1, hi_ = 0, x_ = 0;  // empty until a position is seen
};

// What the handles of the objects of one track in one display section depend on
// besides the objects themselves, read once for the section.
struct HandleFrame {
    ProjektInfo* pi;
    SampleInfo* track;
    const TrackDisplay* td;
    int32_t s;
    bool visible;  // the track lies among the section's visible tracks
    int32_t A, B, Bp, top, height, right;
    bool offsets, fades, volume;
    bool fixedLine;    // the volume line's row is the same for every object
    int32_t lineY;     // that row when it is
    // Else the row depends on the object's volume only: the last one asked for.
    bool haveLast = false;
    int32_t lastVolume = 0, lastLineY = 0;
    // The columns of the positions; a walk over many objects remembers the last one's.
    ColumnOf column{nullptr, false};
};

// `walk`: the frame serves the objects of a track one after another.
HandleFrame MakeHandleFrame(ProjektInfo* pi, SampleInfo* track, int32_t ti, const TrackDisplay* td, int32_t s,
                            bool walk) {
    HandleFrame h{};
    h.pi = pi, h.track = track, h.td = td, h.s = s;
    h.column = ColumnOf(td, walk);
    h.visible = ti >= pi->pi_VisibleStartChannels[s] && ti < pi->pi_VisibleEndChannels[s];
    ObjectHandleSizes(pi, &h.A, &h.B);
    h.top = td->td_Top, h.height = td->td_Height, h.Bp = std::min(h.B, h.height);
    h.right = td->td_Left + td->td_Width;
    h.offsets = (Flags1(pi) & DW_OFFSET_HANDLES) || (track->si_TrackFlags & TRK_SOURCE_EXTENSION);
    h.fades = track->si_TrackFlags & TRK_FADE_HANDLES;
    h.volume = ShowsVolume(track);
    // Without object volumes, or with the project's full-scale line, the object is not read.
    h.fixedLine = !h.volume || ((pi->pi_Flags & 0x4000000) && IsVirtualProject(pi));
    if (h.fixedLine) h.lineY = GetObjectVolumeLineY(pi, track, td, nullptr);
    return h;
}

// GetObjectVolumeLineY of an object in the frame's section.
int32_t VolumeLineY(HandleFrame& h, PlayListEntry* o) {
    if (h.fixedLine) return h.lineY;
    const int32_t v = ple_Volume(o);
    if (!h.haveLast || v != h.lastVolume) {
        h.lastLineY = GetObjectVolumeLineY(h.pi, h.track, h.td, o);
        h.lastVolume = v, h.haveLast = true;
    }
    return h.lastLineY;
}

// The handles of an object in the frame's section, computed into `state`.
void ComputeHandlesInto(HandleFrame& h, PlayListEntry* o, SectionHandles& state) {
    if (!h.visible) return;
    auto SetRect = [&](PlayListEntry*, int32_t kind, int32_t, int32_t l, int32_t t, int32_t r, int32_t b) {
        state.r[kind] = {l, t, r, b};
    };
    const int32_t end = EffEnd(o);
    if (o->ple_StartZeit == end) return;
    const TrackDisplay* td = h.td;
    const int32_t s = h.s, A = h.A, top = h.top, height = h.height, Bp = h.Bp, right = h.right;
    // The columns of the positions asked for, each mapped once (SampleToPixel is a
    // pure function of the display and the position).
    auto x = [&h](int32_t p) { return h.column(p); };
    int32_t xStart = INT32_MIN, xEnd = INT32_MIN;
    auto startX = [&] { return xStart != INT32_MIN ? xStart : (xStart = x(o->ple_StartZeit)); };
    auto endX = [&] { return xEnd != INT32_MIN ? xEnd : (xEnd = x(end)); };
    // Offset handles.
    if (h.offsets) {
        int32_t g = ValueToPixel(td, h.volume ? ple_Volume(o) / 2 - 32768 : 0);
        g = std::max(g, top + (height - Bp) / 2);
        const int32_t r0 = g + 1, r1 = std::min(g + Bp + 1, top + height);
        if (startX() + A + 1 <= right && o->ple_StartZeit >= td->td_VisibleStart)
            SetRect(o, 3, s, startX() + 1, r0, startX() + A + 1, r1);
        if (endX() - A >= td->td_Left && end <= td->td_VisibleEnd && end == o->ple_EndZeit)
            SetRect(o, 4, s, endX() - A, r0, endX(), r1);
    }
    int32_t w = VolumeLineY(h, o) + 1;
    if (w + Bp > top + height) w = std::max(top, top + height - Bp);
    PlayListEntry* next = NextOf(o);
    while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
    int32_t t = end - o->ple_FadeOut2;
    if (next && next->ple_StartZeit < t && !(next->ple_Flags & OBJ_ASYMMETRIC_XFADE)) t = next->ple_StartZeit;
    if (h.fades) {
        const int32_t fi = o->ple_StartZeit + o->ple_FadeIn2;
        const int32_t xfi = x(fi), xt = x(t);
        pg::RECT in{-1, -1, -1, -1}, out{-1, -1, -1, -1};
        if (xfi + A + 1 <= right && o->ple_StartZeit + o->ple_FadeIn >= td->td_VisibleStart)
            in = {xfi + 1, w, xfi + A + 1, w + Bp};
        if (xt - A >= td->td_Left && t <= td->td_VisibleEnd && t == o->ple_EndZeit - o->ple_FadeOut)
            out = {xt - A, w, xt, w + Bp};
        if (in.left >= 0 && out.left >= 0 && out.left < in.right) {
            out.left = in.right, out.right = in.right + A;
            const int32_t xe = endX();
            if (out.right > xe) {
                const int32_t excess = out.right - xe;
                if (in.left - excess > startX()) in.left -= excess, in.right -= excess;
                out.right = xe, out.left = xe - A;
            }
        }
        if (in.left >= 0) SetRect(o, 1, s, in.left, in.top, in.right, in.bottom);
        if (out.left >= 0) SetRect(o, 2, s, out.left, out.top, out.right, out.bottom);
        // The start and end handles (the trim handles) sit on the display's bottom rows at
        // the object's nominal start and end borders, under the rules of the fade handles.
        // Their positions are GetObjectEdge(o, 16) and (o, 32) in the arrangement: the
        // anchors just brought up to date, moved from the source to the object's start.
        const int32_t e16 = UpdateFadeInAnchor(o) - o->ple_SourceStart + o->ple_StartZeit;
        const int32_t e32 = UpdateFadeOutAnchor(o) - o->ple_SourceStart + o->ple_StartZeit;
        const int32_t rowTop = top + height - Bp + 2, rowBottom = top + height;
        if (rowTop < rowBottom) {
            const int32_t x16 = e16 == fi ? xfi : x(e16), x32 = e32 == t ? xt : x(e32);
            if (x16 + A + 1 <= right && e16 >= td->td_VisibleStart)
                SetRect(o, 5, s, x16 + 1, rowTop, x16 + A + 1, rowBottom);
            if (x32 - A >= td->td_Left && e32 <= td->td_VisibleEnd && t == o->ple_EndZeit - o->ple_FadeOut)
                SetRect(o, 6, s, x32 - A, rowTop, x32, rowBottom);
        }
    }
    // Volume handle.
    if (h.volume) {
        const int32_t a = std::max(td->td_VisibleStart, o->ple_StartZeit + o->ple_FadeIn);
        const int32_t b = std::min(t, td->td_VisibleEnd);
        const int32_t mid = a + (b - a) / 2;
        const int32_t c = x(mid);
        if (c + A / 2 + 2 < right && mid >= td->td_VisibleStart) SetRect(o, 0, s, c - A / 2 + 1, w, c + A / 2 + 2, w + Bp);
    }
}

// The handles of an object in the frame's section, written into its record; an
// object without a record whose handles are all absent gets none.
void ComputeHandles(HandleFrame& h, PlayListEntry* o) {
    SectionHandles state;
    ComputeHandlesInto(h, o, state);
    ObjectDrawTable::SectionCursor cursor;
    cursor.s = h.s;
    DrawTable().SetHandles(o, cursor, state.r);
}

}  // namespace

void ComputeObjectHandles(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, int32_t s) {
    if (!o || !td || s < 0 || s > 2) return;
    int32_t ti = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && t != track; t = NextOf(t)) ++ti;
    HandleFrame h = MakeHandleFrame(pi, track, ti, td, s, false);
    ComputeHandles(h, o);
}

namespace {
// The handles of every object of track t (index ti) in every display section whose
// visible span the object overlaps.
void RecomputeTrackHandles(ProjektInfo* pi, SampleInfo* t, int32_t ti) {
    const int32_t sections = std::clamp(pi->pi_Displays, 1, 3);
    HandleFrame frames[3];
    ObjectDrawTable::SectionCursor cursors[3];
    for (int32_t s = 0; s < sections; ++s) frames[s] = MakeHandleFrame(pi, t, ti, &t->si_Displays[s], s, true), cursors[s].s = s;
    ObjectDrawTable& table = DrawTable();
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        for (int32_t s = 0; s < sections; ++s) {
            const TrackDisplay& d = t->si_Displays[s];
            if (EffEnd(o) > d.td_VisibleStart && o->ple_StartZeit < d.td_VisibleEnd) {
                SectionHandles state;
                ComputeHandlesInto(frames[s], o, state);
                table.SetHandles(o, cursors[s], state.r);
            }
        }
    }
}
}  // namespace

void RecomputeAllObjectHandles(ProjektInfo* pi) {
    if (!pi) return;
    int32_t ti = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++ti) RecomputeTrackHandles(pi, t, ti);
}

void DrawObjectEdgeMarkers(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, pg::HDC dc) {
    if (!dc || !o || !td) return;
    const int32_t y0 = GetObjectVolumeLineY(pi, track, td, o), y1 = td->td_Top + td->td_Height;
    if ((track->si_TrackFlags & TRK_SOURCE_EXTENSION)) {
        const int32_t p = (o->ple_Flags3 & OBJ3_EXTEND_LEFT) ? o->ple_StartZeit + o->ple_FadeIn2
                          : (o->ple_Flags3 & OBJ3_EXTEND_RIGHT) ? EffEnd(o) - o->ple_FadeOut2
                                                                : INT32_MIN;
        if (p != INT32_MIN) dc->FillSolidRect(SampleToPixel(td, p), td->td_Top, 2, td->td_Height, 0);
    }
    // The crossfade points: where a crossfade with a neighbour begins inside the
    // fade-in (dotted) and ends inside the fade-out (dashed), from the volume line down.
    const int32_t xin = GetObjectEdge(o, 16, EDGE_ARRANGEMENT);
    const double inOffset = std::clamp(ple_FadeInOffset(o), 0.0, 1.0);
    if (xin > td->td_VisibleStart && xin != o->ple_StartZeit &&
        std::fabs(xin - (o->ple_StartZeit + o->ple_FadeIn2 * inOffset)) < 20.0)
        DrawDottedColumn(dc, SampleToPixel(td, xin), y0, y1);
    const int32_t xout = GetObjectEdge(o, 32, EDGE_ARRANGEMENT);
    const double outOffset = std::clamp(ple_FadeOutOffset(o), 0.0, 1.0);
    if (xout != o->ple_EndZeit && std::fabs(xout - (EffEnd(o) - o->ple_FadeOut2 * outOffset)) < 20.0)
        DrawDashedColumn(dc, SampleToPixel(td, xout), y0, y1);
}

void DrawObjectHandles(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, pg::HDC dc) {
    if (!pi || !dc || !o || !td || (pi->pi_Flags & 0x4000000)) return;
    const int32_t s = SectionOf(td);
    ComputeObjectHandles(pi, track, o, td, s);
    if (!(track->si_TrackFlags & TRK_SOURCE_EXTENSION)) DrawObjectEdgeMarkers(pi, track, o, td, dc);
    const bool atRest[kHandleKinds] = {
        ple_Volume(o) == 65535,
        o->ple_FadeIn == 0,
        o->ple_FadeOut == 0,
        o->ple_SourceStart == 0,
        o->ple_Sample && o->ple_SourceEnd >= static_cast<int32_t>(o->ple_Sample->si_Size / std::max(1, o->ple_Sample->si_Channels)),
        o->ple_SourceStart == 0,
        !ple_Looped(o) && o->ple_Sample &&
            o->ple_SourceEnd >= static_cast<int32_t>(o->ple_Sample->si_Size / std::max(1, o->ple_Sample->si_Channels)),
        false};
    for (int k = 0; k < 7; ++k) {
        const pg::RECT r = GetObjectHandleRect(o, k, s);
        if (r.left < 0) continue;
        OrientedInvertRect(dc, r.left, r.top, r.right, r.bottom, pi);
        if (atRest[k]) InvertInnerRect(pi, dc, r.left, r.top, r.right, r.bottom);
    }
}

int DrawObjectLockButton(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, pg::HDC dc,
                         bool, int32_t labelEnd) {
    if (!o || !td) return 0;
    const int32_t s = SectionOf(td);
    const bool locked = o->ple_Flags & OBJ_LOCKED;
    const int32_t iw = locked ? 16 : 10, ih = locked ? 16 : 8;
    PlayListEntry* next = NextOf(o);
    const int32_t xl = SampleToPixel(td, o->ple_StartZeit);
    const int32_t xr = SampleToPixel(td, next ? std::min(o->ple_EndZeit, next->ple_StartZeit) : o->ple_EndZeit);
    const int32_t vy = GetObjectVolumeLineY(pi, track, td, o);
    int32_t bottom = td->td_Top + td->td_Height - (locked ? 0 : 4);
    if (xr - xl <= 16 + 18 || bottom - ih < vy) {
        ClearObjectHandleRect(o, 7, s);
        return 0;
    }
    const int32_t left = xl + (xr - xl - iw) / 2;
    if (labelEnd > left && bottom - 11 - ih >= vy) {
        o->ple_Flags3 |= OBJ3_LOCK_RAISED;
    } else {
        o->ple_Flags3 &= ~OBJ3_LOCK_RAISED;
    }
    if (o->ple_Flags3 & OBJ3_LOCK_RAISED) bottom -= 11;
    SetRect(o, 7, s, left, bottom - ih, left + iw, bottom);
    if (dc) {
        // The lock glyph: a shackle over a body, filled when locked.
        dc->FillSolidRect(left + 1, bottom - ih / 2, iw - 2, ih / 2, locked ? 0x00A0FF : 0xC0C0C0);
        dc->Draw3dRect(left + 1, bottom - ih / 2, iw - 2, ih / 2, 0xFFFFFF, 0x404040);
        dc->Draw3dRect(left + iw / 4, bottom - ih + 1, iw / 2, ih / 2, 0x404040, 0x404040);
    }
    return 1;
}

bool HitObjectLockButton(ProjektInfo* pi, SampleInfo*, PlayListEntry* o, const TrackDisplay*, int32_t x, int32_t y,
                         int32_t section) {
    if (!(Flags1(pi) & DW_LOCK_BUTTON)) return false;
    const pg::RECT r = GetObjectHandleRect(o, 7, section);
    return r.left >= 0 && x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

void DrawObjectLockIndicator(ProjektInfo* pi, SampleInfo* track, PlayListEntry* o, const TrackDisplay* td, pg::HDC dc) {
    if (!dc || !o || !td) return;
    if ((Flags1(pi) & DW_LOCK_BUTTON) && DrawObjectLockButton(pi, track, o, td, dc, true, 0)) return;
    pg::HPEN pen = pg::CreatePen(pg::PS_SOLID, 1, 0x0000FF);
    pg::HPEN old = dc->SelectObject(pen);
    const int rop = dc->SetROP2(pg::R2_NOT);
    OrientedMoveTo(dc, SampleToPixel(td, o->ple_StartZeit), td->td_Top, pi);
    OrientedLineTo(dc, SampleToPixel(td, EffEnd(o)), td->td_Top + td->td_Height, pi);
    dc->SetROP2(rop);
    dc->SelectObject(old);
    pg::DeleteObject(pen);
}

void SelectObject(ProjektInfo* pi, PlayListEntry* o, int select, int withGroup) {
    if (!pi || !o) return;
    o->ple_Flags = select ? (o->ple_Flags | PLE_SELECTED) : (o->ple_Flags & ~PLE_SELECTED);
    if (withGroup && o->ple_Group) RunObjectOperation(pi, o->ple_Group, select ? OBJOP_SELECT_GROUP : OBJOP_DESELECT_GROUP);
    RedrawChangedObjectSelection(pi);
    NotifyObjectChanged(pi, o, 20);
}

void RedrawChangedObjectSelection(ProjektInfo* pi) {
    if (!pi) return;
    RecomputeAllObjectHandles(pi);
    pg::HDC dc = pi->pi_View ? ViewDC(pi) : nullptr;
    bool repaint = false;
    const bool background = Flags1(pi) & DW_BACKGROUND;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            const bool selChanged = ((o->ple_Flags & OBJ_SELECTED) != 0) != ((o->ple_Flags & OBJ_DRAWN_SELECTED) != 0);
            const bool lockChanged = ((o->ple_Flags & OBJ_LOCKED) != 0) != ((o->ple_Flags & OBJ_DRAWN_LOCKED) != 0);
            o->ple_Flags = (o->ple_Flags & ~(OBJ_DRAWN_SELECTED | OBJ_DRAWN_LOCKED)) |
                           ((o->ple_Flags & OBJ_SELECTED) ? OBJ_DRAWN_SELECTED : 0) |
                           ((o->ple_Flags & OBJ_LOCKED) ? OBJ_DRAWN_LOCKED : 0);
            if (!selChanged && !lockChanged) continue;
            for (int32_t s = 0; s < std::clamp(pi->pi_Displays, 1, 3); ++s) {
                const TrackDisplay& d = t->si_Displays[s];
                if (!(EffEnd(o) > d.td_VisibleStart && o->ple_StartZeit < d.td_VisibleEnd)) continue;
                if (background) {
                    repaint = true;
                } else if (dc) {
                    if (selChanged) DrawObjectHandles(pi, t, o, &d, dc);
                    if (lockChanged) DrawObjectLockIndicator(pi, t, o, &d, dc);
                }
            }
        }
    if (dc) ReleaseViewDC(pi, dc);
    if (repaint) UpdateProjectWindow(pi, 1);
}

std::string GroupLabelFor(pg::HDC dc, int32_t group, int32_t freeWidth) {
    if (!dc || group == 0) return {};
    const std::string word = plat::res::FindString(1117) ? plat::res::FindString(1117) : "Group";
    char buf[64];
    std::snprintf(buf, sizeof buf, " %s%d ", word.c_str(), group);
    if (dc->GetTextExtent(buf).cx <= freeWidth) return buf;
    std::snprintf(buf, sizeof buf, "G%d", group);
    if (dc->GetTextExtent(buf).cx <= freeWidth) return buf;
    std::snprintf(buf, sizeof buf, "%d", group);
    return buf;
}

namespace {
bool EqualizerActive(const PlayListEntry* o) {
    const auto* eq = static_cast<const ObjectEqualizer*>(o->ple_Equalizer);
    if (!eq) return false;
    if (std::fabs(eq->outGain) > 0.0001f) return true;
    for (const EqBand& b : eq->bands)
        if (b.gain != 0.0f || b.type == kEqBiquadA || b.type == kEqBiquadB) return true;
    return false;
}

// Whether a send goes to the surround bus of the object's project.
bool SendsToSurround(const SendEntry& e, ProjektInfo* pi) {
    SampleInfo* t = pi ? TrackAt(pi, e.se_Target) : nullptr;
    return t && (t->si_BusFlags & 0x800);
}
}  // namespace

std::string ObjectPropertiesText(PlayListEntry* o) {
    std::string s;
    auto add = [&](const char* t) { s += t, s += ' '; };
    const bool effectsOff = (o->ple_Flags2 & kObj2EffectsOff) != 0;
    if (o->ple_Gain != 65535 && o->ple_Gain != 0) add("Gain");
    if (!effectsOff)
        if (CAudioEffChain* chain = GetObjectEffectChain(o, 0))
            for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
                CAudioEffect* e = chain->GetChildAt(i);
                const int32_t id = e ? e->GetEffectId(0) : 0;
                if (!e || id == 200 || !e->IsActive()) continue;
                if ((id == 148 || id == 149) && !e->ChangesSignal()) continue;
                if (const char* name = GetEffectShortName(id); *name) add(name);
            }
    if (o->ple_Flags & OBJ_MUTE_LEFT) add("MuL");
    if (o->ple_Flags & OBJ_MUTE_RIGHT) add("MuR");
    if (o->ple_Flags & 0x40000) add("R-L");
    if (const int pan = GetObjectPanState(o); pan < 0) add("pan");
    else if (pan > 0) add("Pan");
    if ((o->ple_Flags2 & kObj2DynamicsOn) && o->ple_Dynamics && IsDynamicsActive(o->ple_Dynamics, 0)) add("Dyn");
    if ((o->ple_Flags2 & kObj2DistortionOn) && o->ple_Dynamics && IsDistortionActive(o->ple_Dynamics)) add("Dist");
    if ((o->ple_Flags2 & kObj2EqOn) && EqualizerActive(o)) add("EQ");
    if (!effectsOff && o->ple_DxChain) add("DirX");
    if (!effectsOff && o->ple_Plugins) add("VST");
    if (o->ple_Flags & 0x80000) add("InL");
    if (o->ple_Flags & 0x100000) add("InR");
    if (o->ple_Flags & 0x20000) add("NoFX");
    bool aux = false, surround = false;
    ProjektInfo* pi = o->ple_Sends ? FindProjektOfObject(o) : nullptr;
    for (int32_t i = 0; o->ple_Sends && i < o->ple_Sends->sl_Count; ++i) {
        const SendEntry& e = o->ple_Sends->sl_Entries[i];
        if ((e.se_Flags & 0x1) || !(e.se_Flags & 0x4)) continue;
        if (SendsToSurround(e, pi)) surround = true;
        else aux = true;
    }
    if (aux) add("AUX");
    if (surround) {
        if (!o->ple_SurroundPan) add("?");
        add("-> Sur");
    } else if (o->ple_SurroundPan) {
        add("Sur");
    }
    if (s.empty()) return s;
    s.insert(s.begin(), ' ');
    return s;
}

void DrawObjectFrame(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o, pg::HDC dc,
                     int32_t start, int32_t end, int32_t mark, int32_t level) {
    if (!dc || !o || !td) return;
    const uint32_t f = Flags1(pi);
    const int32_t xs = SampleToPixel(td, start), xe = SampleToPixel(td, end) - 1;
    const int32_t top = (f & DW_HALVE) ? level : td->td_Top, bottom = td->td_Top + td->td_Height - 1;
    pg::HPEN white = pg::CreatePen(pg::PS_SOLID, 1, 0xFFFFFF), black = pg::CreatePen(pg::PS_SOLID, 1, 0);
    pg::HPEN red = pg::CreatePen(pg::PS_SOLID, 1, 0x0000FF);
    pg::HPEN old = dc->SelectObject(white);
    PlayListEntry* next = NextOf(o);
    while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
    if (start >= td->td_VisibleStart) {
        pg::HPEN hl = nullptr;
        if ((o->ple_Flags3 & OBJ3_LEFT_XFADE) && (f & DW_HIGHLIGHT_XFADES)) {
            hl = pg::CreatePen(pg::PS_SOLID, 2, GetArrangementColours().arrangeCrossfades);
            dc->SelectObject(hl);
        }
        OrientedMoveTo(dc, xs, bottom, pi);
        OrientedLineTo(dc, xs, top - 1, pi);
        dc->SelectObject(white);
        if (hl) pg::DeleteObject(hl);
    }
    OrientedMoveTo(dc, xs, top, pi);
    OrientedLineTo(dc, xe + 1, top, pi);
    const bool overlapped = next && next->ple_StartZeit < end && !(f & DW_OFFSET_HANDLES);
    dc->SelectObject((o->ple_Flags & PLE_MARKED) ? red : black);
    if (end <= td->td_VisibleEnd && !overlapped) {
        OrientedMoveTo(dc, xe, top, pi);
        OrientedLineTo(dc, xe, bottom + 1, pi);
    }
    dc->SelectObject(black);
    OrientedMoveTo(dc, xe, bottom, pi);
    OrientedLineTo(dc, xs - 1, bottom, pi);
    if (mark >= 0 && mark >= td->td_VisibleStart && mark < td->td_VisibleEnd)
        for (int32_t y = top; y <= bottom; y += 2) dc->SetPixelV(SampleToPixel(td, mark), y, 0xC0C0C0);
    dc->SelectObject(old);
    pg::DeleteObject(white);
    pg::DeleteObject(black);
    pg::DeleteObject(red);
    (void)track;
}

namespace {
// Bottom line, fade-out slope, top line, fade-in slope, clipped to the window:
// where the window cuts a slope, its y at the window edge is interpolated.
void EnvelopeLines(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o, pg::HDC dc,
                   int32_t fadeIn, int32_t fadeOut, int32_t end, bool leftSide, bool rightSide) {
    const int32_t s = o->ple_StartZeit;
    const bool slopes = track->si_TrackFlags & TRK_FADE_HANDLES;
    const int32_t fi = slopes ? s + fadeIn : s, fo = slopes ? end - fadeOut : end;
    const int32_t topY = GetObjectVolumeLineY(pi, track, td, o);
    const int32_t botY = ValueToPixel(td, -32768) - 1;
    const int32_t v0 = td->td_VisibleStart, v1 = td->td_VisibleEnd;
    // The y of a slope from (a, ya) to (b, yb) at position p.
    auto yAt = [](int32_t a, int32_t b, int32_t ya, int32_t yb, int32_t p) {
        if (b == a) return yb;
        return ya + static_cast<int32_t>(double(yb - ya) * (double(p) - a) / (double(b) - a));
    };
    // A slope clipped to the window; false when it lies outside.
    auto segment = [&](int32_t a, int32_t b, int32_t ya, int32_t yb) {
        if (b < v0 || a > v1) return false;
        const int32_t ca = std::max(a, v0), cb = std::min(b, v1);
        OrientedMoveTo(dc, SampleToPixel(td, ca), yAt(a, b, ya, yb, ca), pi);
        OrientedLineTo(dc, SampleToPixel(td, cb), yAt(a, b, ya, yb, cb), pi);
        return true;
    };
    OrientedMoveTo(dc, SampleToPixel(td, std::max(s, v0)), botY, pi);
    OrientedLineTo(dc, SampleToPixel(td, std::min(end, v1)), botY, pi);
    if (rightSide) segment(fo, end, topY, botY);
    if (std::min(fo, v1) > std::max(fi, v0)) {
        OrientedMoveTo(dc, SampleToPixel(td, std::min(fo, v1)), topY, pi);
        OrientedLineTo(dc, SampleToPixel(td, std::max(fi, v0)), topY, pi);
    }
    if (leftSide) segment(s, fi, botY, topY);
}
}  // namespace

void DrawObjectEnvelopeOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o, int rop,
                               pg::HDC dc) {
    if (!o || !td || !track) return;
    const bool own = !dc;
    if (own) dc = ViewDC(pi);
    if (!dc) return;
    const int old = dc->SetROP2(rop);
    EnvelopeLines(pi, track, td, o, dc, o->ple_FadeIn2, o->ple_FadeOut2, EffEnd(o), true, true);
    dc->SetROP2(old);
    if (own) ReleaseViewDC(pi, dc);
}

void DrawFadeDragOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, PlayListEntry* o, pg::HDC dc) {
    if (!o || !td || !track) return;
    const bool own = !dc;
    if (own) dc = ViewDC(pi);
    if (!dc) return;
    const int old = dc->SetROP2(pg::R2_NOT);
    EnvelopeLines(pi, track, td, o, dc, o->ple_FadeIn, o->ple_FadeOut, o->ple_EndZeit, true, true);
    dc->SetROP2(old);
    if (own) ReleaseViewDC(pi, dc);
}

int DrawObjectDragOutline(ProjektInfo* pi, SampleInfo* track, const TrackDisplay* td, pg::HDC dc, int32_t,
                          PlayListEntry* o, bool asPartner, int rop) {
    if (!o || !td || !track || !dc) return 0;
    const int old = asPartner ? dc->GetROP2() : dc->SetROP2(rop);
    PlayListEntry* next = NextOf(o);
    while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
    const bool partnerDraws = next && (next->ple_Flags & OBJ_SELECTED) && next->ple_StartZeit < EffEnd(o) &&
                              next->ple_StartZeit >= td->td_VisibleStart;
    EnvelopeLines(pi, track, td, o, dc, o->ple_FadeIn2, o->ple_FadeOut2, EffEnd(o), true, !partnerDraws);
    if (o->ple_Flags & PLE_MARKED) {
        const int32_t x = SampleToPixel(td, EffEnd(o)) - 1;
        dc->FillSolidRect(x, td->td_Top, 1, td->td_Height, 0x0000FF);
    }
    if (!asPartner) {
        PlayListEntry* prev = PrevOf(o);
        while (prev && prev->ple_Kind != PLE_OBJECT) prev = PrevOf(prev);
        if (prev && (o->ple_Flags & OBJ_SELECTED) && o->ple_StartZeit < EffEnd(prev))
            DrawObjectDragOutline(pi, track, td, dc, 0, prev, true, pg::R2_NOT);
        dc->SetROP2(old);
    }
    return 1;
}

namespace {
// A loop object cycle by cycle: the first, partial cycle from the source start to
// the loop end, then one cycle a loop length; an inverted line marks each further
// cycle's start (not within 2 pixels of the previous one); cycles narrower than 5
// pixels are not painted.
void DrawLoopCycles(ProjektInfo* pi, PlayListEntry* o, const TrackDisplay* td, const TrackDisplay* od,
                    ObjectDrawContext* ctx, SampleInfo* src, pg::COLORREF wave, pg::HDC dc, int32_t end, double spp,
                    double stretch) {
    const int32_t start = o->ple_StartZeit;
    const double loopLen = (ple_LoopEnd(o) - ple_LoopStart(o)) / stretch;
    double a = start, b = start + (ple_LoopEnd(o) - o->ple_SourceStart) / stretch;
    int32_t lastLine = INT32_MIN;
    for (int32_t k = 0; a < end && a < td->td_VisibleEnd; ++k, a = b, b += loopLen) {
        const double cycleSource = k == 0 ? o->ple_SourceStart : ple_LoopStart(o);
        const double ca = std::max<double>(a, td->td_VisibleStart), cb = std::min<double>({b, double(end), double(td->td_VisibleEnd)});
        if (cb <= ca) continue;
        const int32_t xa = SampleToPixel(td, static_cast<int32_t>(ca)), xb = SampleToPixel(td, static_cast<int32_t>(cb));
        if (k > 0 && a >= td->td_VisibleStart) {
            const int32_t x = SampleToPixel(td, static_cast<int32_t>(a));
            if (x > lastLine + 2) OrientedInvertRect(dc, x, od->td_Top, x + 1, od->td_Top + od->td_Height, pi);
            lastLine = x;
        }
        if (xb - xa < 5) continue;
        TrackDisplay cyc = *od;
        cyc.td_Left = xa;
        cyc.td_Width = xb - xa;
        const double arrAtLeft = td->td_VisibleStart + (xa - td->td_Left) * spp;
        ctx->sourceOffset = std::max(0.0, (cycleSource + (arrAtLeft - a)) * stretch);
        ctx->loopCycle = k;
        ctx->loopOffset = k == 0 ? 0 : static_cast<int32_t>(a - start - ple_LoopStart(o) + o->ple_SourceStart);
        cyc.td_VisibleStart = static_cast<int32_t>(ctx->sourceOffset);
        cyc.td_VisibleEnd = static_cast<int32_t>(ctx->sourceOffset + cyc.td_Width * ctx->ratio);
        DrawTrackDisplay(pi, src, &cyc, 0, wave, kNoColour, 1.0f, dc, false, ctx);
    }
}
}  // namespace

namespace {
// An object's columns on a display: its box [xs, xe) and the first column of its
// own part (leftX, after a crossfade with the previous object) and the last
// (rightX, before one with the next). False when DrawObject draws nothing of it.
struct ObjectColumns {
    int32_t xs = 0, xe = 0, leftX = 0, rightX = 0;
    bool previousIsLoop = false;
};
// f: the project's draw flags (Flags1).
bool PlaceObject(uint32_t f, SampleInfo* track, int32_t index, PlayListEntry* o, PlayListEntry* next,
                 const TrackDisplay* td, ObjectColumns* c) {
    const int32_t end = EffEnd(o);
    if (f & DW_FIXED_CELLS) {
        const int32_t span = std::max(1, td->td_VisibleEnd - td->td_VisibleStart);
        const int32_t cell = td->td_Width / span;
        c->xs = td->td_Left + cell * (index - td->td_VisibleStart);
        c->xe = c->xs + cell;
    } else {
        if (end <= td->td_VisibleStart || o->ple_StartZeit >= td->td_VisibleEnd) {
            if (!((track->si_TrackFlags & TRK_SOURCE_EXTENSION) && (o->ple_Flags3 & 3))) return false;
        }
        c->xs = SampleToPixel(td, o->ple_StartZeit);
        c->xe = SampleToPixel(td, end);
    }
    if (c->xe <= c->xs) return false;
    c->leftX = c->xs;
    c->rightX = c->xe;
    if ((o->ple_Flags3 & OBJ3_RIGHT_XFADE) && next) c->rightX = std::min(c->xe, SampleToPixel(td, next->ple_StartZeit));
    if (PlayListEntry* prev = PrevOf(o); prev && (o->ple_Flags3 & OBJ3_LEFT_XFADE)) {
        c->leftX = std::max(c->xs, SampleToPixel(td, EffEnd(prev)));
        c->previousIsLoop = ple_Looped(prev);
    }
    return true;
}

// Whether objects paint their own background under the project's draw flags f.
bool ObjectsPaintBackground(uint32_t f) { return (f & DW_BACKGROUND) && !(f & DW_TRANSPARENT); }
}  // namespace

std::vector<std::pair<int32_t, int32_t>> ObjectBackgroundColumns(ProjektInfo* pi, SampleInfo* track,
                                                                  const TrackDisplay* td) {
    std::vector<std::pair<int32_t, int32_t>> spans;
    if (!pi || !track || !td || td->td_Height <= 3 || td->td_Width < 3) return spans;
    const uint32_t f = Flags1(pi);
    if (!ObjectsPaintBackground(f)) return spans;
    int32_t index = 0;
    for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
        if (o->ple_Kind != PLE_OBJECT) continue;
        PlayListEntry* next = NextOf(o);
        while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
        ObjectColumns c;
        if (!PlaceObject(f, track, index++, o, next, td, &c) || o->ple_Colour == kNoColour) continue;
        // The own part [leftX, rightX) and the crossfade part [rightX, xe) are both
        // painted, each only where it is not empty.
        const int32_t from = std::min(c.leftX, c.rightX);
        if (from < c.xe) spans.emplace_back(from, c.xe);
    }
    std::sort(spans.begin(), spans.end());
    std::vector<std::pair<int32_t, int32_t>> merged;
    for (const auto& sp : spans) {
        if (!merged.empty() && sp.first <= merged.back().second)
            merged.back().second = std::max(merged.back().second, sp.second);
        else
            merged.push_back(sp);
    }
    return merged;
}

namespace {
// DrawObject for an object placed at `columns` (PlaceObject true), under the
// project's draw flags f and f2.
void DrawPlacedObject(ProjektInfo* pi, uint32_t f, uint32_t f2, SampleInfo* track, PlayListEntry* o,
                      PlayListEntry* next, pg::HDC dc, TrackDisplay* td, const ObjectColumns& columns,
                      bool drawLabels, bool drawHandles) {
    const int32_t end = EffEnd(o);
    ObjectDrawContext ctx;
    ctx.project = pi;
    ctx.object = o;
    ctx.track = track;
    ctx.section = SectionOf(td);
    ctx.source = o->ple_Source;
    const double stretch = (o->ple_Stretch > 0 ? o->ple_Stretch : 1.0) / EditorDrawFactor(o);
    // 1. Dimming.
    bool dim;
    if (f2 & DW2_GREY_MUTED)
        dim = (track->si_TrackFlags & 0x10) || (o->ple_Flags3 & OBJ3_MUTED) ||
              ((o->ple_Flags & OBJ_MUTE_LEFT) && (o->ple_Flags & OBJ_MUTE_RIGHT));
    else
        dim = (track->si_TrackFlags & 0x1) && (track->si_TrackFlags & 0x80000000u);
    if (dim) {
        ctx.dimStart = static_cast<int32_t>(o->ple_SourceStart * stretch);
        ctx.dimEnd = static_cast<int32_t>(o->ple_SourceEnd * stretch);
        ctx.grey = true;
    }
    // 2. Position.
    const int32_t xs = columns.xs, xe = columns.xe;
    // 3. The object's own display over its source.
    const double spp = double(td->td_VisibleEnd - td->td_VisibleStart) / std::max(1, td->td_Width);
    TrackDisplay od = *td;
    od.td_Left = xs;
    od.td_Width = xe - xs;
    const double arrAtLeft = td->td_VisibleStart + (xs - td->td_Left) * spp;
    ctx.ratio = spp * stretch;
    ctx.sourceOffset = std::max(0.0, (o->ple_SourceStart + (arrAtLeft - o->ple_StartZeit)) * stretch);
    od.td_VisibleStart = static_cast<int32_t>(ctx.sourceOffset);
    od.td_VisibleEnd = static_cast<int32_t>(ctx.sourceOffset + od.td_Width * ctx.ratio);
    ctx.leftX = columns.leftX;
    ctx.rightX = columns.rightX;
    ctx.crossRightX = xe;
    if (columns.previousIsLoop) ctx.previousIsLoop = true;
    // 4. Waveform area.
    const bool noVolume = !ShowsVolume(track) || (o->ple_Sample && (o->ple_Sample->si_Flags & 0x8008));
    const int32_t v = noVolume ? 32767 : ple_Volume(o) - 32768;
    if (f & DW_HALVE) {
        od.td_Top = ValueToPixel(td, v);
        od.td_Height = td->td_Top + td->td_Height - od.td_Top;
    } else if (td->td_TopValue >= 32768) {
        od.td_Top = ValueToPixel(td, v);
        od.td_Height = td->td_Top + td->td_Height - od.td_Top;
    } else {
        const int32_t y = ValueToPixel(td, v / 2 + 16384);
        od.td_Height = td->td_Height + 2 * (td->td_Top - y);
        od.td_Top = y;
    }
    // The value range of the source's values.
    SampleInfo* src = o->ple_Sample;
    if (src) {
        const bool isFloat = src->si_ElementBytes == 4;
        od.td_TopValue = isFloat ? 8388608.0f : src->si_ElementBytes == 1 ? 128.0f : 32768.0f;
        od.td_BottomValue = -od.td_TopValue;
    }
    ctx.display = od;
    pg::COLORREF wave = ObjectWaveColour(pi, o);
    pg::COLORREF bg = ObjectsPaintBackground(f) ? o->ple_Colour : kNoColour;
    // 5. Background and waveform.
    if (src && (src->si_Flags & SF_MIDI) && o->ple_Source) {
        // A MIDI object: its notes, controllers and SysEx over the whole track height.
        if (bg != kNoColour) PaintObjectBackground(pi, o, next, td, &ctx, dc);
        MidiDrawArea area;
        area.left = od.td_Left;
        area.width = od.td_Width;
        area.top = td->td_Top + 1;
        area.height = td->td_Height - 2;
        area.spanStart = od.td_VisibleStart;
        area.spanEnd = od.td_VisibleEnd;
        DrawMidiObject(dc, o->ple_Source, o, area);
    } else if (od.td_Height > 10 && src) {
        // Background over the whole track height of the object's part; without loop
        // cycles its gradient rows may be left to the waveform's one-pass fill.
        const bool looped = ple_Looped(o) && ple_LoopStart(o) < ple_LoopEnd(o) && ple_LoopEnd(o) > o->ple_SourceStart;
        if (bg != kNoColour && (looped || !WaveColumnsInOnePass() || !DeferObjectBackground(pi, o, next, td, &ctx)))
            PaintObjectBackground(pi, o, next, td, &ctx, dc);
        if (looped) {
            DrawLoopCycles(pi, o, td, &od, &ctx, src, wave, dc, end, spp, stretch);
        } else {
            DrawTrackDisplay(pi, src, &od, 0, wave, kNoColour, 1.0f, dc, false, &ctx);
            FillPendingBackground(&ctx, dc);  // when the waveform drew nothing
        }
    } else if (bg != kNoColour) {
        PaintObjectBackground(pi, o, next, td, &ctx, dc);
    }
    // 6. Frame.
    if (!(f & DW_NO_FRAMES)) DrawObjectFrame(pi, track, td, o, dc, o->ple_StartZeit, end, -1, GetObjectVolumeLineY(pi, track, td, o));
    const int32_t bottom = td->td_Top + td->td_Height;
    // 7. Red dot.
    if ((o->ple_Flags3 & OBJ3_RED_DOT) && xe - xs > 12 && td->td_Height > 12) {
        dc->FillSolidRect(xe - 13, td->td_Top + 1, 12, 12, 0xFFFFFF);
        pg::HBRUSH b = pg::CreateSolidBrush(0x0000FF);
        pg::HPEN p = pg::CreatePen(pg::PS_SOLID, 1, 0x0000FF);
        pg::HBRUSH ob = dc->SelectObject(b);
        pg::HPEN op = dc->SelectObject(p);
        dc->Ellipse(xe - 11, td->td_Top + 3, xe - 3, td->td_Top + 11);
        dc->SelectObject(ob), dc->SelectObject(op);
        pg::DeleteObject(b), pg::DeleteObject(p);
    }
    // 8. Labels.
    int32_t labelEnd = xs;
    if (drawLabels && td->td_Height > 10) {
        pg::HFONT font = static_cast<pg::HFONT>(pg::GetStockObject(pg::DEFAULT_GUI_FONT));
        pg::HFONT oldFont = font ? dc->SelectObject(font) : nullptr;
        const int32_t th = MeasureLabelText(dc, "Test", false).cy;
        const int32_t lineY = (f & DW_HALVE) ? td->td_Top : bottom - th;
        int32_t A, B;
        ObjectHandleSizes(pi, &A, &B);
        int32_t x = SampleToPixel(td, o->ple_StartZeit + o->ple_FadeIn2) + 1 + A + 2;
        x = std::max(x, td->td_Left);
        int32_t freeW = SampleToPixel(td, end) - 5 - x;
        auto label = [&](const std::string& text, pg::COLORREF box) {
            if (freeW <= 0) return;
            // Black on the box colour, one pass.
            const int32_t w = DrawLabelText(pi, dc, x, lineY, text, freeW, 0, 0, TXT_OPAQUE | TXT_ONE_PASS, box).cx;
            if (w > 0) x += w + 2, freeW -= w + 2;
        };
        if ((f & DW_OBJECT_NAME) && lineY >= td->td_Top && o->ple_Name)
            label(Padded(std::string(o->ple_Name).substr(0, 128)), 0xE1FFFF);
        if ((f & DW_PROJECT_NAME) && o->ple_Source) {
            std::string n = o->ple_Source->pi_Name;
            const size_t cut = n.find_last_of("\\/");
            if (cut != std::string::npos) n = n.substr(cut + 1);
            label(Padded(n), 0xE1FFFF);
        }
        if (!(f & DW_NO_PROPERTIES)) {
            const std::string props = ObjectPropertiesText(o);
            if (!props.empty()) label(props, 0xFFF0F0);
        }
        if ((f & DW_GROUP_NUMBER) && o->ple_Group) {
            if (td->td_Height > 30) {
                const int32_t gy = (f & DW_HALVE) ? td->td_Top + th : td->td_Top + 1;
                const int32_t gx = std::max(xs + 2, td->td_Left);
                DrawLabelText(pi, dc, gx, gy, GroupLabelFor(dc, o->ple_Group, xe - 5 - gx), xe - 5 - gx, 0, 0,
                              TXT_OPAQUE | TXT_ONE_PASS, 0xFFF0F0);
            } else {
                label(GroupLabelFor(dc, o->ple_Group, freeW), 0xFFF0F0);
            }
        }
        if (!(f & DW_NO_PROPERTIES) && ple_Looped(o) && ple_LoopStart(o) < ple_LoopEnd(o) && freeW > 6)
            label(" Loop ", 0xFFF0F0);
        if ((f2 & DW2_ORIGINAL_POS) && freeW > 6 && ObjectOriginalTime(o) >= 0) {
            char t[TIME_TEXT_SIZE];
            FormatPosition(pi, static_cast<int32_t>(std::min<int64_t>(ObjectOriginalTime(o), INT32_MAX)), t, 0, 0, 0,
                           sizeof t);
            label(Padded(t), 0xFFF0F0);
        }
        labelEnd = x;
        if (oldFont) dc->SelectObject(oldFont);
    }
    // 9. Lock button.
    if ((f & DW_LOCK_BUTTON) && td->td_Height > 4) DrawObjectLockButton(pi, track, o, td, dc, false, labelEnd);
    // 10. Outline and handles.
    if (drawHandles) {
        DrawObjectDragOutline(pi, track, td, dc, 0, o, false, pg::R2_COPYPEN);
        if (o->ple_Flags & OBJ_SELECTED) {
            DrawObjectHandles(pi, track, o, td, dc);
            o->ple_Flags |= OBJ_DRAWN_SELECTED;
        } else {
            o->ple_Flags &= ~OBJ_DRAWN_SELECTED;
        }
        if (o->ple_Flags & OBJ_LOCKED) {
            DrawObjectLockIndicator(pi, track, o, td, dc);
            o->ple_Flags |= OBJ_DRAWN_LOCKED;
        } else {
            o->ple_Flags &= ~OBJ_DRAWN_LOCKED;
        }
    }
}

}  // namespace

void DrawObject(ProjektInfo* pi, SampleInfo* track, int32_t index, PlayListEntry* o, PlayListEntry* next, pg::HDC dc,
                TrackDisplay* td, bool drawLabels, bool drawHandles) {
    if (!pi || !o || !td || !dc) return;
    const uint32_t f = Flags1(pi);
    ObjectColumns columns;
    if (!PlaceObject(f, track, index, o, next, td, &columns)) return;
    DrawPlacedObject(pi, f, DrawModeTable()[DrawModeSlotOf(pi)].flags2, track, o, next, dc, td, columns, drawLabels,
                     drawHandles);
}

void DrawTrackObjects(ProjektInfo* pi, SampleInfo* track, TrackDisplay* td, pg::HDC dc, int32_t, bool drawLabels,
                      bool drawHandles, ObjectDrawContext*, bool crossfadesCurrent) {
    if (!pi || !track || !td) return;
    // The handles of this track's objects, after its crossfades and zoom are brought up
    // to date, so they match what is drawn. Only this track's objects are walked: a paint
    // of every track stays one pass over the objects. The other tracks' handles were
    // computed when they were drawn last, or by the edits that moved their objects.
    int32_t ti = 0;
    SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList);
    for (; t && t != track; t = NextOf(t)) ++ti;
    const bool inProject = t != nullptr;
    if (inProject && td->td_Height <= 3) RecomputeTrackHandles(pi, track, ti);
    if (td->td_Height > 3) {
        if (inProject) ReserveProjectDrawRecords(pi, track);
        if (!crossfadesCurrent) UpdateTrackAutoCrossfades(track);
        if (IsVerticalAutoZoom(pi)) ApplyVerticalAutoZoom(pi, track, td);
        if (inProject) RecomputeTrackHandles(pi, track, ti);
        if (!dc) return;
        // The draw flags are the project's, the same for every object; an object that
        // covers no column draws nothing and is passed over at its placement.
        const uint32_t f = Flags1(pi);
        const uint32_t f2 = DrawModeTable()[DrawModeSlotOf(pi)].flags2;
        int32_t index = 0;
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&track->si_ObjectList); o; o = NextOf(o)) {
            if (o->ple_Kind != PLE_OBJECT) continue;
            PlayListEntry* next = NextOf(o);
            while (next && next->ple_Kind != PLE_OBJECT) next = NextOf(next);
            ObjectColumns columns;
            if (PlaceObject(f, track, index++, o, next, td, &columns))
                DrawPlacedObject(pi, f, f2, track, o, next, dc, td, columns, drawLabels, drawHandles);
        }
    }
}

ProjektInfo* FindProjectOfObject(PlayListEntry* o) {
    if (!o || !GI) return nullptr;
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p))
        if (FindTrackOfObject(p, o)) return p;
    return nullptr;
}

SampleInfo* FindTrackOfObject(ProjektInfo* pi, PlayListEntry* o) {
    if (!pi || !o) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e == o) return t;
    return nullptr;
}

PlayListEntry* FindObjectById(ProjektInfo* pi, int32_t id, SampleInfo** track, int32_t* trackIndex) {
    if (!pi || id == 0) return nullptr;
    int32_t i = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t), ++i)
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT && e->ple_Id == id) {
                if (track) *track = t;
                if (trackIndex) *trackIndex = i;
                return e;
            }
    return nullptr;
}
