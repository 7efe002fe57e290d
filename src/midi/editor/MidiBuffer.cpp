// The working copy of the MIDI editor.
#include "midi/editor/MidiBuffer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/base/AppServices.h"
#include "engine/memory/Memory.h"
#include "engine/base/Messages.h"
#include "midi/editor/MidiEditorSession.h"
#include "midi/editor/MidiEditorSettings.h"
#include "midi/editor/widgets/MidiEventText.h"

namespace {
// Keeps a working array of MIDI events loaded from a project's array and copies it back when a
// batch of edits ends. Between BeginChange and EndChange the setters widen a changed range,
// deletions only set a flag and additions go at the end, so indices hold. The outermost EndChange
// then compacts, sorts if the order may have changed, writes to the project, pairs note-ons with
// note-offs and tells the listeners. Selection changes take a shorter route that writes back
// without sorting. Positions are computed through the editor session's presence, and without a
// session they read 0.
constexpr int kWorkingCopyMemType = 12;
constexpr int kWorkingProjectMemType = 17;
// Counted in events: Load leaves this much room to spare and AddEvent grows by it, so adding
// rarely reallocates.
constexpr int32_t kWorkingCopyGrowStep = 1024;
// 1000 short of the largest 32-bit value. A count that wrapped would reach 0, which means "no
// pair", so PairNotes numbers afresh above this limit.
constexpr uint32_t kPairRenumberLimit = 4294966295u;
const MidiTimeFormat kDefaultMidiTimeFormat{};
}  // namespace

CMidiBuffer::~CMidiBuffer() { ReleaseCopy(); }

// The block is freed with the size it was allocated with, so capacity_ must still be intact at
// that point. The links to the project's array are left alone.
void CMidiBuffer::ReleaseCopy() {
    if (events_) MyGlobalFree(events_, static_cast<int64_t>(capacity_) * kMidiEventBytes, kWorkingCopyMemType);
    events_ = nullptr;
    count_ = capacity_ = 0;
    delete timeFormat_;
    timeFormat_ = nullptr;
    current_ = -1;
}

// Takes a number of events, not bytes. The new block is obtained before the old one is freed, so a
// failure leaves the copy whole; after a success, references into the old array are dead.
bool CMidiBuffer::Reserve(int32_t n) {
    if (n <= capacity_) return true;
    auto* fresh = static_cast<MidiEvent*>(MyGlobalAlloc(static_cast<int64_t>(n) * kMidiEventBytes, kWorkingCopyMemType));
    if (!fresh) return false;
    if (events_) {
        std::memcpy(fresh, events_, static_cast<size_t>(count_) * kMidiEventBytes);
        MyGlobalFree(events_, static_cast<int64_t>(capacity_) * kMidiEventBytes, kWorkingCopyMemType);
    }
    events_ = fresh;
    capacity_ = n;
    return true;
}

const MidiTimeFormat* CMidiBuffer::GetTimeFormat() const { return timeFormat_ ? timeFormat_ : &kDefaultMidiTimeFormat; }

void CMidiBuffer::ResetChangeState() {
    anyDeleted_ = orderChanged_ = false;
    // INT_MAX and -1 make an empty range (last below first) that the first min and max turn into a
    // real one.
    firstChanged_ = INT_MAX;
    lastChanged_ = -1;
    firstNotified_ = INT_MAX;
    lastNotified_ = -1;
    changeFlags_ = 0;
}

// Turns the flag carried inside an event back into an index. The first flagged event wins, and the
// flag is cleared on all of them, so that within the working copy current_ alone tells which event
// is current.
void CMidiBuffer::FindCurrentByFlag() {
    current_ = -1;
    for (int32_t i = 0; i < count_; ++i) {
        if (events_[i].me_Flags & kMidiEventCurrent) {
            if (current_ < 0) current_ = i;
            events_[i].me_Flags &= static_cast<uint8_t>(~kMidiEventCurrent);
        }
    }
}

int CMidiBuffer::Load(uint8_t** projectEvents, int32_t* projectBytes, const MidiTimeFormat* timeFormat,
                      double microsecondsPerTick, double originBeats, double endBeats, double timeScale) {
    int result = 0;
    // Without a valid project array the copy is emptied too: no earlier object's events
    // stay on show, and no edit reaches the array they came from.
    ReleaseCopy();
    projectEvents_ = nullptr;
    projectBytes_ = nullptr;
    if (projectEvents && projectBytes && *projectBytes >= 0) {
        // The addresses of the caller's pointer and size are kept, not their values, because
        // WriteBack replaces the array through them. Both variables must outlive this link.
        projectEvents_ = projectEvents;
        projectBytes_ = projectBytes;
        // A null array counts as no events whatever its size says, and trailing bytes short of a
        // whole event are dropped.
        const int32_t n = *projectEvents ? *projectBytes / kMidiEventBytes : 0;
        timeFormat_ = new MidiTimeFormat(timeFormat ? *timeFormat : kDefaultMidiTimeFormat);
        microsecondsPerTick_ = microsecondsPerTick;
        originBeats_ = originBeats;
        // GetPosition divides by this scale, so it must be above zero.
        timeScale_ = timeScale > 0 ? timeScale : 1.0;
        if (Reserve(n + kWorkingCopyGrowStep)) {
            count_ = n;
            ResetChangeState();
            if (n > 0) std::memcpy(events_, *projectEvents, static_cast<size_t>(n) * kMidiEventBytes);
            result = 1;
        }
    }
    endBeats_ = endBeats;
    // The end never lies before the last event, rounded up to a whole beat: an end of 4 with the
    // last event at 7.25 becomes 8.
    if (count_ > 0) endBeats_ = std::max(endBeats_, std::ceil(GetPosition(count_ - 1)));
    FindCurrentByFlag();
    if (current_ >= 0) events_[current_].me_Flags |= kMidiEventSelected;
    // Must come last: for hanging notes the pairing opens an edit batch of its own, which writes
    // to the project.
    if (result) PairNotes();
    return result;
}

void CMidiBuffer::Sort() {
    // A stable sort on the position: events at equal positions keep their order.
    std::stable_sort(events_, events_ + count_,
                     [](const MidiEvent& a, const MidiEvent& b) { return a.me_Quarters < b.me_Quarters; });
}

void CMidiBuffer::WriteBack(bool sort) {
    if (sort) orderChanged_ = true;
    const bool hadCurrent = Valid(current_);
    // Compaction and sorting move events, so the current one is marked by a flag and looked up
    // again afterwards. The project's array receives the flag too, which lets the next Load find
    // the same event.
    if (hadCurrent) events_[current_].me_Flags |= kMidiEventCurrent;
    if (anyDeleted_ && lastChanged_ >= 0) {
        const int32_t from = std::max(0, firstChanged_);
        int32_t to = from;
        for (int32_t i = from; i < count_; ++i) {
            // Deleted events lie inside the changed range, so the flag is tested only there, while
            // later events just slide down. With six events, range 2..4 and event 3 deleted,
            // events 4 and 5 move to 3 and 4, the count becomes 5 and the range ends at 3.
            if (i <= lastChanged_ && (events_[i].me_Flags & kMidiEventDeleted)) continue;
            if (to != i) events_[to] = events_[i];
            ++to;
        }
        const int32_t removed = count_ - to;
        count_ = to;
        lastChanged_ = std::min(lastChanged_ - removed, count_ - 1);
        anyDeleted_ = false;
    }
    if (sort) {
        Sort();
        if (firstChanged_ == INT_MAX) firstChanged_ = 0;
        lastChanged_ = count_ - 1;
    }
    if (projectEvents_ && projectBytes_) {
        const int32_t bytes = count_ * kMidiEventBytes;
        // The project's array is reallocated only when its size differs or it is absent; otherwise
        // it is overwritten in place and its address stays the same.
        if (*projectBytes_ != bytes || (!*projectEvents_ && bytes > 0)) {
            if (*projectEvents_) MyGlobalFree(*projectEvents_, *projectBytes_, kWorkingProjectMemType);
            *projectEvents_ = nullptr;
            *projectBytes_ = 0;
            if (bytes > 0) {
                // If this fails the project holds a null array of size 0 while the working copy
                // keeps its events. The sizes then differ, so the next write-back tries again.
                auto* fresh = static_cast<uint8_t*>(MyGlobalAlloc(bytes, kWorkingProjectMemType));
                if (fresh) {
                    std::memcpy(fresh, events_, static_cast<size_t>(bytes));
                    *projectEvents_ = fresh;
                    *projectBytes_ = bytes;
                } else if (auto& box = GetAppHooks().showMessageBox) {
                    box(LoadResString(62011, "No memory for MIDI Data."), 0x10, 0);
                }
            }
        } else if (bytes > 0) {
            std::memcpy(*projectEvents_, events_, static_cast<size_t>(bytes));
        }
    }
    if (hadCurrent) FindCurrentByFlag();
    // Runs after the copy to the project, so PairNotes itself passes on the pair numbers it
    // changes.
    PairNotes();
    if (count_ > 0) endBeats_ = std::max(endBeats_, std::ceil(GetPosition(count_ - 1)));
}

bool CMidiBuffer::IsNoteOn(int32_t i) const {
    // A note-on with velocity 0 is a note-off by MIDI convention, and IsNoteOff accepts it.
    // Neither test checks the index.
    return (events_[i].me_Status & 0xF0) == 0x90 && events_[i].me_Data2 != 0;
}
bool CMidiBuffer::IsNoteOff(int32_t i) const {
    const uint8_t k = events_[i].me_Status & 0xF0;
    return k == 0x80 || (k == 0x90 && events_[i].me_Data2 == 0);
}

// Expects the events in position order. One pass keeps a stack of open note-ons and lets each
// note-off choose one; the pair shares a number in me_Reserved, where 0 means none. Changed
// numbers go straight to the project, and notes still open at the end are given a note-off.
void CMidiBuffer::PairNotes() {
    uint32_t highest = 0;
    for (int32_t i = 0; i < count_; ++i) highest = std::max(highest, events_[i].me_Reserved);
    // The range of events whose numbers changed, empty at first; only this stretch is copied to
    // the project below.
    int32_t first = INT_MAX, last = -1;
    const auto touch = [&](int32_t i) {
        first = std::min(first, i);
        last = std::max(last, i);
    };
    if (highest > kPairRenumberLimit) {
        // Numbers near the limit: the same pairs numbered afresh from 1, and the project
        // takes the new numbers at once.
        RenumberPairs();
        if (count_ > 0) {
            touch(0);
            touch(count_ - 1);
        }
    } else {
        lastPairNumber_ = highest;
    }
    std::vector<int32_t> stack;
    stack.reserve(64);
    for (int32_t i = 0; i < count_; ++i) {
        if (IsNoteOn(i)) {
            stack.push_back(i);
            continue;
        }
        if (!IsNoteOff(i)) continue;
        MidiEvent& off = events_[i];
        // Without its own pair number an off closes the newest open note of its key that
        // began before it; a note that begins where the off stands (a note touching the
        // one before) is closed by it only when no other is open.
        int32_t match = -1, top = -1, sameTime = -1;
        // Searches from the newest open note to the oldest. An equal pair number ends the search
        // at once; the two fallbacks keep the first, and so newest, candidate they meet.
        for (int32_t k = static_cast<int32_t>(stack.size()) - 1; k >= 0; --k) {
            const int32_t j = stack[static_cast<size_t>(k)];
            if (j < 0) continue;
            const MidiEvent& on = events_[j];
            if (on.me_Data1 != off.me_Data1 || (on.me_Status & 15) != (off.me_Status & 15) ||
                on.me_SourceTrack != off.me_SourceTrack)
                continue;
            if (on.me_Quarters < off.me_Quarters) {
                if (top < 0) top = k;
            } else if (sameTime < 0) {
                sameTime = k;
            }
            if (off.me_Reserved != 0 && on.me_Reserved == off.me_Reserved) {
                match = k;
                break;
            }
        }
        // Two notes of one key begin at 0 and 1, and unnumbered offs follow at 2 and 3: the off at
        // 2 closes the note from 1, the off at 3 the note from 0.
        if (match < 0) match = top >= 0 ? top : sameTime;
        if (match < 0) {
            if (off.me_Reserved != 0) {
                // Nothing is open for this off, so its number is stale and would make FindPartner
                // pair it wrongly.
                off.me_Reserved = 0;
                touch(i);
            }
            continue;
        }
        const int32_t j = stack[static_cast<size_t>(match)];
        MidiEvent& on = events_[j];
        // A pair that already agrees keeps its number, so repeated runs leave settled pairs
        // unchanged.
        if (on.me_Reserved == 0 || on.me_Reserved != off.me_Reserved) {
            on.me_Reserved = off.me_Reserved = ++lastPairNumber_;
            touch(j);
            touch(i);
        }
        // A note closed in the middle of the stack becomes a -1 hole, since erasing would shift
        // the rest; holes at the top are popped.
        stack[static_cast<size_t>(match)] = -1;
        while (!stack.empty() && stack.back() < 0) stack.pop_back();
    }
    std::vector<int32_t> open;
    for (int32_t j : stack)
        if (j >= 0) open.push_back(j);
    // The project's array may be missing or of another size after a failed allocation, and then
    // copying by index could run past its end.
    if (last >= first && projectEvents_ && *projectEvents_ && projectBytes_ &&
        *projectBytes_ == count_ * kMidiEventBytes) {
        for (int32_t j : open) touch(j);
        auto* target = reinterpret_cast<MidiEvent*>(*projectEvents_);
        for (int32_t i = first; i <= last; ++i) {
            target[i] = events_[i];
            // In the working copy the current event is known by index only, so its flag is rebuilt
            // for the project's copy.
            target[i].me_Flags &= static_cast<uint8_t>(~kMidiEventCurrent);
            if (i == current_) target[i].me_Flags |= kMidiEventCurrent;
        }
    }
    if (open.empty() || !MidiEditorGetSession()) return;
    // Hanging notes get a note-off at the last event's position.
    const int32_t release = std::clamp(GetMidiEditorPrefs().DefOffRelease, 0, 127);
    // Closing this batch runs the write-back and then this method once more, which is when the
    // added note-offs get their pair numbers.
    BeginChange();
    const double end = GetEndPosition();
    for (int32_t j : open) {
        // A copy, not a reference: AddEvent may move the array to a larger block.
        const MidiEvent on = events_[j];
        const int32_t k = AddEvent(end, on.me_SourceTrack);
        if (k < 0) continue;
        SetStatus(k, static_cast<uint8_t>(0x80 | (on.me_Status & 15)));
        SetData1(k, on.me_Data1);
        SetData2(k, static_cast<uint8_t>(release));
    }
    EndChange();
}

// Gives the note-on at index and the note-off holding its number the next number; a
// note-on met on the way with the same number is paired first and the search goes on
// after its partner. Returns the partner's index, -1 when there is none.
int32_t CMidiBuffer::RenumberPairFrom(int32_t index) {
    MidiEvent& on = events_[index];
    const uint32_t number = on.me_Reserved;
    // Fresh numbers start from 1 again and can equal old ones still waiting, so the mark tells
    // finished events from those to do.
    on.me_Flags |= kMidiEventMark;
    for (int32_t k = index + 1; k < count_; ++k) {
        MidiEvent& e = events_[k];
        if (e.me_Reserved != number || (e.me_Flags & kMidiEventMark)) continue;
        if (IsNoteOff(k)) {
            e.me_Flags |= kMidiEventMark;
            on.me_Reserved = e.me_Reserved = ++lastPairNumber_;
            return k;
        }
        if (IsNoteOn(k)) {
            const int32_t partner = RenumberPairFrom(k);
            // Continues behind the inner pair: for ons at 0 and 1 and offs at 2 and 3, all with
            // one number, the inner call pairs 1 with 2 and this one goes on to pair 0 with 3.
            if (partner >= 0) k = partner;
            continue;
        }
        // An event that is neither note-on nor note-off cannot be half of a pair, so it loses the
        // number.
        e.me_Reserved = 0;
    }
    on.me_Reserved = 0;
    return -1;
}

void CMidiBuffer::RenumberPairs() {
    lastPairNumber_ = 0;
    for (int32_t i = 0; i < count_; ++i)
        if (IsNoteOn(i) && events_[i].me_Reserved != 0 && !(events_[i].me_Flags & kMidiEventMark)) RenumberPairFrom(i);
    // A note event left without a partner keeps no number.
    for (int32_t i = 0; i < count_; ++i) {
        MidiEvent& e = events_[i];
        if (!(e.me_Flags & kMidiEventMark) && (IsNoteOn(i) || IsNoteOff(i))) e.me_Reserved = 0;
        // The mark is only a working flag and must be gone before the flags are copied to the
        // project.
        e.me_Flags &= static_cast<uint8_t>(~kMidiEventMark);
    }
}

int CMidiBuffer::GetEvent(int32_t i, MidiEvent* out) const {
    if (!Valid(i) || !out) return 0;
    *out = events_[i];
    return 1;
}

double CMidiBuffer::GetPosition(int32_t i) const {
    const MidiEditorSession* c = MidiEditorGetSession();
    if (!c) return 0.0;
    if (!Valid(i)) return originBeats_;
    // Stored quarters are scaled, then shifted: 6 quarters at scale 2 with origin 8 give 11.
    return events_[i].me_Quarters / timeScale_ + originBeats_;
}

uint8_t CMidiBuffer::GetSourceTrack(int32_t i) const { return Valid(i) ? events_[i].me_SourceTrack : 0; }
uint8_t CMidiBuffer::GetStatus(int32_t i) const { return Valid(i) ? events_[i].me_Status : 0; }
uint8_t CMidiBuffer::GetChannel(int32_t i) const {
    const uint8_t s = GetStatus(i);
    // In system messages the low four bits are part of the kind, so 0x93 gives channel 3 but 0xF8
    // gives 0.
    return s >= 0x80 && s <= 0xEF ? s & 0x0F : 0;
}
uint8_t CMidiBuffer::GetData1(int32_t i) const { return Valid(i) ? events_[i].me_Data1 : 0; }
uint8_t CMidiBuffer::GetData2(int32_t i) const { return Valid(i) ? events_[i].me_Data2 : 0; }
uint32_t CMidiBuffer::GetPairNumber(int32_t i) const { return Valid(i) ? events_[i].me_Reserved : 0; }
int CMidiBuffer::IsSelected(int32_t i) const { return Valid(i) ? (events_[i].me_Flags & kMidiEventSelected) : 0; }

double CMidiBuffer::GetEndPosition() const {
    // An empty buffer ends just past its origin, so the end still differs from the start.
    return count_ > 0 ? GetPosition(count_ - 1) : originBeats_ + 0.000001;
}

// Finds the first event at or after a position by halving, so the events must be sorted; those
// added in an open batch are not yet in place. For events at 1, 2, 2 and 5, a search for 2 gives
// index 1, for 3 index 3, and for 6 gives -1.
int32_t CMidiBuffer::FindEventAt(double position) const {
    if (count_ == 0 || position < 0 || !MidiEditorGetSession()) return -1;
    if (position > GetPosition(count_ - 1)) return -1;
    int32_t lo = 0, hi = count_ - 1;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (GetPosition(mid) < position)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

int32_t CMidiBuffer::FindPartner(int32_t i) const {
    if (!Valid(i)) return -1;
    const uint32_t pair = events_[i].me_Reserved;
    if (pair == 0) return -1;
    // The search runs one way only, forward from an on and backward from an off, because a pair's
    // note-on stands first in the array.
    if (IsNoteOn(i)) {
        for (int32_t k = i + 1; k < count_; ++k)
            if (events_[k].me_Reserved == pair) return k;
    } else if (IsNoteOff(i)) {
        for (int32_t k = i - 1; k >= 0; --k)
            if (events_[k].me_Reserved == pair) return k;
    }
    return -1;
}

// Appends to the caller's list without emptying it. While a selection change is open it returns
// false and adds nothing.
bool CMidiBuffer::GetSelectedIndices(std::vector<int32_t>* out) const {
    if (selectionDepth_ > 0 || !out) return false;
    for (int32_t i = 0; i < count_; ++i)
        if (events_[i].me_Flags & kMidiEventSelected) out->push_back(i);
    return true;
}

void CMidiBuffer::MarkChanged(int32_t i) {
    firstChanged_ = std::min(firstChanged_, i);
    lastChanged_ = std::max(lastChanged_, i);
}

void CMidiBuffer::MarkNotified(int32_t i) {
    firstNotified_ = std::min(firstNotified_, i);
    lastNotified_ = std::max(lastNotified_, i);
}

// Appends rather than inserts, so existing indices stay valid and the sort in EndChange puts the
// event in place. Returns -1 without a session or memory. Callers fill in status and data
// afterwards, inside the same batch.
int32_t CMidiBuffer::AddEvent(double position, uint8_t sourceTrack) {
    const MidiEditorSession* c = MidiEditorGetSession();
    if (!c) return -1;
    if (count_ >= capacity_ && !Reserve(capacity_ + kWorkingCopyGrowStep)) return -1;
    MidiEvent& e = events_[count_];
    // The slot may still hold an event left behind by compaction, flags included.
    std::memset(&e, 0, sizeof e);
    SetEventPosition(c, &e, position, 4);
    e.me_SourceTrack = sourceTrack;
    const int32_t i = count_++;
    orderChanged_ = true;
    changeFlags_ |= kMidiChangeOrder;
    MarkChanged(i);
    return i;
}

void CMidiBuffer::DeleteEvent(int32_t i) {
    if (!Valid(i)) return;
    // The event stays readable at its index until WriteBack compacts, which is what lets callers
    // delete while looping.
    events_[i].me_Flags |= kMidiEventDeleted;
    anyDeleted_ = true;
    changeFlags_ |= kMidiChangeOrder;
    MarkChanged(i);
}

void CMidiBuffer::SetPosition(int32_t i, double position) {
    const MidiEditorSession* c = MidiEditorGetSession();
    if (!Valid(i) || !c) return;
    // Differences up to a millionth of a beat count as no move, which avoids a needless sort.
    if (std::fabs(GetPosition(i) - position) <= 0.000001) return;
    SetEventPosition(c, &events_[i], position, 4);
    orderChanged_ = true;
    changeFlags_ |= kMidiChangeOrder;
    MarkChanged(i);
}

void CMidiBuffer::SetStatus(int32_t i, uint8_t status) {
    if (!Valid(i) || events_[i].me_Status == status) return;
    events_[i].me_Status = status;
    // No change flag is raised for a status, yet the widened range is enough to make EndChange
    // write back and notify.
    MarkChanged(i);
}

void CMidiBuffer::SetData1(int32_t i, uint8_t value) {
    if (!Valid(i) || events_[i].me_Data1 == value) return;
    events_[i].me_Data1 = value;
    changeFlags_ |= kMidiChangeData1;
    // Looks at the status the event has now, so on a new note the status must be set before the
    // key for this flag to be raised.
    if ((events_[i].me_Status & 0xF0) == 0x90) changeFlags_ |= kMidiChangeKey;
    MarkChanged(i);
}

void CMidiBuffer::SetData2(int32_t i, uint8_t value) {
    if (!Valid(i) || events_[i].me_Data2 == value) return;
    events_[i].me_Data2 = value;
    MarkChanged(i);
}

void CMidiBuffer::SetChannelOfSelected(int32_t channel) {
    BeginChange();
    const auto ch = static_cast<uint8_t>(std::clamp(channel, 0, 15));
    for (int32_t i = 0; i < count_; ++i)
        if (events_[i].me_Flags & kMidiEventSelected) SetStatus(i, static_cast<uint8_t>((events_[i].me_Status & 0xF0) + ch));
    EndChange();
}

void CMidiBuffer::SetChannelOfSelectedNonNotes(int32_t channel) {
    BeginChange();
    const auto ch = static_cast<uint8_t>(std::clamp(channel, 0, 15));
    for (int32_t i = 0; i < count_; ++i) {
        const uint8_t k = events_[i].me_Status & 0xF0;
        // Notes are left out: PairNotes matches on the channel, so moving one half of a pair would
        // part it from the other.
        if ((events_[i].me_Flags & kMidiEventSelected) && k != 0x80 && k != 0x90)
            SetStatus(i, static_cast<uint8_t>(k + ch));
    }
    EndChange();
}

void CMidiBuffer::SetData1OfSelectedNonNotes(int32_t value) {
    BeginChange();
    const auto v = static_cast<uint8_t>(std::clamp(value, 0, 127));
    for (int32_t i = 0; i < count_; ++i) {
        const uint8_t k = events_[i].me_Status & 0xF0;
        if ((events_[i].me_Flags & kMidiEventSelected) && k != 0x80 && k != 0x90) SetData1(i, v);
    }
    EndChange();
}

void CMidiBuffer::SetKindOfSelectedNonNotes(int32_t kindIndex) {
    const uint8_t kind = EventKindStatus(kindIndex);
    // A kind index that yields no status leaves before a batch is opened.
    if (kind == 0) return;
    BeginChange();
    for (int32_t i = 0; i < count_; ++i) {
        const uint8_t k = events_[i].me_Status & 0xF0;
        if (!(events_[i].me_Flags & kMidiEventSelected) || k == 0x80 || k == 0x90) continue;
        // Channel kinds carry the event's channel along; system kinds have no channel
        // nibble, so adding one would turn them into another system kind.
        const uint8_t channel = kind < 0xF0 ? static_cast<uint8_t>(GetChannel(i)) : 0;
        SetStatus(i, static_cast<uint8_t>(kind + channel));
    }
    EndChange();
}

void CMidiBuffer::DeleteSelected() {
    BeginChange();
    for (int32_t i = 0; i < count_; ++i)
        if (events_[i].me_Flags & kMidiEventSelected) DeleteEvent(i);
    EndChange();
}

void CMidiBuffer::AnnounceSelection() {
    // Inside a change batch the outermost EndChange reports the notified range itself. Outside
    // one, the empty selection change below writes back and notifies, unless the caller holds an
    // outer one open.
    if (changeDepth_ > 0) return;
    BeginSelectionChange();
    EndSelectionChange(nullptr);
}

void CMidiBuffer::Select(int32_t i, bool on) {
    if (!Valid(i)) return;
    if (on) {
        events_[i].me_Flags |= kMidiEventSelected;
        // The first event selected while there is no current one becomes current; deselecting the
        // current event leaves none, even if others are still selected.
        if (current_ < 0) current_ = i;
    } else {
        events_[i].me_Flags &= static_cast<uint8_t>(~kMidiEventSelected);
        if (current_ == i) current_ = -1;
    }
    MarkNotified(i);
    AnnounceSelection();
}

void CMidiBuffer::SelectAll() {
    for (int32_t i = 0; i < count_; ++i) events_[i].me_Flags |= kMidiEventSelected;
    if (count_ > 0) {
        // Marking both ends is enough, as the range covers everything in between.
        MarkNotified(0);
        MarkNotified(count_ - 1);
    }
    AnnounceSelection();
}

void CMidiBuffer::SelectNone() {
    for (int32_t i = 0; i < count_; ++i)
        events_[i].me_Flags &= static_cast<uint8_t>(~(kMidiEventSelected | kMidiEventCurrent));
    current_ = -1;
    if (count_ > 0) {
        MarkNotified(0);
        MarkNotified(count_ - 1);
    }
    AnnounceSelection();
}

void CMidiBuffer::SetCurrentEvent(int32_t i) {
    current_ = Valid(i) ? i : -1;
    // Only widens the range: listeners hear of the new current event when the next selection
    // change or batch ends.
    if (current_ >= 0) MarkNotified(current_);
}

void CMidiBuffer::EndChange() {
    // Taken before the write-back, which alters the ranges and, through pairing, may reset them.
    const int32_t first = std::min(firstChanged_, firstNotified_);
    const int32_t last = std::max(lastChanged_, lastNotified_);
    if (changeDepth_ > 1) {
        --changeDepth_;
        return;
    }
    // Outermost: the write-back's pairing may close hanging notes in a batch of its own.
    changeDepth_ = 0;
    if (last < first) {
        ResetChangeState();
        return;
    }
    // Saved for the same reason: a nested batch for hanging notes ends by clearing changeFlags_.
    const uint32_t flags = changeFlags_;
    const bool sort = (flags & kMidiChangeOrder) != 0;
    const bool reordered = orderChanged_ || sort;
    WriteBack(sort);
    ResetChangeState();
    // Iterating over a copy lets a listener remove itself or others during the calls.
    const std::vector<CMidiBufListener*> listeners = listeners_;
    for (CMidiBufListener* l : listeners) {
        if (reordered)
            l->OnEventsChanged(0, std::max(last, count_ - 1), flags | kMidiChangeOrder);
        else
            l->OnEventsChanged(first, last, flags);
    }
}

int32_t CMidiBuffer::BeginSelectionChange() {
    // Within a change batch no selection level is opened, and EndSelectionChange skips its part
    // likewise, so the two stay balanced if both run at the same batch level.
    if (changeDepth_ == 0) ++selectionDepth_;
    return changeDepth_;
}

void CMidiBuffer::EndSelectionChange(CMidiBufListener* excluded) {
    if (changeDepth_ > 0) return;
    if (selectionDepth_ > 0) --selectionDepth_;
    if (selectionDepth_ != 0 || lastNotified_ < firstNotified_) return;
    // Selection lives in the event flags, so it must reach the project's array, but the order is
    // unchanged and no sort is needed.
    WriteBack(false);
    excludedListener_ = excluded;
    const int32_t first = firstNotified_, last = lastNotified_;
    // Emptied before the calls, so that a selection change made by a listener starts a range of
    // its own.
    firstNotified_ = INT_MAX;
    lastNotified_ = -1;
    const std::vector<CMidiBufListener*> listeners = listeners_;
    for (CMidiBufListener* l : listeners)
        if (l != excluded) l->OnSelectionChanged(first, last);
}

void CMidiBuffer::RemoveListener(CMidiBufListener* l) {
    auto it = std::find(listeners_.begin(), listeners_.end(), l);
    if (it != listeners_.end()) listeners_.erase(it);
}
