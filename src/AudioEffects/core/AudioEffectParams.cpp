// The parameters of an effect: scalar parameters by position and by id, parameter
// buffers, reset to defaults, the automation link and snapshots of normalised values.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"

namespace {
// Both ends are inclusive: AddParameter refuses 16385, 16647 and every id between them with -17,
// while 16384 and 16648 pass this check.
constexpr int32_t kReservedIdFirst = 16385;
constexpr int32_t kReservedIdLast = 16647;
// Full scale of a snapshot value: a parameter at its maximum is stored as 2147483648. That needs
// an unsigned 32-bit word, since a signed one ends one lower.
constexpr double kTwo31 = 2147483648.0;
}  // namespace

// ---------------------------------------------------------------------------
// Adding

int32_t CAudioEffect::AddParameter(int32_t id, const char* name, float minimum, float maximum, float defaultValue,
                                   uint32_t flags) {
    // The checks run before any allocation, so a refused call leaves the effect as it was. The
    // codes differ by cause: -17 for the id, -16 for a range that is reversed or doesn't hold the
    // default, -2 for the count limit or lack of memory. A range with minimum equal to maximum is
    // accepted.
    if (id >= kReservedIdFirst && id <= kReservedIdLast) return -17;
    if (maximum < minimum || defaultValue < minimum || defaultValue > maximum) return -16;
    if (m_ParameterCount >= 0x7FFF) return -2;
    auto* p = new (std::nothrow) CAudioValueParameter(name, id, GetEffectId(0), minimum, maximum, defaultValue, flags);
    if (!p) return -2;
    // The table grows by exactly one slot per call and holds pointers only. The parameter objects
    // stay where they are, so a CAudioValueParameter pointer taken earlier remains good while a
    // pointer to the table itself does not.
    auto** table = new (std::nothrow) CAudioValueParameter*[m_ParameterCount + 1];
    if (!table) {
        delete p;
        return -2;
    }
    for (int32_t i = 0; i < m_ParameterCount; ++i) table[i] = m_Parameters[i];
    table[m_ParameterCount] = p;
    // The old table goes only after the new one is filled, so running out of memory above leaves
    // the existing parameters usable. A parameter's position is the order in which it was added,
    // counted from 0.
    delete[] m_Parameters;
    m_Parameters = table;
    ++m_ParameterCount;
    return 0;
}

namespace {
// Shared by the float and byte variants, which differ only in the Buffer class. The list comes in
// by reference because the first successful allocation here has to create m_Buffers for the owner.
template <class Buffer, class Init>
int32_t AddBufferTo(CZLList<CAudioParameterBuffer>*& list, CAudioEffect* owner, int32_t id, const char* name,
                    int32_t count, const Init* initial, uint32_t flags) {
    auto* b = new (std::nothrow) Buffer(name, id, owner->GetEffectId(0), count, initial, flags);
    if (!b) return -2;
    // GetBufferByteSize answers -1 only when it finds no buffer with this id, so any other answer
    // means the id is taken. The new buffer is not in the list yet and can't be found as its own
    // duplicate. A buffer with a size but no data failed to get its memory; one of size 0 may have
    // none.
    if ((b->GetByteSize() > 0 && !b->GetData()) || owner->GetBufferByteSize(id) != -1) {
        delete b;
        return -2;
    }
    if (!list) list = new (std::nothrow) CZLList<CAudioParameterBuffer>();
    // Until Append succeeds the buffer belongs to this function and must be deleted here. A list
    // created just above stays in place, empty, when the append fails.
    if (!list || !list->Append(b)) {
        delete b;
        return -2;
    }
    return 0;
}
}  // namespace

int32_t CAudioEffect::AddFloatBuffer(int32_t id, const char* name, int32_t count, const float* initial,
                                     uint32_t flags) {
    return AddBufferTo<CAudioParameterFloatBuffer>(m_Buffers, this, id, name, count, initial, flags);
}

int32_t CAudioEffect::AddByteBuffer(int32_t id, const char* name, int32_t count, const void* initial,
                                    uint32_t flags) {
    return AddBufferTo<CAudioParameterByteBuffer>(m_Buffers, this, id, name, count, initial, flags);
}

// ---------------------------------------------------------------------------
// Scalar parameters by position

int32_t CAudioEffect::GetParameterCount(int32_t, int32_t) { return m_ParameterCount; }

// Null means the effect has no parameters at all, while an empty string means only that the
// position is out of range. Callers can tell the two apart.
const char* CAudioEffect::GetParameterNameAt(int32_t position, int32_t, int32_t) {
    if (!m_Parameters || m_ParameterCount == 0) return nullptr;
    if (position < 0 || position >= m_ParameterCount) return "";
    return m_Parameters[position]->name.c_str();
}

// Returns 1 when the position exists and 0 otherwise; on 0 the outputs are left untouched. Each
// output pointer may be null.
int32_t CAudioEffect::GetParameterRangeAt(int32_t position, float* minimum, float* maximum, float* defaultValue,
                                          int32_t, int32_t) {
    if (!m_Parameters || position < 0 || position >= m_ParameterCount) return 0;
    const CAudioValueParameter* p = m_Parameters[position];
    if (minimum) *minimum = p->minimum;
    if (maximum) *maximum = p->maximum;
    if (defaultValue) *defaultValue = p->defaultValue;
    return 1;
}

// With a request, a parameter linked to an automation lane yields the lane's value instead of its
// own. Without a request, or when no automation effect is reachable, the stored value is returned.
// A bad position gives 0, which can't be told from a real 0.
float CAudioEffect::GetParameterValueAt(int32_t position, AutomationRequest* request, int32_t, int32_t) {
    if (!m_Parameters || position < 0 || position >= m_ParameterCount) return 0.0f;
    CAudioValueParameter* p = m_Parameters[position];
    if (request) {
        // The id is written even if no lane is used, so the caller can see whether the parameter
        // is linked. The range and default follow only once an automation effect has been found.
        request->parameterId = p->automationId;
        if (p->automationId >= 0) {
            if (CAudioEffect* a = FindAutomationEffect()) {
                request->min = p->minimum;
                request->max = p->maximum;
                request->defaultValue = p->defaultValue;
                return a->GetLaneAutomatedValue(request);
            }
        }
    }
    // The atomic access keeps a reader from seeing a half-written float while SetParameterValueAt
    // stores on another thread. Relaxed order promises nothing about when other fields become
    // visible.
    return std::atomic_ref<float>(p->value).load(std::memory_order_relaxed);
}

// The caller fills in the request here, including the lane id and range; GetParameterValueAt does
// that itself from the parameter. A negative id means no lane and gives 0.
float CAudioEffect::GetAutomatedValue(AutomationRequest* request) {
    if (!request || request->parameterId < 0) return 0.0f;
    CAudioEffect* a = FindAutomationEffect();
    return a ? a->GetLaneAutomatedValue(request) : 0.0f;
}

int32_t CAudioEffect::GetParameterIdAt(int32_t position) {
    if (!m_Parameters || position < 0 || position >= m_ParameterCount) return 0;
    return m_Parameters[position]->parameterId;
}

// The flags at the end change even when the value is the same or the position is out of range, as
// long as the effect has parameters. Callers that want a different flag state, such as
// ApplyPreset, must set it after their last call.
void CAudioEffect::SetParameterValueAt(int32_t position, float value, bool notify, bool clamp, int32_t, int32_t) {
    if (!m_Parameters || m_ParameterCount == 0) return;
    if (position >= 0 && position < m_ParameterCount) {
        CAudioValueParameter* p = m_Parameters[position];
        if (value != p->value) {
            if (clamp) {
                // Written as a negated comparison so that NaN, which fails every comparison, also
                // becomes the minimum. With a range of 0 to 10, -3 is stored as 0 and 12 as 10.
                if (!(value >= p->minimum)) value = p->minimum;
                if (value > p->maximum) value = p->maximum;
            }
            std::atomic_ref<float>(p->value).store(value, std::memory_order_relaxed);
            // The store comes first so that the handler can read the new value. An effect that is
            // off hears of the change only for parameters flagged kParamNotifyWhenOff. The test
            // for a change used the unclamped value, so asking for 12 with 10 already stored still
            // notifies.
            if (notify && (IsOn() || (p->flags & kParamNotifyWhenOff))) OnParameterChanged(p->parameterId);
        }
    }
    ClearFlags(EFFECT_DEFAULT);
    SetFlags(EFFECT_MODIFIED);
}

// ---------------------------------------------------------------------------
// Scalar parameters by id

namespace {
// A linear search in order of adding, so the first parameter wins if an id occurs twice. A null
// table gives -1, which lets the callers skip their own null check.
int32_t FindPosition(CAudioValueParameter** table, int32_t count, int32_t id) {
    for (int32_t i = 0; table && i < count; ++i)
        if (table[i]->parameterId == id) return i;
    return -1;
}
}  // namespace

const char* CAudioEffect::GetParameterName(int32_t id, int32_t, int32_t) {
    if (!m_Parameters || m_ParameterCount == 0) return nullptr;
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, id);
    return pos < 0 ? "" : GetParameterNameAt(pos);
}

int32_t CAudioEffect::GetParameterRange(int32_t id, float* minimum, float* maximum, float* defaultValue, int32_t,
                                        int32_t) {
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, id);
    return pos < 0 ? 0 : GetParameterRangeAt(pos, minimum, maximum, defaultValue);
}

// An unknown id reads as 0 and leaves the request untouched, unlike a known parameter without a
// lane, which still gets its automation id written.
float CAudioEffect::GetParameterValue(int32_t id, AutomationRequest* request, int32_t, int32_t) {
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, id);
    return pos < 0 ? 0.0f : GetParameterValueAt(pos, request);
}

// An unknown id does nothing at all: SetParameterValueAt isn't reached, so the modified and
// default flags stay as they are too.
void CAudioEffect::SetParameterValue(int32_t id, float value, bool notify, bool clamp, int32_t, int32_t) {
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, id);
    if (pos >= 0) SetParameterValueAt(pos, value, notify, clamp);
}

// ---------------------------------------------------------------------------
// Automation link

int32_t CAudioEffect::GetParameterAutomationId(int32_t parameterId) {
    // The answer for an unknown parameter is 0, which BindAutomatedParameters also treats as no
    // lane to bind.
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, parameterId);
    return pos < 0 ? 0 : m_Parameters[pos]->automationId;
}

void CAudioEffect::SetParameterAutomationId(int32_t parameterId, int32_t automationId) {
    const int32_t pos = FindPosition(m_Parameters, m_ParameterCount, parameterId);
    if (pos >= 0) m_Parameters[pos]->automationId = automationId;
}

// Walks from this effect back through its predecessors until it meets the source of the
// automation, and returns null if the path ends in anything else. A chain link of kind 5 leads to
// the preceding effect; a descriptor of kind 4 ends the search at the effect that holds it.
CAudioEffect* CAudioEffect::FindAutomationEffect() {
    CAudioEffect* e = this;
    // A chain of predecessors is short; the bound only guards against a cycle.
    for (int depth = 0; e && depth < 64; ++depth) {
        // The descriptor in the fill context takes precedence; m_FillSource is used only when
        // there is no context or the context has no descriptor.
        const FillSourceDescriptor* d =
            (e->m_FillContext && e->m_FillContext->sourceDescriptor) ? e->m_FillContext->sourceDescriptor : e->m_FillSource;
        if (!d) return nullptr;
        // Reaching a kind 4 descriptor is not enough: the effect must itself report kind 2,
        // otherwise the caller is told there is no automation.
        if (d->kind == 4) return e->GetKind() == 2 ? e : nullptr;
        if (d->kind != 5 || !d->data) return nullptr;
        e = static_cast<const ChainSourcePair*>(d->data)->chain;
    }
    return nullptr;
}

// A positive id binds or unbinds that one lane; 0 or a negative id does so for every automatable
// parameter linked to a positive lane id. Returns 0 only when no automation effect is found, and 1
// even if no parameter qualified.
int32_t CAudioEffect::BindAutomatedParameters(int32_t automationId, bool bind) {
    CAudioEffect* a = FindAutomationEffect();
    if (!a) return 0;
    if (automationId > 0) {
        a->BindAutomationLane(automationId, bind);
    } else {
        for (int32_t i = 0; i < m_ParameterCount; ++i) {
            const CAudioValueParameter* p = m_Parameters[i];
            // Two parameters linked to the same lane cause two calls with the same id, as
            // duplicates aren't filtered here.
            if ((p->flags & kParamAutomatable) && p->automationId > 0) a->BindAutomationLane(p->automationId, bind);
        }
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Parameter buffers

CAudioParameterBuffer* CAudioEffect::GetParameterBuffer(int32_t id) {
    // The buffer comes back with a hold added, and the caller has to give it back with Unlock. A
    // null result carries no hold.
    if (!m_Buffers) return nullptr;
    CAudioParameterBuffer* found = nullptr;
    // Saving the walk position lets this lookup run inside someone else's walk over the same list.
    // The break on a match still passes through PopIterator, which must balance this call.
    m_Buffers->PushIterator();
    for (CAudioParameterBuffer* b = m_Buffers->GetFirst(); b; b = m_Buffers->GetNext())
        if (b->parameterId == id) {
            found = b;
            found->AddHold();
            break;
        }
    m_Buffers->PopIterator();
    return found;
}

// First and next move the list's own current position, so a walk belongs between BeginBufferWalk
// and EndBufferWalk to keep an outer walk intact. All four tolerate an effect that never had a
// buffer.
CAudioParameterBuffer* CAudioEffect::GetFirstParameterBuffer() { return m_Buffers ? m_Buffers->GetFirst() : nullptr; }
CAudioParameterBuffer* CAudioEffect::GetNextParameterBuffer() { return m_Buffers ? m_Buffers->GetNext() : nullptr; }
void CAudioEffect::BeginBufferWalk() {
    if (m_Buffers) m_Buffers->PushIterator();
}
void CAudioEffect::EndBufferWalk() {
    if (m_Buffers) m_Buffers->PopIterator();
}

int32_t CAudioEffect::GetBufferByteSize(int32_t id) {
    CAudioParameterBuffer* b = GetParameterBuffer(id);
    // A size of 0 is a valid answer for an existing buffer, so a missing one is reported as -1.
    // AddBufferTo relies on this difference to detect an id in use.
    if (!b) return -1;
    b->Unlock();
    return b->GetByteSize();
}

// The hold is given back before returning, so the pointer doesn't keep the buffer alive. A
// minimumSize of 0 or less skips the size check; otherwise a buffer that is too small gives null
// just like a missing one.
uint8_t* CAudioEffect::GetBufferData(int32_t id, int32_t minimumSize) {
    CAudioParameterBuffer* b = GetParameterBuffer(id);
    if (!b) return nullptr;
    b->Unlock();
    if (minimumSize > 0 && b->GetByteSize() < minimumSize) return nullptr;
    return b->GetData();
}

// Only float buffers are looked at; a byte buffer answers false whatever it contains. Negative
// zero counts as zero.
bool CAudioEffect::HasNonZeroBuffer(int32_t id) {
    CAudioParameterBuffer* b = GetParameterBuffer(id);
    if (!b) return false;
    b->Unlock();
    if (b->GetElementType() != kElementFloat) return false;
    for (int32_t i = 0; i < b->GetElementCount(); ++i)
        if (b->GetFloat(i) != 0.0f) return true;
    return false;
}

// Writes the buffer's present bytes back into itself and then notifies, so the effect takes them
// up as if they had just been set. An empty buffer or a short write gives -2 with no notification.
int32_t CAudioEffect::ReapplyBuffer(int32_t id) {
    CAudioParameterBuffer* b = GetParameterBuffer(id);
    if (!b) return -2;
    const int32_t size = b->GetByteSize();
    // Write gets a separate copy so that its source and destination never overlap. Null data makes
    // an empty range, which is then handled as nothing written.
    const std::vector<uint8_t> copy(b->GetData(), b->GetData() + (b->GetData() ? size : 0));
    const int32_t written = copy.empty() ? 0 : b->Write(copy.data(), size, 0, 1, false);
    b->Unlock();
    if (written <= 0 || written != size) return -2;
    if (IsOn() || (b->flags & kParamNotifyWhenOff)) OnParameterChanged(id);
    return 0;
}

int32_t CAudioEffect::StoreBufferAsDefault(int32_t id) {
    CAudioParameterBuffer* b = GetParameterBuffer(id);
    if (!b) return -2;
    const int32_t n = b->SetDefaultData(b->GetData(), b->GetByteSize());
    b->Unlock();
    return n > 0 ? 0 : -2;
}

// ---------------------------------------------------------------------------
// Reset

void CAudioEffect::ResetToDefaults() {
    // Stores directly instead of using SetParameterValueAt, which would notify for each parameter
    // and mark the effect as modified.
    for (int32_t i = 0; i < m_ParameterCount; ++i)
        std::atomic_ref<float>(m_Parameters[i]->value).store(m_Parameters[i]->defaultValue, std::memory_order_relaxed);
    BeginBufferWalk();
    for (CAudioParameterBuffer* b = GetFirstParameterBuffer(); b; b = GetNextParameterBuffer()) b->ResetToDefault();
    EndBufferWalk();
    // OnReset runs after the values and buffers are back at their defaults. A single change notice
    // with -1 in place of an id then covers them all, and only if the effect is on.
    OnReset();
    if (IsOn()) OnParameterChanged(-1);
    // The flags come last because a parameter set through SetParameterValueAt in the calls above
    // would mark the effect as modified again.
    SetFlags(EFFECT_WAS_RESETED);
    ClearFlags(EFFECT_MODIFIED);
}

// ---------------------------------------------------------------------------
// Snapshots

namespace {
// Maps the value linearly from its range to 0 up to 2147483648. With a range of 0 to 10, a value
// of 2.5 becomes 0.25 of full scale, 536870912. Values set without clamping may lie outside the
// range, so they are limited first.
uint32_t Normalised(const CAudioValueParameter* p) {
    const double range = static_cast<double>(p->maximum) - p->minimum;
    // A parameter with equal minimum and maximum would divide by zero; it is stored as 0, and
    // SetSnapshot turns that back into the minimum.
    if (!(range > 0.0)) return 0;
    const double v = std::clamp(static_cast<double>(p->value), static_cast<double>(p->minimum),
                                static_cast<double>(p->maximum));
    return static_cast<uint32_t>(std::nearbyint((v - p->minimum) / range * kTwo31));
}
}  // namespace

// Builds one block of words: total count, effect id, mode, parameter count, length of the pair
// section, then a position and normalised value for each parameter, then the optional private
// data. The block belongs to the effect and lasts until the next call, which frees it first even
// if it then fails.
const uint32_t* CAudioEffect::GetSnapshot(int32_t filter, int32_t* outWordCount) {
    if (outWordCount) *outWordCount = 0;
    // The loop below indexes m_Parameters directly, so the count is held between 0 and the table's
    // size whatever GetParameterCount answers for the filter.
    const int32_t c = std::max(0, std::min<int32_t>(GetParameterCount(filter, 0), m_ParameterCount));
    int32_t s = 0;
    const void* priv = GetPrivateData(&s, 0);
    const bool withPrivate = priv && s > 0;
    // Private data takes one word for its byte size plus its bytes rounded up to whole words. With
    // 3 parameters and 10 private bytes this is 6 + 5 + 1 + 3 = 15 words. The sum is done in 64
    // bits so that a large size can't wrap before the limit check.
    const int64_t n = 2LL * c + 5 + (withPrivate ? 1 + (static_cast<int64_t>(s) + 3) / 4 : 0);
    delete[] m_Snapshot;
    m_Snapshot = nullptr;
    if (n > 0x7FFFFFFF) return nullptr;
    // The trailing parentheses zero the block, so the unused bytes after private data whose size
    // isn't a multiple of 4 are always 0.
    m_Snapshot = new (std::nothrow) uint32_t[static_cast<size_t>(n)]();
    if (!m_Snapshot) return nullptr;
    uint32_t* w = m_Snapshot;
    w[0] = static_cast<uint32_t>(n);
    w[1] = static_cast<uint32_t>(GetEffectId(0));
    w[2] = GetMode();
    w[3] = static_cast<uint32_t>(c);
    w[4] = static_cast<uint32_t>(2 * c);
    for (int32_t j = 0; j < c; ++j) {
        w[5 + 2 * j] = static_cast<uint32_t>(j);
        w[6 + 2 * j] = Normalised(m_Parameters[j]);
    }
    if (withPrivate) {
        w[5 + 2 * c] = static_cast<uint32_t>(s);
        std::memcpy(&w[6 + 2 * c], priv, static_cast<size_t>(s));
    }
    if (outWordCount) *outWordCount = static_cast<int32_t>(n);
    return m_Snapshot;
}

// Takes a block laid out as by GetSnapshot. Its length comes from the first word, so the caller
// must supply at least that many words. Null gives -3; a block for another effect or parameter
// count gives -2.
int32_t CAudioEffect::SetSnapshot(const uint32_t* w) {
    if (!w) return -3;
    const uint64_t n = w[0];
    if (n < 5) return -2;
    if (w[3] != static_cast<uint32_t>(GetParameterCount(0, 0)) || w[1] != static_cast<uint32_t>(GetEffectId(0)) ||
        n < static_cast<uint64_t>(w[4]) + 5)
        return -2;
    const uint64_t c = w[3];
    // The size word of the private data must describe bytes that lie inside the
    // block; a snapshot whose size word does not fit is refused before anything changes.
    const uint64_t sizeIndex = 5 + 2 * c;
    uint32_t privateSize = 0;
    if (sizeIndex < n && w[sizeIndex] != 0) {
        privateSize = w[sizeIndex];
        // The size is in bytes, the room behind it in words. In a block of 15 words with 3
        // parameters the size word is at 11, leaving 3 words, so up to 12 bytes are accepted and
        // 13 are refused.
        if (privateSize > 0x7FFFFFFFu || static_cast<uint64_t>(privateSize) > (n - sizeIndex - 1) * 4) return -2;
    }
    SetMode(static_cast<uint16_t>(w[2]), true);
    for (uint64_t k = 0; k < c; ++k) {
        const uint64_t at = 5 + 2 * k;
        if (at + 1 >= n || 2 * k + 2 > w[4] || w[at] != k) return -2;
        const CAudioValueParameter* p = m_Parameters[k];
        // Full scale is the largest meaningful word; anything above it counts as the maximum. The
        // reverse of Normalised follows: 536870912 with a range of 0 to 10 gives 2.5 again.
        const double v = std::min<double>(w[at + 1], kTwo31);
        const double value = p->minimum + (static_cast<double>(p->maximum) - p->minimum) * v / kTwo31;
        // Clamping is unnecessary because the value was computed inside the range. Notification is
        // on, so the effect hears of each parameter that really changed.
        SetParameterValueAt(static_cast<int32_t>(k), static_cast<float>(value), true, false);
    }
    if (privateSize != 0) return SetPrivateData(&w[sizeIndex + 1], static_cast<int32_t>(privateSize), 0);
    return 0;
}

// The default is no private data, which makes GetSnapshot leave out the size word and everything
// after it.
void* CAudioEffect::GetPrivateData(int32_t* outSize, int32_t) {
    if (outSize) *outSize = 0;
    return nullptr;
}

// The default keeps nothing: it accepts any non-null block and reports success, so an effect with
// private state has to provide its own pair of methods.
int32_t CAudioEffect::SetPrivateData(const void* data, int32_t, int32_t) { return data ? 0 : -3; }

// ---------------------------------------------------------------------------
// Lookups used by storage and the chains

int32_t CAudioEffect::FindParameterIndex(int32_t parameterId) {
    return FindPosition(m_Parameters, m_ParameterCount, parameterId);
}

// A bad position gives 0, the same as a parameter without flags.
uint32_t CAudioEffect::GetParameterFlagsAt(int32_t position) {
    if (!m_Parameters || position < 0 || position >= m_ParameterCount) return 0;
    return m_Parameters[position]->flags;
}

// The parameter stays owned by the effect; the caller must not delete it.
CAudioValueParameter* CAudioEffect::GetParameterAt(int32_t position) {
    if (!m_Parameters || position < 0 || position >= m_ParameterCount) return nullptr;
    return m_Parameters[position];
}
