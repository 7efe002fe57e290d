// The effect object: construction and destruction, state reporting, reference
// counting and copies, capabilities, mode, properties, play control and engine
// resets.
#include "AudioEffects/core/AudioEffect.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/core/EffectLock.h"

namespace {

// Null until SetEffectTraceSink is called. Trace drops every message while it is null, so the
// state checks below still give their answers with no sink installed.
EffectTraceSink g_traceSink = nullptr;

void Trace(int32_t level, const char* text, const char* context) {
    if (g_traceSink) g_traceSink(level, text, context);
}


}  // namespace

// One frame is channels times sample width: short stereo is 2 x 2 = 4 bytes, float stereo 2 x 4 =
// 8. An unknown format gives 0, so a caller must test the result before dividing by it.
int32_t EffectFrameSize(int32_t format) {
    switch (format) {
        case kFmtShortMono: return 2;
        case kFmtFloatMono:
        case kFmtShortStereo: return 4;
        case kFmtFloatStereo: return 8;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// State reporting

void CAudioEffectState::SetState(uint32_t value) {
    // The state lives in the low byte of m_State and the flags in the bits above it. Folding
    // values over 10 to 0 keeps a stray argument from spilling into the flags.
    if (value > 10) value = 0;
    uint32_t cur = __atomic_load_n(&m_State, __ATOMIC_SEQ_CST);
    // A failed exchange reloads cur, so a flag set by another thread meanwhile is kept and only
    // the low byte is replaced. For example, 0x1203 with value 2 becomes 0x1202.
    while (!__atomic_compare_exchange_n(&m_State, &cur, (cur & ~0xFFu) | value, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST)) {
    }
}

void SetEffectTraceSink(EffectTraceSink sink) { g_traceSink = sink; }

// States and flags share this one table. Flags not listed, such as EFFECT_MODIFIED or the engine
// flags, get the default text, which then appears in the trace.
const char* GetEffectStateName(uint32_t v) {
    switch (v) {
        case EFFECT_STATE_UNKNOWN: return "EFFECT_STATE_UNKNOWN";
        case EFFECT_CLOSED: return "EFFECT_CLOSED";
        case EFFECT_OPENED: return "EFFECT_OPENED";
        case EFFECT_BARE_TEMPLATE: return "EFFECT_BARE_TEMPLATE";
        case EFFECT_HAS_PARAMETER: return "EFFECT_HAS_PARAMETER";
        case EFFECT_INITIALIZED: return "EFFECT_INITIALIZED";
        case EFFECT_CALC: return "EFFECT_CALC";
        case EFFECT_CALC_ASYNCH: return "EFFECT_CALC_ASYNCH";
        case EFFECT_SUSPENDED: return "EFFECT_SUSPENDED";
        case EFFECT_GLOBAL_PLAYING: return "EFFECT_GLOBAL_PLAYING";
        case EFFECT_LOCAL_PLAYING: return "EFFECT_LOCAL_PLAYING";
        case EFFECT_WAS_RESETED: return "EFFECT_WAS_RESETED";
        case EFFECT_DEFAULT: return "EFFECT_DEFAULT";
        case EFFECT_HAS_ASYNCH_FILL_FUNC: return "EFFECT_HAS_ASYNCH_FILL_FUNC";
        default: return "??? (this is not a known state)";
    }
}

bool TestEffectStateFlag(const CAudioEffectState* s, uint32_t flag, int32_t level, bool requireClear,
                         const char* context) {
    // A null state object counts as having no flags, so it passes when requireClear is true and
    // fails otherwise.
    const bool set = s && s->HasFlags(flag);
    const bool ok = requireClear ? !set : set;
    // The level decides only whether a failure is traced, not the answer. Level 4 and levels below
    // 1 stay silent here, whereas CheckEffectState reports level 4 as level 3.
    if (!ok && ((level >= 1 && level <= 3) || level > 4)) {
        char text[128];
        std::snprintf(text, sizeof text, requireClear ? "state flag %s set " : "state flag %s not set ",
                      GetEffectStateName(flag));
        Trace(level, text, context);
    }
    return ok;
}

bool CheckEffectState(const CAudioEffectState* s, uint32_t state, int32_t level, bool negate, const char* context) {
    // With a null object the comparison runs against EFFECT_STATE_UNKNOWN, so asking for that very
    // state succeeds on null.
    const uint32_t cur = s ? s->GetState() : EFFECT_STATE_UNKNOWN;
    const bool ok = negate ? cur != state : cur == state;
    if (!ok && level > 0) {
        char text[160];
        if (negate)
            std::snprintf(text, sizeof text, "wrong state (%s) ", GetEffectStateName(cur));
        else
            std::snprintf(text, sizeof text, "actual state=%s -- required state=%s ", GetEffectStateName(cur),
                          GetEffectStateName(state));
        Trace(level == 4 ? 3 : level, text, context);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Construction and destruction

CAudioEffect::CAudioEffect(uint16_t mode, uint32_t capabilities)
    : m_Mode(mode), m_Capabilities(capabilities | kCapRememberBypass | kCapRememberSwitch) {
    // In a format value bit 0 means float and bit 1 means stereo, which the tests in GetProperty
    // and LocalPlayStart rely on. The initializer list adds both remember capabilities whatever
    // the caller passes, so RestoreSwitch and RestoreBypass work until those bits are cleared.
    m_WorkingFormat = (m_Capabilities & kCapFloat) ? kFmtFloatStereo : kFmtShortStereo;
    if (m_Capabilities & kCapStereo) m_WorkingFormat |= 2;
}

CAudioEffect::~CAudioEffect() {
    ClearFillSource();
    FreeFifos();
    if (m_FillContext) {
        // The run state hanging on the context is reset before the context itself is deleted;
        // afterwards there would be no pointer left to reach it.
        ResetEffectRunState(m_FillContext);
        delete m_FillContext;
        m_FillContext = nullptr;
    }
    ReleaseFillSourceDescriptor(&m_FillSource);
    delete[] m_ExternalControlMap;
    for (int32_t i = 0; i < m_ParameterCount; ++i) delete m_Parameters[i];
    delete[] m_Parameters;
    m_Parameters = nullptr;
    m_ParameterCount = 0;
    delete[] m_Snapshot;
    if (m_Presets) {
        // The call is qualified because the derived part is already destroyed at this point, so
        // only the base version can run.
        CAudioEffect::ClearPresets();
        delete m_Presets;
        m_Presets = nullptr;
    }
    if (m_Buffers) {
        m_Buffers->PushIterator();
        // Each pass unlinks the current buffer before deleting it, so GetFirst yields the next
        // remaining one until the list is empty and the list never points to a freed buffer.
        while (CAudioParameterBuffer* b = m_Buffers->GetFirst()) {
            m_Buffers->RemoveCurrent();
            delete b;
        }
        m_Buffers->PopIterator();
        delete m_Buffers;
        m_Buffers = nullptr;
    }
    // A copy of a copy hands the inner record on; drop every level.
    while (m_Replacement) DropReplacement(nullptr);
}

// ---------------------------------------------------------------------------
// Identity and search

CAudioEffect* CAudioEffect::FindFirst(int32_t idOrCategory, uint32_t flags) {
    // Automatically inserted effects are hidden from a visible-only search, even when the id would
    // match.
    if ((flags & kFindVisibleOnly) && (m_Capabilities & kCapAutoInserted)) return nullptr;
    // A plain effect can only find itself, and FindNext then ends the search with null. The id
    // comes from the virtual GetEffectId, so a derived class that overrides only the id is still
    // found correctly.
    return MatchEffectId(GetEffectId(0), idOrCategory) ? this : nullptr;
}
CAudioEffect* CAudioEffect::FindNext(int32_t, uint32_t) { return nullptr; }
const char* CAudioEffect::GetName() { return GetEffectIdName(GetEffectId(0)); }
const char* CAudioEffect::GetDisplayName() { return GetPresetDisplayName(0, GetName()); }
int32_t CAudioEffect::GetEffectId(uint32_t) { return 0; }
int32_t CAudioEffect::GetKind() { return 0; }
int32_t CAudioEffect::GetObjectSize() { return static_cast<int32_t>(sizeof(CAudioEffect)); }

// Builds the name plus an optional group suffix: a name "Echo" with group 3 gives "Echo_G03", and
// a negative group adds nothing. Text that does not fit is cut and stays terminated, since used is
// always below length. An empty result answers false.
bool CAudioEffect::GetIniSection(char* buffer, int32_t length, int32_t channelGroup) {
    if (!buffer || length <= 0) return false;
    const char* name = GetName();
    std::snprintf(buffer, static_cast<size_t>(length), "%s", name ? name : "");
    if (channelGroup >= 0) {
        const size_t used = std::strlen(buffer);
        std::snprintf(buffer + used, static_cast<size_t>(length) - used, "_G%02d", static_cast<int>(channelGroup));
    }
    return buffer[0] != 0;
}

int32_t CAudioEffect::SetSampleRate(int32_t, int32_t rate) {
    // Only stores the rate. The engine reset for a changed rate is requested by GlobalPlayStart,
    // when the play record brings a rate that differs from the stored one.
    m_SampleRate = rate;
    return 0;
}

// ---------------------------------------------------------------------------
// Reference counting and copies

namespace {
// Copies parameter values and buffer contents from one effect to another.
void CopyValuesAndBuffers(CAudioEffect* from, CAudioEffect* to) {
    // The qualified calls bypass derived overrides, so just the effect's own parameters are
    // copied. Copying goes by position, which requires both effects to have the same parameter
    // layout. Neither notification nor clamping is requested.
    const int32_t n = from->CAudioEffect::GetParameterCount(0, 0);
    for (int32_t i = 0; i < n; ++i)
        to->CAudioEffect::SetParameterValueAt(i, from->CAudioEffect::GetParameterValueAt(i, nullptr), false, false);
    from->BeginBufferWalk();
    for (CAudioParameterBuffer* b = from->GetFirstParameterBuffer(); b; b = from->GetNextParameterBuffer()) {
        // Buffers are paired by parameter id, and one without a counterpart is skipped. An empty
        // source buffer leaves the target's content alone. The Unlock at the end of the pass is
        // needed for each target that was found, written or not.
        CAudioParameterBuffer* t = to->GetParameterBuffer(b->parameterId);
        if (!t) continue;
        if (b->GetByteSize() > 0)
            t->Write(b->GetData(), b->GetByteSize(), 0, 1, t->GetByteSize() != b->GetByteSize());
        t->Unlock();
    }
    from->EndBufferWalk();
}
}  // namespace

CAudioEffect* CAudioEffect::Duplicate(uint32_t flags) {
    // With flag 0x20 a replacement marked keep is committed first, so that both a shared reference
    // and a real copy reflect it.
    if ((flags & 0x20) && m_Replacement && m_Replacement->keep) CommitReplacement();
    EffectGuard lock(this, 3);
    // Without flag 0x4 the "copy" is this same object with one more reference, which the caller
    // must give back through Release. Only 0x4 creates a second object.
    if (!(flags & 0x4)) {
        return AddReference();
    }
    // A real copy stops a running local engine of the source and does not restart it here. If the
    // state is still not EFFECT_OPENED after that, the answer is null.
    if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
    if (GetState() != EFFECT_OPENED) return nullptr;
    CAudioEffect* copy = nullptr;
    // Groupers (kind 4) come from the chain hooks, and without an installed CreateGrouper no copy
    // is possible. The other kinds are built by the factory from their id.
    if (GetKind() == 4) {
        const EffectChainHooks* hooks = GetEffectChainHooks();
        copy = hooks && hooks->CreateGrouper ? hooks->CreateGrouper(GetEffectId(0)) : nullptr;
    } else {
        copy = CreateEffect(GetEffectId(0), nullptr);
    }
    if (!copy) return nullptr;
    CopyValuesAndBuffers(this, copy);
    // Capabilities must be assigned before SetMode, because SetMode strips the off and bypass bits
    // according to them.
    copy->m_Capabilities = m_Capabilities;
    copy->SetMode(GetMode(), true);
    if (HasFlags(EFFECT_DEFAULT)) copy->SetFlags(EFFECT_DEFAULT);
    // The steps above can mark the copy as changed, so the flag is dropped again when the source
    // is unmodified. It is never set here on behalf of the source.
    if (!HasFlags(EFFECT_MODIFIED)) copy->ClearFlags(EFFECT_MODIFIED);
    copy->SetSampleRate(0, m_SampleRate);
    if (!HasFlags(EFFECT_WAS_RESETED)) copy->ClearFlags(EFFECT_WAS_RESETED);
    int32_t mine = 0, theirs = 0;
    GetProperty(12, &mine);
    copy->GetProperty(12, &theirs);
    // Property 12 is the number of input fifos. The copy gets the source's count only if it has
    // none of its own yet.
    if (theirs == 0 && mine > 0) copy->SetFifoCount(mine, 0);
    return copy;
}

// The count is changed with atomic operations, so a Duplicate on one thread and a
// Release on another never lose a reference. The answers are those of the plain
// count: the remaining count, 0 when deleted, -1 when the effect is busy.
int32_t CAudioEffect::Release() {
    for (;;) {
        int16_t c = __atomic_load_n(&m_RefCount, __ATOMIC_SEQ_CST);
        // While other holders remain, the count just drops by one. A failed exchange reloads c, so
        // the loop condition is tested again on the fresh value.
        while (c > 1) {
            if (__atomic_compare_exchange_n(&m_RefCount, &c, static_cast<int16_t>(c - 1), false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST))
                return c - 1;
        }
        {
            // The guard sits in a block of its own so that the lock is released before "delete
            // this"; a guard outliving the object would release a lock through a dead effect. Play
            // is stopped here while the last reference still exists.
            EffectGuard lock(this, 2);
            if (GetRefCount() > 1) continue;  // a reference was added meanwhile
            if (HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
            if (HasFlags(EFFECT_GLOBAL_PLAYING)) GlobalPlayStop();
        }
        // An effect that cannot be closed now stays alive with its count unchanged, so after -1
        // the caller still holds its reference.
        if (GetState() != EFFECT_OPENED) return -1;
        int16_t one = 1;
        // The last reference is claimed by changing 1 to 0. If a Duplicate came in between, one
        // now holds the higher count and the release starts over. Any other value means another
        // thread already took the last reference.
        if (!__atomic_compare_exchange_n(&m_RefCount, &one, static_cast<int16_t>(0), false, __ATOMIC_SEQ_CST,
                                         __ATOMIC_SEQ_CST)) {
            if (one > 1) continue;
            return -1;
        }
        SetState(EFFECT_CLOSED);
        delete this;
        return 0;
    }
}

CAudioEffect* CAudioEffect::GetProcessingEffect(bool addReference) {
    // With addReference the caller must Release the result, as SetMode does.
    if (addReference) AddReference();
    return this;
}

int32_t CAudioEffect::CopySettingsFrom(CAudioEffect* source, uint32_t) {
    // Negative answers tell the cases apart: -3 for no source, -7 when the source contains no
    // effect with this id, -2 when this effect is not in the opened state.
    if (!source) return -3;
    const bool srcHeld = source->Lock();
    // The search lets a chain serve as source, since the matching child is then used. Flag 0x40
    // keeps the search from creating a missing child. The source stays locked until the copy is
    // done, and its lock is taken before this effect's own.
    CAudioEffect* src = source->FindFirst(GetEffectId(0), 0x40);
    int32_t result = 0;
    if (!src) {
        result = -7;
    } else {
        EffectGuard lock(this, 28);
        if (HasFlags(EFFECT_ENGINE_LOCAL)) StopLocalEngine();
        if (GetState() != EFFECT_OPENED) {
            result = -2;
        } else {
            CopyValuesAndBuffers(src, this);
            // As in Duplicate, capabilities come before SetMode, which filters by them. The sample
            // rate and the fifo count are not taken over.
            m_Capabilities = src->m_Capabilities;
            SetMode(src->GetMode(), true);
            if (src->HasFlags(EFFECT_DEFAULT)) SetFlags(EFFECT_DEFAULT);
            if (!src->HasFlags(EFFECT_MODIFIED)) ClearFlags(EFFECT_MODIFIED);
        }
    }
    if (srcHeld) source->Unlock();
    return result;
}

// ---------------------------------------------------------------------------
// Lock

bool CAudioEffect::Lock() { return AcquireEffectLock(23, true); }
void CAudioEffect::Unlock() { ReleaseEffectLock(24); }
bool CAudioEffect::AcquireEffectLock(int32_t reason, bool refuseNeverEnding) {
    // The leading :: selects the free function; without it the call would resolve to this member
    // and recurse endlessly.
    return ::AcquireEffectLock(reason, refuseNeverEnding);
}
void CAudioEffect::ReleaseEffectLock(int32_t reason) { ::ReleaseEffectLock(reason); }

// ---------------------------------------------------------------------------
// Capabilities and mode

uint32_t CAudioEffect::SetCapabilityFlags(uint32_t bits) {
    const uint32_t old = m_Capabilities;
    m_Capabilities |= bits;
    // Only a change of the auto-inserted bit counts as a modification; other capability changes
    // leave EFFECT_MODIFIED alone. The answer is the new set, not the previous one.
    if (!(old & kCapAutoInserted) && (m_Capabilities & kCapAutoInserted)) SetFlags(EFFECT_MODIFIED);
    return m_Capabilities;
}

uint32_t CAudioEffect::ClearCapabilityFlags(uint32_t bits) {
    const uint32_t old = m_Capabilities;
    m_Capabilities &= ~bits;
    if ((old & kCapAutoInserted) && !(m_Capabilities & kCapAutoInserted)) SetFlags(EFFECT_MODIFIED);
    return m_Capabilities;
}

uint16_t CAudioEffect::SetMode(uint16_t mode, bool notify) {
    // A bit the capabilities forbid is dropped without an error. Callers notice it from the
    // returned mode, and SwitchOn and SetBypass by comparing the result with the request.
    if (m_Capabilities & kCapNoBypass) mode &= static_cast<uint16_t>(~kModeBypass);
    if (m_Capabilities & kCapNoSwitchOff) mode &= static_cast<uint16_t>(~kModeOff);
    uint16_t old;
    {
        EffectGuard lock(this, 25);
        // The exchange is atomic because SetModeBits changes m_Mode without taking the lock.
        old = __atomic_exchange_n(&m_Mode, mode, __ATOMIC_SEQ_CST);
        // Engines follow the off bit alone; a change of the bypass bit or any other bit passes
        // without touching them.
        if ((old ^ mode) & kModeOff) {
            // The extra reference keeps the processing effect alive through the engine calls and
            // is returned by the Release below.
            CAudioEffect* p = GetProcessingEffect(true);
            if (p) {
                if (mode & kModeOff) {
                    // Switching off stops at most the local engine. The global one keeps running
                    // until GlobalPlayStop.
                    if (p->HasFlags(EFFECT_ENGINE_LOCAL) && !p->IsActive()) p->StopLocalEngine();
                } else {
                    // An effect that was off at GlobalPlayStart is marked as playing but has no
                    // engine yet. It is started here, and the latency, left at the placeholder -4,
                    // is computed now.
                    if (p->HasFlags(EFFECT_GLOBAL_PLAYING)) {
                        if (!p->HasFlags(EFFECT_ENGINE_GLOBAL)) p->StartGlobalEngine();
                        RecomputeLatency();
                    }
                    if (p->HasFlags(EFFECT_LOCAL_PLAYING) && !p->HasFlags(EFFECT_ENGINE_LOCAL) && !IsBypassed() &&
                        ChangesSignal())
                        p->StartLocalEngine();
                }
                p->Release();
            }
        }
    }
    // The notification is sent after the guard's block has ended, so this method's own hold on the
    // lock is gone by then. The id -1 stands for the mode instead of a parameter.
    if (notify && old != mode) OnParameterChanged(-1);
    return GetMode();
}

uint16_t CAudioEffect::SetModeFlags(uint16_t bits, bool notify) {
    return SetMode(static_cast<uint16_t>(GetMode() | bits), notify);
}
uint16_t CAudioEffect::ClearModeFlags(uint16_t bits, bool notify) {
    return SetMode(static_cast<uint16_t>(GetMode() & ~bits), notify);
}
bool CAudioEffect::TestModeFlags(uint16_t bits) { return (GetMode() & bits) != 0; }
bool CAudioEffect::IsOn(bool) { return !(GetMode() & kModeOff); }
bool CAudioEffect::IsBypassed(bool) { return (GetMode() & kModeBypass) != 0; }
bool CAudioEffect::IsActive() { return IsOn(); }
bool CAudioEffect::ChangesSignal() { return true; }
int32_t CAudioEffect::Initialize() { return 0; }

namespace {
// Changes bits directly, bypassing capability filter, engine control and notification, so it suits
// only the remembered bits. A bit given in both masks ends up set.
void SetModeBits(uint16_t* mode, uint16_t set, uint16_t clear) {
    uint16_t cur = __atomic_load_n(mode, __ATOMIC_SEQ_CST);
    while (!__atomic_compare_exchange_n(mode, &cur, static_cast<uint16_t>((cur & ~clear) | set), false,
                                        __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST)) {
    }
}
}  // namespace

bool CAudioEffect::SwitchOn(bool on, bool, bool remember) {
    // The present state must be stored before the switch changes it. Example: an effect that is on
    // gets SwitchOn(false, false, true); the remembered mark is set and kModeRememberedOff
    // cleared, so RestoreSwitch later reads "was on" and switches it back on.
    if (remember && (m_Capabilities & kCapRememberSwitch))
        SetModeBits(&m_Mode, static_cast<uint16_t>(kModeSwitchRemembered | (IsOn() ? 0 : kModeRememberedOff)),
                    IsOn() ? kModeRememberedOff : 0);
    {
        EffectGuard lock(this, 26);
        if (on)
            ClearModeFlags(kModeOff, true);
        else
            SetModeFlags(kModeOff, true);
    }
    SetFlags(EFFECT_MODIFIED);
    // False means the request did not take effect, for instance switching off an effect with
    // kCapNoSwitchOff.
    return IsOn() == on;
}

bool CAudioEffect::RestoreSwitch(bool) {
    if ((m_Capabilities & kCapRememberSwitch) && (GetMode() & kModeSwitchRemembered)) {
        const bool wasOff = (GetMode() & kModeRememberedOff) != 0;
        // The mark is removed first and SwitchOn runs without remembering, so a second restore
        // changes nothing until a state is remembered again.
        SetModeBits(&m_Mode, 0, kModeSwitchRemembered);
        SwitchOn(!wasOff, false, false);
    }
    return IsOn();
}

bool CAudioEffect::SetBypass(bool bypass, bool, bool remember) {
    // Works like the memory in SwitchOn, but with its own pair of bits, so switch and bypass can
    // be remembered and restored independently.
    if (remember && (m_Capabilities & kCapRememberBypass))
        SetModeBits(&m_Mode, static_cast<uint16_t>(kModeBypassRemembered | (IsBypassed() ? kModeRememberedBypass : 0)),
                    IsBypassed() ? 0 : kModeRememberedBypass);
    {
        EffectGuard lock(this, 27);
        // Unlike SwitchOn, the mode change is made without a notification.
        if (bypass)
            SetModeFlags(kModeBypass, false);
        else
            ClearModeFlags(kModeBypass, false);
    }
    SetFlags(EFFECT_MODIFIED);
    return IsBypassed() == bypass;
}

bool CAudioEffect::RestoreBypass(bool) {
    if ((m_Capabilities & kCapRememberBypass) && (GetMode() & kModeBypassRemembered)) {
        const bool was = (GetMode() & kModeRememberedBypass) != 0;
        SetModeBits(&m_Mode, 0, kModeBypassRemembered);
        SetBypass(was, false, false);
    }
    return IsBypassed();
}

bool CAudioEffect::TestModified(bool clear, bool) {
    // The answer is the flag as it was before clearing, so a caller can test and acknowledge in
    // one call.
    const bool set = HasFlags(EFFECT_MODIFIED);
    if (clear) ClearFlags(EFFECT_MODIFIED);
    return set;
}

bool CAudioEffect::TestWasReset(bool clear) {
    const bool set = HasFlags(EFFECT_WAS_RESETED);
    if (clear) ClearFlags(EFFECT_WAS_RESETED);
    return set;
}

// ---------------------------------------------------------------------------
// Properties and formats

namespace {
bool ValidFormat(int32_t f) { return f >= kFmtShortMono && f <= kFmtFloatStereo; }
}  // namespace

int32_t CAudioEffect::SetProperty(int32_t type, int32_t value) {
    switch (type) {
        case 1: m_SampleRate = value; return 0;
        case 4:
            if (!ValidFormat(value)) {
                // An invalid format is not just refused: the stored one is wiped to 0, which makes
                // LocalPlayStart answer -8 until a valid format is set.
                m_InputFormat = 0;
                return -8;
            }
            m_InputFormat = value;
            // The working format is the input widened by what the effect requires. Short mono
            // input on an effect with kCapFloat and kCapStereo gets both bits and becomes float
            // stereo. Type 11 sets the working format without this widening.
            m_WorkingFormat = value | ((m_Capabilities & kCapFloat) ? 1 : 0) | ((m_Capabilities & kCapStereo) ? 2 : 0);
            return 0;
        case 5:
            if (!ValidFormat(value)) {
                m_OutputFormat = 0;
                return -8;
            }
            m_OutputFormat = value;
            return 0;
        case 11:
            if (!ValidFormat(value)) {
                m_WorkingFormat = 0;
                return -8;
            }
            m_WorkingFormat = value;
            return 0;
        case 12: SetFifoCount(value, 0); return 0;
        default: return -1;
    }
}

int32_t CAudioEffect::GetProperty(int32_t type, int32_t* value) {
    if (!value) return -3;
    switch (type) {
        case 1: *value = m_SampleRate; return 0;
        // Types 2 and 3 are derived from the working format and can only be read; SetProperty
        // answers -1 for them.
        case 2: *value = (m_WorkingFormat & 2) ? 2 : 1; return 0;
        case 3: *value = (m_WorkingFormat & 1) ? 2 : 1; return 0;
        case 4: *value = m_InputFormat; return 0;
        case 5: *value = m_OutputFormat; return 0;
        case 11: *value = m_WorkingFormat; return 0;
        case 12: *value = m_InputFifos ? m_InputFifos->Count() : 0; return 0;
        default: return -1;
    }
}

// Capabilities can only widen a format: float input stays float and stereo stays stereo. An
// unknown input gives 0.
int32_t CAudioEffect::GetWorkingFormatFor(int32_t input) {
    const bool stereo = (m_Capabilities & kCapStereo) != 0;
    const bool flt = (m_Capabilities & kCapFloat) != 0;
    switch (input) {
        case kFmtShortMono:
            if (stereo && flt) return kFmtFloatStereo;
            if (stereo) return kFmtShortStereo;
            if (flt) return kFmtFloatMono;
            return kFmtShortMono;
        case kFmtFloatStereo: return kFmtFloatStereo;
        case kFmtFloatMono: return stereo ? kFmtFloatStereo : kFmtFloatMono;
        case kFmtShortStereo:
            // The effect with id 15 is the exception: while EngineSampleFormat is 1 it keeps short
            // stereo even if it has kCapFloat.
            if (flt && !(GetEffectId(0) == 15 && EngineSampleFormat == 1)) return kFmtFloatStereo;
            return kFmtShortStereo;
        default: return 0;
    }
}

// ---------------------------------------------------------------------------
// Editor and external controls

int32_t CAudioEffect::ShowEditor(EditorRequest*) { return -1; }
int32_t CAudioEffect::Reserved2() { return -1; }
int32_t CAudioEffect::Reserved3() { return -1; }

int32_t CAudioEffect::OpenEditor(EditorRequest* request) {
    // Set before the editor is shown, so the bit stays on whatever ShowEditor answers. The
    // confirmed mode bit, in contrast, depends on the answer being 1 or 2.
    m_Capabilities |= kCapEditorOpened;
    const int32_t r = ShowEditor(request);
    if (r == 1 || r == 2) SetModeFlags(kModeEditorConfirmed, false);
    return r;
}

int32_t* CAudioEffect::SetExternalControl(int32_t, int32_t) {
    // The map belongs to the effect, which frees it here and in the destructor. A pointer from an
    // earlier call is therefore invalid after the next one, and the result is null when allocation
    // fails.
    delete[] m_ExternalControlMap;
    m_ExternalControlMap = new (std::nothrow) int32_t[1];
    if (m_ExternalControlMap) m_ExternalControlMap[0] = -1;
    return m_ExternalControlMap;
}

float CAudioEffect::GetExternalControl(int32_t index) {
    if (index == 0 || index == 1) return m_ExternalControl[index];
    return -1.0f;
}

bool CAudioEffect::GetExternalControlRange(int32_t index, float* minimum, float* maximum, float* defaultValue) {
    // Both valid indexes share one fixed range, and null output pointers are skipped.
    if (index != 0 && index != 1) return false;
    if (minimum) *minimum = 0.0f;
    if (maximum) *maximum = 240.0f;
    if (defaultValue) *defaultValue = 120.0f;
    return true;
}

// ---------------------------------------------------------------------------
// Trivial hooks of the base

int32_t CAudioEffect::OnGlobalPlayStart() { return 0; }
int32_t CAudioEffect::OnGlobalPlayStop() { return 0; }
int32_t CAudioEffect::OnLocalPlayStart() { return 0; }
int32_t CAudioEffect::OnLocalPlayStop() { return 0; }
void CAudioEffect::OnReset() {}
void CAudioEffect::BeforeFill() {}
void CAudioEffect::AfterFill() {}
void CAudioEffect::Reserved1() {}
int32_t CAudioEffect::GetLatency() { return 0; }
int32_t CAudioEffect::Control(int32_t, int32_t, void*) { return -1; }
int32_t CAudioEffect::OnParameterChanged(int32_t) { return 1; }
// ApplyPendingEngineReset interprets the answer of an override: negative keeps the reset pending,
// 5 asks for the input fifos to be rewound, and other values mean done.
int32_t CAudioEffect::ResetEngine(uint32_t, uint32_t) { return 0; }
int32_t CAudioEffect::UpdateParameterBuffers(int32_t) { return 1; }
CAEChannelBuffers* CAudioEffect::GetMarkerBuffer(bool) { return nullptr; }
int32_t CAudioEffect::GetProcessingCost() { return GetEffectIdCost(GetEffectId(0)); }

// ---------------------------------------------------------------------------
// Play control

int32_t CAudioEffect::GlobalPlayStart(EffectPlayInfo* info) {
    // Playing has two levels, global and then local, each with two flags. The PLAYING flag says
    // play was started, the ENGINE flag that the processing behind it is running. They differ when
    // an effect is switched off during play.
    EffectGuard lock(this, 4);
    char ctx[160];
    std::snprintf(ctx, sizeof ctx, "CAudioEffect::GlobalPlayStart (%s)", GetName());
    if (!CheckEffectState(this, EFFECT_OPENED, 3, false, ctx)) return -6;
    // A second start is answered with success and leaves the play record in use untouched.
    if (!TestEffectStateFlag(this, EFFECT_GLOBAL_PLAYING, 2, true, ctx)) return 0;
    if (info) {
        // The caller's own record is changed too: a block size of 512 with a minimum of 1024 comes
        // back as 1024.
        if (info->blockSize < info->minBlockSize) info->blockSize = info->minBlockSize;
        m_PlayInfo = *info;
        if (info->sampleRate > 0 && info->sampleRate != m_SampleRate) {
            m_SampleRate = info->sampleRate;
            // m_PlayInfo is already the new record here, so its kPlayDeferResets flag decides
            // whether the reset runs at once or stays pending.
            RequestGlobalEngineReset(4, 1);
        }
        const int32_t mode = info->flags & 0xF0;
        // The four bits must equal one of the known modes exactly; a combination of two is refused
        // with -14 and the default record is restored.
        if (mode != kPlayPull && mode != kPlayInPlace && mode != kPlayQueuedPulled && mode != kPlayQueuedDelayed) {
            m_PlayInfo = kDefaultPlayInfo;
            return -14;
        }
    } else {
        m_PlayInfo = kDefaultPlayInfo;
    }
    SetFlags(EFFECT_GLOBAL_PLAYING);
    if (IsOn()) {
        const int32_t r = StartGlobalEngine();
        if (r != 0) ClearFlags(EFFECT_GLOBAL_PLAYING);
        return r;
    }
    // A switched-off effect counts as globally playing without an engine. SetMode starts the
    // engine once the effect is switched on.
    m_Latency = m_LatencyBytes = m_ExtraDelay = m_ExtraDelay2 = -4;
    return 0;
}

int32_t CAudioEffect::StartGlobalEngine() {
    if (HasFlags(EFFECT_ENGINE_GLOBAL)) return 0;
    const int32_t r = OnGlobalPlayStart();
    if (r < 0) return r;
    SetFlags(EFFECT_ENGINE_GLOBAL);
    // Resets collected before the engine was up are applied now, after OnGlobalPlayStart has
    // succeeded.
    ApplyPendingEngineReset();
    // Processing needs at least one input fifo, so one is made unless a count was set earlier
    // through property 12.
    if (!m_InputFifos || m_InputFifos->Count() == 0) SetFifoCount(1, 0);
    return r;
}

int32_t CAudioEffect::GlobalPlayStop() {
    EffectGuard lock(this, 5);
    // Deferral ends with play, so later reset requests are applied directly.
    m_PlayInfo.flags &= ~kPlayDeferResets;
    char ctx[160];
    std::snprintf(ctx, sizeof ctx, "CAudioEffect::GlobalPlayStop (%s)", GetName());
    // Serves the trace only; the stop goes on in whatever state the effect is.
    CheckEffectState(this, EFFECT_OPENED, 3, false, ctx);
    // Local play has to end before the global engine stops and the fifos it empties are freed
    // below.
    if (HasFlags(EFFECT_LOCAL_PLAYING)) LocalPlayStop();
    int32_t r = 0;
    if (HasFlags(EFFECT_GLOBAL_PLAYING)) {
        r = StopGlobalEngine();
        ClearFlags(EFFECT_GLOBAL_PLAYING);
    }
    FreeFifos();
    m_Latency = m_LatencyBytes = m_ExtraDelay = m_ExtraDelay2 = -4;
    return r;
}

int32_t CAudioEffect::StopGlobalEngine() {
    if (!HasFlags(EFFECT_ENGINE_GLOBAL)) return 0;
    const int32_t r = OnGlobalPlayStop();
    const bool held = Lock();
    // Contained effects that the search yields for 4 are stopped as well, without creating new
    // ones. The search can return this effect itself, hence the test against this. The lock is
    // held because the search keeps its position between calls.
    for (CAudioEffect* c = FindFirst(4, 0x40); c; c = FindNext(4, 0x40))
        if (c != this && c->HasFlags(EFFECT_ENGINE_GLOBAL)) c->StopGlobalEngine();
    if (held) Unlock();
    ClearFlags(EFFECT_ENGINE_GLOBAL);
    return r;
}

int32_t CAudioEffect::LocalPlayStart(uint32_t flags) {
    EffectGuard lock(this, 6);
    char ctx[160];
    std::snprintf(ctx, sizeof ctx, "CAudioEffect::LocalPlayStart (%s)", GetName());
    if (!TestEffectStateFlag(this, EFFECT_GLOBAL_PLAYING, 2, false, ctx)) return -4;
    if (HasFlags(EFFECT_LOCAL_PLAYING)) return 0;
    const int32_t in = m_InputFormat, out = m_OutputFormat;
    int32_t r = 0;
    // Refused are differing formats for in-place play (-1), float input with short output (-1), a
    // format not set (-8), and, without an asynchronous fill function, input lacking the float or
    // stereo form the capabilities demand (-2). Short mono input to a kCapFloat effect without
    // such a function thus gives -2.
    if ((m_PlayInfo.flags & kPlayInPlace) && in != out)
        r = -1;
    else if ((in == kFmtFloatMono || in == kFmtFloatStereo) && (out == kFmtShortMono || out == kFmtShortStereo))
        r = -1;
    else if (in == 0 || out == 0)
        r = -8;
    else if (!HasFlags(EFFECT_HAS_ASYNCH_FILL_FUNC) &&
             (((m_Capabilities & kCapFloat) && !(in & 1)) || ((m_Capabilities & kCapStereo) && !(in & 2))))
        r = -2;
    if (r == 0) {
        // Flag 0x1 lets the caller skip the latency computation.
        if (!(flags & 0x1)) RecomputeLatency();
        SetFlags(EFFECT_LOCAL_PLAYING);
        // An effect that is off, bypassed or does not change the signal is marked as playing but
        // gets no local engine.
        if (IsOn() && !IsBypassed() && ChangesSignal() && StartLocalEngine() != 0) ClearFlags(EFFECT_LOCAL_PLAYING);
    }
    // The positions are also cleared when the start was refused.
    m_CurrentBlockLength = 0;
    m_InputPosition = 0;
    m_OutputPosition = 0;
    ClearFlags(EFFECT_RESTART_REQUESTED);
    return r;
}

int32_t CAudioEffect::StartLocalEngine() {
    if (HasFlags(EFFECT_ENGINE_LOCAL)) return 0;
    const int32_t r = OnLocalPlayStart();
    // The flag is set only on success, so a failed start can be tried again.
    if (r >= 0) SetFlags(EFFECT_ENGINE_LOCAL);
    return r;
}

int32_t CAudioEffect::LocalPlayStop() {
    EffectGuard lock(this, 7);
    if (!HasFlags(EFFECT_LOCAL_PLAYING)) return 0;
    // The engine stops first, so nothing is processing while the fill source is cleared and the
    // fifos are emptied.
    StopLocalEngine();
    const int32_t r = ClearFillSource();
    if (m_InputFifos) {
        m_InputFifos->PushIterator();
        for (CAEDataBuffer* f = m_InputFifos->GetFirst(); f; f = m_InputFifos->GetNext()) f->Reset();
        m_InputFifos->PopIterator();
    }
    if (m_OutputFifos) {
        m_OutputFifos->PushIterator();
        // Consuming all held bytes with a null destination discards them.
        for (CAEDataBuffer* f = m_OutputFifos->GetFirst(); f; f = m_OutputFifos->GetNext())
            f->Consume(f->GetHeldBytes(), nullptr, 1);
        m_OutputFifos->PopIterator();
    }
    // Formats last for one local play only. They must be set again through properties 4 and 5
    // before the next LocalPlayStart, which otherwise answers -8.
    m_InputFormat = 0;
    m_OutputFormat = 0;
    ClearFlags(EFFECT_LOCAL_PLAYING);
    return r;
}

int32_t CAudioEffect::StopLocalEngine() {
    if (!HasFlags(EFFECT_ENGINE_LOCAL)) return 0;
    const int32_t r = OnLocalPlayStop();
    // Rewinding the input fifos belongs to every engine stop, including one caused by switching
    // off in the middle of play.
    RewindInputFifos();
    const bool held = Lock();
    for (CAudioEffect* c = FindFirst(4, 0x40); c; c = FindNext(4, 0x40))
        if (c != this && c->HasFlags(EFFECT_ENGINE_LOCAL)) c->StopLocalEngine();
    if (held) Unlock();
    ClearFlags(EFFECT_ENGINE_LOCAL);
    return r;
}

// ---------------------------------------------------------------------------
// Engine resets

int32_t CAudioEffect::RequestEngineReset(uint32_t bits) {
    EffectGuard lock(this, 29);
    // Requests add up as bits, so several made while resets are deferred end in a single
    // ResetEngine call. A deferred request answers 0, which does not mean the reset has happened.
    m_PendingParameterReset |= bits;
    if (m_PlayInfo.flags & kPlayDeferResets) return 0;
    return ApplyPendingEngineReset();
}

int32_t CAudioEffect::RequestGlobalEngineReset(int32_t reason, uint32_t bits) {
    // The reason only labels the lock; what gets reset is decided by bits.
    EffectGuard lock(this, reason);
    m_PendingGlobalReset |= bits;
    if (m_PlayInfo.flags & kPlayDeferResets) return 0;
    return ApplyPendingEngineReset();
}

int32_t CAudioEffect::ApplyPendingEngineReset() {
    if (m_PendingGlobalReset == 0 && m_PendingParameterReset == 0) return 0;
    EffectGuard lock(this, 30);
    const uint32_t g = m_PendingGlobalReset;
    int32_t r = ResetEngine(g, m_PendingParameterReset);
    // After a negative answer both sets of bits stay pending, and the next request or engine start
    // tries again.
    if (r >= 0) {
        // Bit 0x10 forces the rewind as if the engine had answered 5. With global bits 0x11 and an
        // answer of 0, r becomes 5, the fifos are rewound and the result is 0. Without input fifos
        // it is -2, though the pending bits are already cleared.
        if (g & 0x10) r = 5;
        m_PendingGlobalReset = 0;
        m_PendingParameterReset = 0;
        if (r == 5) {
            if (!m_InputFifos) {
                r = -2;
            } else {
                RewindInputFifos();
                r = 0;
            }
        }
    }
    return r;
}
