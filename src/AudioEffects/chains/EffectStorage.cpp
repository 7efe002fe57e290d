// Effects in project files: the LIST 'AUFX' writer and reader, the per-effect
// chunks, and the old snapshot form. Every read is bounded by the chunk that
// holds it, so a truncated or damaged list fails without reading past its data.
#include "AudioEffects/chains/EffectStorage.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/core/EffectChainHooks.h"
#include "AudioEffects/EffectFactory.h"
#include "AudioEffects/effects/FactoryEffects.h"

using namespace plat::os;

namespace {

constexpr int kMaxNesting = 32;  // nested chains a file may hold
// Each thread counts its own depth: LoadEffect raises the count around LoadRiff, which calls
// LoadEffect again for the children of a chain. The outermost effect loads at count 0, so 32
// levels load and the 33rd is refused with null.
thread_local int t_nesting = 0;

// Bytes are stored one at a time, lowest first, so the file layout depends neither on the byte
// order of the machine nor on the alignment of p. 0x2000 becomes 00 20 00 00.
void PutLe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
uint32_t GetLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
// The bit pattern is copied rather than converted, so GetFloat gives back exactly the same value,
// NaN and infinity included. LoadRiffParameters therefore has to test for those itself.
void PutFloat(uint8_t* p, float f) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    PutLe32(p, v);
}
float GetFloat(const uint8_t* p) {
    const uint32_t v = GetLe32(p);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

// The end of a chunk's data (for a LIST the form type counts as data).
int64_t ChunkEnd(const MmChunk* ck) { return static_cast<int64_t>(ck->dwDataOffset) + ck->cksize; }

// Enters the next sub-chunk of `parent`; refused when the sub-chunk claims more
// bytes than its parent holds.
bool Enter(MmioFile* h, MmChunk* sub, MmChunk* parent) {
    *sub = MmChunk{};
    if (MmioDescend(h, sub, parent, 0) != MMSYSERR_NOERROR) return false;
    // Both ends are 64-bit sums, so a huge cksize cannot wrap round and appear to fit. Without a
    // parent there is nothing to compare with.
    if (parent && ChunkEnd(sub) > ChunkEnd(parent)) return false;
    return true;
}

// Ascending moves to the end of the chunk however much of it was read, which is how unread or
// unknown content is skipped. For a chunk being written it also completes the size in the header.
bool Leave(MmioFile* h, MmChunk* ck) { return MmioAscend(h, ck) == MMSYSERR_NOERROR; }

// Steps into the next sub-chunk of a list being walked: 1 entered, 0 the list is
// done, -1 a chunk header that does not fit the list (damage).
int NextSub(MmioFile* h, MmChunk* sub, MmChunk* parent) {
    // A chunk header takes 8 bytes, the id and the size, so fewer left over count as a normal end.
    // With the parent ending at 100, position 93 gives 0, while at 92 a header still fits and is
    // read.
    if (h->pos + 8 > ChunkEnd(parent)) return 0;
    return Enter(h, sub, parent) ? 1 : -1;
}

// All lists share the id LIST and differ in their form type, so both fields have to match.
bool IsList(const MmChunk& ck, uint32_t type) {
    return ck.ckid == FourCC("LIST") && ck.fccType == type;
}

// Reads exactly n bytes of the current chunk.
bool ReadExact(MmioFile* h, void* buf, int64_t n) { return MmioRead(h, buf, n) == n; }

bool WriteChunk(MmioFile* h, uint32_t id, const void* data, int32_t size) {
    MmChunk ck{};
    ck.ckid = id;
    if (MmioCreateChunk(h, &ck, 0) != MMSYSERR_NOERROR) return false;
    // A failed or short write is remembered rather than returned at once, so that the chunk is
    // still closed by Leave.
    const bool ok = MmioWrite(h, data, size) == size;
    return Leave(h, &ck) && ok;
}

CAudioEffect* CreateStoredGrouper(int32_t id) {
    const EffectChainHooks* hooks = GetEffectChainHooks();
    // Without hooks, or without this one set, the result is null and LoadEffect gives up on that
    // grouper.
    return hooks && hooks->CreateGrouper ? hooks->CreateGrouper(id) : nullptr;
}

// Reads the LIST 'AFXD' that follows an effect's 'FXHD': parameters, buffers and,
// for a chain, the children.
bool LoadEffectData(CAudioEffect* e, MmioFile* h, MmChunk* list, CAudioEffChain* chain) {
    MmChunk data{};
    const int first = NextSub(h, &data, list);
    if (first <= 0) return first == 0;  // nothing stored beyond the header, or damage
    bool ok = true;
    // Any other chunk in this place is stepped over and still counts as success.
    if (IsList(data, kFourccAFXD)) {
        MmChunk sub{};
        while (ok) {
            const int step = NextSub(h, &sub, &data);
            if (step <= 0) {
                ok = step == 0;
                break;
            }
            if (sub.ckid == kFourccAFXP) {
                ok = e->LoadRiffParameters(h, static_cast<int32_t>(sub.cksize));
            } else if (IsList(sub, kFourccFXUL)) {
                ok = e->LoadRiffBuffers(h, &sub);
            } else if (chain && IsList(sub, kFourccAFXE)) {
                // For a compound chain LoadEffect returns a child the chain already has, and
                // merely loads its settings. Appending it would enter the same effect twice, so
                // newly created children alone are appended.
                CAudioEffect* child = LoadEffect(h, &sub, chain);
                // A child that fails to load is left out; the chain loads on.
                if (child && chain->GetKind() != kKindCompound) chain->Append(child);
            }
            // LoadEffect may give up early and leave the position in the middle of the child's
            // list. Ascending from here puts the walk at the next chunk in any case, which is what
            // lets the chain go on past a bad child.
            if (!Leave(h, &sub)) ok = false;
        }
    }
    if (!Leave(h, &data)) ok = false;
    return ok;
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

bool CAudioEffect::WriteRiffBufferChunk(MmioFile* h, const void* data, int32_t size, int32_t id, int32_t kind) {
    // Empty data is reported as a failure, so callers that regard it as normal have to test for it
    // first, as the private data loop in SaveRiffParameters does.
    if (!data || size <= 0) return false;
    MmChunk list{};
    list.fccType = kFourccFXUL;
    if (MmioCreateChunk(h, &list, MMIO_CREATELIST) != MMSYSERR_NOERROR) return true;
    uint8_t head[kFxuhBytes];
    PutLe32(head, static_cast<uint32_t>(id));
    PutLe32(head + 4, static_cast<uint32_t>(size));
    PutLe32(head + 8, static_cast<uint32_t>(kind));
    // The header chunk has to come first: LoadRiffBuffers rejects a list that starts with anything
    // else, and takes id, size and kind from it before it looks at the data.
    bool ok = WriteChunk(h, kFourccFXUH, head, kFxuhBytes);
    ok = WriteChunk(h, kFourccFXUD, data, size) && ok;
    return Leave(h, &list) && ok;
}

bool CAudioEffect::SaveRiffBuffer(MmioFile* h, CAudioParameterBuffer* b) {
    if (!b) return false;
    if (b->flags & kParamNotStored) return true;
    if (!b->GetData() || b->GetByteSize() <= 0) return false;
    const int32_t t = b->GetElementType();
    // The element type doubles as the stored kind: 5 and 8 are kept and all others are written as
    // 2. Kind 0 is never produced here, because the reader takes it for private data.
    const int32_t kind = (t == 5 || t == 8) ? t : 2;
    return WriteRiffBufferChunk(h, b->GetData(), b->GetByteSize(), b->parameterId, kind);
}

bool CAudioEffect::SaveRiffParameter(MmioFile* h, int32_t index) {
    const int32_t count = GetParameterCount(0, 0);
    if (index < count && (GetParameterFlagsAt(index) & kParamNotStored)) return true;
    // An index within the count is translated to the id of that parameter. One at or past the
    // count is taken as the id itself, and if it has no range nothing is written and the result is
    // false.
    const int32_t id = (index >= 0 && index < count) ? GetParameterIdAt(index) : index;
    float mn = 0, mx = 0, df = 0;
    if (!GetParameterRange(id, &mn, &mx, &df, 0, 0)) return false;
    // The record starts zeroed so the name ends in zeros: it fills at most bytes 4 to 21, and 22
    // and 23 stay zero before the minimum at 24. The reader uses just the id at 0, the value at 36
    // and the automation id at 40.
    uint8_t rec[kAfxpBytes] = {};
    PutLe32(rec, static_cast<uint32_t>(id));
    const char* name = GetParameterName(id, 0, 0);
    if (name) {
        const size_t n = std::min<size_t>(std::strlen(name), 18);
        std::memcpy(rec + 4, name, n);
    }
    PutFloat(rec + 24, mn);
    PutFloat(rec + 28, mx);
    PutFloat(rec + 32, df);
    PutFloat(rec + 36, GetParameterValue(id, nullptr, 0, 0));
    PutLe32(rec + 40, static_cast<uint32_t>(GetParameterAutomationId(id)));
    return WriteChunk(h, kFourccAFXP, rec, kAfxpBytes);
}

bool CAudioEffect::SaveRiffParameters(MmioFile* h) {
    bool ok = true;
    const int32_t n = GetParameterCount(0, 0);
    // Parameters go out in index order and stop at the first failure. The order matters on
    // loading, where some old values are judged by a parameter restored before them.
    for (int32_t i = 0; i < n && ok; ++i) ok = SaveRiffParameter(h, i);
    BeginBufferWalk();
    for (CAudioParameterBuffer* b = GetFirstParameterBuffer(); b; b = GetNextParameterBuffer())
        if (!SaveRiffBuffer(h, b)) ok = false;
    EndBufferWalk();
    // Private data blocks are numbered from 0 and the first empty one ends the loop, so an effect
    // must number them without gaps. The index is stored as the id, with kind 0.
    for (int32_t i = 0;; ++i) {
        int32_t size = 0;
        void* data = GetPrivateData(&size, i);
        if (!data || size <= 0) break;
        if (!WriteRiffBufferChunk(h, data, size, i, 0)) {
            ok = false;
            break;
        }
    }
    return ok;
}

namespace {
// Writes LIST 'AFXE' with 'FXHD'; `body` writes the content of LIST 'AFXD'.
template <class Body>
bool SaveEffectLists(CAudioEffect* e, MmioFile* h, int32_t count, Body body) {
    // An effect marked as not stored writes nothing and reports success, so it does not make the
    // enclosing save fail.
    if (e->TestCapabilityFlags(kCapNotStored)) return true;
    MmChunk afxe{};
    afxe.fccType = kFourccAFXE;
    if (MmioCreateChunk(h, &afxe, MMIO_CREATELIST) != MMSYSERR_NOERROR) return true;
    uint8_t head[kFxhdBytes];
    uint32_t id = static_cast<uint32_t>(e->GetEffectId(0));
    // The added bit marks a grouper in the stored id. LoadEffect masks it off again and recognises
    // a grouper by the capability flags in the last header word.
    if (e->TestCapabilityFlags(kCapIsGrouper)) id += kStoredGrouperBit;
    PutLe32(head, kEffectFileVersion);
    PutLe32(head + 4, 0);
    // The meaning of this count depends on the caller: parameters for a plain effect, stored
    // children for a chain. LoadEffect does not rely on it and walks the chunks until the list
    // ends.
    PutLe32(head + 8, static_cast<uint32_t>(count));
    PutLe32(head + 12, id);
    PutLe32(head + 16, e->GetMode());
    PutLe32(head + 20, e->GetCapabilityFlags());
    bool ok = true;
    MmChunk fxhd{};
    fxhd.ckid = kFourccFXHD;
    if (MmioCreateChunk(h, &fxhd, 0) == MMSYSERR_NOERROR) {
        if (MmioWrite(h, head, kFxhdBytes) != kFxhdBytes) ok = false;
        if (!Leave(h, &fxhd)) ok = false;
    }
    MmChunk afxd{};
    afxd.fccType = kFourccAFXD;
    if (MmioCreateChunk(h, &afxd, MMIO_CREATELIST) == MMSYSERR_NOERROR) {
        // The body is told whether the header was written properly; a chain leaves out its
        // children when it was not.
        if (!body(ok)) ok = false;
        if (!Leave(h, &afxd)) ok = false;
    } else {
        ok = false;
    }
    if (!Leave(h, &afxe)) ok = false;
    return ok;
}
}  // namespace

bool CAudioEffect::SaveRiff(MmioFile* h) {
    return SaveEffectLists(this, h, GetParameterCount(0, 0), [&](bool) { return SaveRiffParameters(h); });
}

bool CAudioEffChain::SaveRiff(MmioFile* h) {
    // The lock is held from the count to the last child, so the number in the header agrees with
    // the children written after it.
    Lock();
    int32_t stored = 0;
    for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext())
        if (!c->TestCapabilityFlags(kCapNotStored)) ++stored;
    const bool ok = SaveEffectLists(this, h, stored, [&](bool headerOk) {
        SaveRiffParameters(h);  // the chain's own data does not decide the result
        if (!headerOk) return true;
        bool good = true;
        // The children are copied out first, because GetFirst and GetNext share one position kept
        // in the list, and the loop below should not depend on it while the children save
        // themselves.
        std::vector<CAudioEffect*> children;
        for (CAudioEffect* c = m_Children.GetFirst(); c; c = m_Children.GetNext()) children.push_back(c);
        for (CAudioEffect* c : children) {
            if (c->TestCapabilityFlags(kCapNotStored)) continue;
            if (!c->SaveRiff(h)) {
                good = false;
                break;
            }
        }
        return good;
    });
    Unlock();
    return ok;
}

bool SaveEffectList(MmioFile* h, CAudioEffect** slots, int32_t count) {
    if (!slots) return false;
    bool any = false;
    for (int32_t i = 0; i < count; ++i)
        if (slots[i]) any = true;
    // With no effect in any slot nothing is written and the call succeeds, even without a file.
    // This test therefore comes before the one for h.
    if (!any) return true;
    if (!h || count <= 0) return false;
    auto* chain = new (std::nothrow) CAudioEffChain();
    if (!chain) return false;
    for (int32_t i = 0; i < count; ++i) {
        // The temporary chain receives duplicates, so releasing it leaves the caller's effects
        // alone. An empty slot gets a placeholder to keep the later ones in position: with A,
        // empty, B the chain has three children and B stays at index 2.
        CAudioEffect* e = slots[i] ? slots[i]->Duplicate(0) : new (std::nothrow) CNULLEffect();
        if (!e || chain->Append(e) != 0) {
            chain->Release();
            return false;
        }
    }
    MmChunk list{};
    list.fccType = kFourccAUFX;
    if (MmioCreateChunk(h, &list, MMIO_CREATELIST) != MMSYSERR_NOERROR) {
        chain->Release();
        return false;
    }
    const bool ok = chain->SaveRiff(h);
    chain->Release();
    return Leave(h, &list) && ok;
}

// ---------------------------------------------------------------------------
// Reading

bool RestoreCapabilityFlags(CAudioEffect* e, const uint32_t* header) {
    if (!e || !header) return false;
    // Files older than this version keep the flags the effect was created with.
    if (header[0] < kEffectCapsVersion) return true;
    const uint32_t stored = header[5];
    if (stored == 0) return false;
    // All flags are cleared before the stored ones are set, so none from creation survive. The
    // result is then read back, and a flag the effect did not take over makes the load fail.
    e->ClearCapabilityFlags(0xFFFFFFFFu);
    e->SetCapabilityFlags(stored);
    return e->GetCapabilityFlags() == stored;
}

bool CAudioEffect::LoadRiffParameters(MmioFile* h, int32_t chunkSize) {
    // A record is 44 bytes; a shorter one is damage, not a record with a missing
    // tail, and a longer one holds nothing this reader knows.
    if (chunkSize < kAfxpBytes) return false;
    uint8_t rec[kAfxpBytes];
    if (!ReadExact(h, rec, kAfxpBytes)) return false;
    const int32_t id = static_cast<int32_t>(GetLe32(rec));
    float value = GetFloat(rec + 36);
    const int32_t lane = static_cast<int32_t>(GetLe32(rec + 40));
    const int32_t effectId = GetEffectId(0);
    // In older files of effect 234 these four parameters keep their stored value only if the
    // parameter with the next lower id is 7. For id 23 that is 22: if it holds 7 the value stands,
    // otherwise it becomes 0. This needs SetStoredVersion called before LoadRiff and the lower id
    // loaded first.
    if (effectId == 234 && m_StoredVersion < kEffectFileVersion) {
        static const int32_t kSwitched[] = {23, 31, 39, 47};
        for (int32_t k = 0; k < 4; ++k)
            if (id == kSwitched[k] && GetParameterValue(id - 1, nullptr, 0, 0) != 7.0f) value = 0.0f;
    }
    // These two parameters are passed over without an error and keep the value the effect already
    // has.
    if ((effectId == 236 || effectId == 237) && (id == 17 || id == 25)) return true;
    // An id the effect does not know is skipped, so a file with a different set of parameters
    // still loads. The test for a finite value comes later and does not apply to skipped records.
    if (id < 0 || FindParameterIndex(id) < 0) return true;
    if (!std::isfinite(value)) return false;
    if (value != GetParameterValue(id, nullptr, 0, 0)) SetParameterValue(id, value, true, true, 0, 0);
    // The automation id is set even if the value was unchanged and SetParameterValue was not
    // called.
    SetParameterAutomationId(id, lane);
    return true;
}

bool CAudioEffect::LoadRiffBuffers(MmioFile* h, MmChunk* list) {
    MmChunk head{};
    if (!Enter(h, &head, list) || head.ckid != kFourccFXUH || head.cksize < kFxuhBytes) return false;
    uint8_t rec[kFxuhBytes];
    if (!ReadExact(h, rec, kFxuhBytes) || !Leave(h, &head)) return false;
    const int32_t id = static_cast<int32_t>(GetLe32(rec));
    // A stored size of 0x80000000 or more turns negative here and is refused by the test for size
    // <= 0, before it is compared with the chunk as an unsigned number.
    const int32_t size = static_cast<int32_t>(GetLe32(rec + 4));
    const int32_t kind = static_cast<int32_t>(GetLe32(rec + 8));
    MmChunk data{};
    // A header with no data chunk after it changes nothing and is not an error.
    if (!Enter(h, &data, list)) return true;
    if (data.ckid != kFourccFXUD) return Leave(h, &data);
    // The stored size must lie inside the data chunk that carries it.
    if (size <= 0 || static_cast<uint32_t>(size) > data.cksize) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (!ReadExact(h, bytes.data(), size)) return false;
    bool ok = true;
    switch (kind) {
        case 0: ok = SetPrivateData(bytes.data(), size, id) == 0; break;
        case 2:
        case 5:
        case 8:
        case 3:
        case 6:
        case 9: {
            // Kinds 3, 6 and 9 carry the default data of a buffer whose element type is one lower,
            // so kind 6 goes to SetDefaultData of a type 5 buffer. Kinds 2, 5 and 8 carry the
            // current content.
            const int32_t base = (kind == 3 || kind == 6 || kind == 9) ? kind - 1 : kind;
            CAudioParameterBuffer* b = GetParameterBuffer(id);
            if (b) {
                if (b->GetElementType() == base) {
                    if (base == kind)
                        b->Write(bytes.data(), size, 0, 1, b->GetByteSize() != size);
                    else
                        b->SetDefaultData(bytes.data(), size);
                }
                // The buffer has to be unlocked even when its type did not match and nothing was
                // copied.
                b->Unlock();
            }
            break;
        }
        default: break;
    }
    return Leave(h, &data) && ok;
}

bool CAudioEffect::LoadRiff(MmioFile* h, MmChunk* list, const uint32_t* header) {
    // The null chain means that child effects found in the list are ignored; a chain passes itself
    // instead and takes them in.
    const bool ok = LoadEffectData(this, h, list, nullptr);
    return ok && RestoreCapabilityFlags(this, header);
}

bool CAudioEffChain::LoadRiff(MmioFile* h, MmChunk* list, const uint32_t* header) {
    const bool ok = LoadEffectData(this, h, list, this);
    return ok && RestoreCapabilityFlags(this, header);
}

// Expects the position just after the form type of an entered 'AFXE' list. A created effect is
// handed to the caller with its reference, or released if loading fails. One found in a compound
// owner stays the owner's and is returned even if its data failed to load.
CAudioEffect* LoadEffect(MmioFile* h, MmChunk* list, CAudioEffect* owner) {
    if (!h || !list) return nullptr;
    if (t_nesting >= kMaxNesting) return nullptr;
    MmChunk head{};
    if (!Enter(h, &head, list) || head.ckid != kFourccFXHD) return nullptr;
    uint8_t rec[kFxhdBytes];
    const bool read = head.cksize >= kFxhdBytes && ReadExact(h, rec, kFxhdBytes);
    if (!Leave(h, &head) || !read) return nullptr;
    uint32_t header[6];
    for (int i = 0; i < 6; ++i) header[i] = GetLe32(rec + 4 * i);
    const int32_t id = static_cast<int32_t>(header[3] & ~kStoredGrouperBit);
    CAudioEffect* e = nullptr;
    bool created = false;
    if (owner && owner->GetKind() == kKindCompound) {
        owner->Lock();
        e = owner->FindFirst(id, 0);
        owner->Unlock();
    } else if (header[5] & kCapIsGrouper) {
        e = CreateStoredGrouper(id);
        created = true;
    } else {
        // A stored room simulation was placed by the user: it comes back with the project.
        const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
        e = CreateEffect(id, id == 240 ? &allow : nullptr);
        created = true;
    }
    if (!e) return nullptr;
    // The version has to be set before LoadRiff, because LoadRiffParameters consults it for old
    // files.
    e->SetStoredVersion(header[0]);
    ++t_nesting;
    bool ok = e->LoadRiff(h, list, header);
    --t_nesting;
    e->SetMode(static_cast<uint16_t>(header[4]), true);
    if (!Leave(h, list)) ok = false;
    if (created && !ok) {
        e->Release();
        return nullptr;
    }
    return e;
}

bool LoadEffectList(MmioFile* h, MmChunk* parent, CAudioEffect** slots, int32_t count) {
    if (!parent || !slots) return false;
    EnsureEffectChainHooks();
    // The slots are emptied before the file is looked at, so after a failure further down they are
    // all null and the former effects are gone.
    for (int32_t i = 0; i < count; ++i)
        if (slots[i]) {
            slots[i]->Release();
            slots[i] = nullptr;
        }
    if (!h) return false;
    // A list that claims more bytes than the file holds was cut off.
    const int64_t here = h->pos;
    // Seeking to the end yields the file size; the position is put back straight after, as the
    // walk below starts from it.
    const int64_t fileEnd = MmioSeek(h, 0, 2);
    h->pos = here;
    if (fileEnd < 0 || ChunkEnd(parent) > fileEnd) return false;
    CAudioEffect* container = nullptr;
    bool seenHeader = false;
    uint32_t header[6] = {};
    bool ok = true;
    MmChunk sub{};
    while (ok) {
        const int step = NextSub(h, &sub, parent);
        if (step <= 0) {
            ok = step == 0;
            break;
        }
        if (sub.ckid == kFourccFXHD) {
            uint8_t rec[kFxhdBytes];
            ok = sub.cksize >= kFxhdBytes && ReadExact(h, rec, kFxhdBytes);
            if (ok) {
                for (int i = 0; i < 6; ++i) header[i] = GetLe32(rec + 4 * i);
                // A header directly in the list belongs to the old snapshot form, and just these
                // two versions are accepted. A snapshot chunk without such a header before it
                // falls through to the last branch and fails the load.
                ok = header[0] == kEffectOldVersion1 || header[0] == kEffectOldVersion3;
            }
            seenHeader = ok;
        } else if (sub.ckid == kFourccFXST && seenHeader) {
            // The block length is given in 32-bit units by the header and must fit
            // the chunk; its first word repeats it.
            const uint64_t words = header[1];
            // The product is formed in 64 bits: 0x40000001 words would wrap to 4 bytes in 32 bits
            // and seem to fit. At least 4 words are needed, which also covers the reads of
            // block[0] and block[1].
            ok = words >= 4 && words * 4 <= sub.cksize;
            std::vector<uint32_t> block;
            if (ok) {
                std::vector<uint8_t> raw(static_cast<size_t>(words * 4));
                ok = ReadExact(h, raw.data(), static_cast<int64_t>(raw.size()));
                if (ok) {
                    block.resize(static_cast<size_t>(words));
                    for (size_t i = 0; i < block.size(); ++i) block[i] = GetLe32(raw.data() + 4 * i);
                    ok = block[0] == words;
                }
            }
            if (ok) {
                const EffectCreateInfo allow{kCreateAllowRoomSimulation, 0, 0, 0, 0};
                const int32_t storedId = static_cast<int32_t>(block[1]);
                CAudioEffect* e = CreateEffect(storedId, storedId == 240 ? &allow : nullptr);
                ok = e && e->SetSnapshot(block.data()) == 0;
                if (e) e->FreeSnapshot();
                if (ok) {
                    // A later container replaces an earlier one, so if the list holds several the
                    // last that loads supplies the slots.
                    if (container) container->Release();
                    container = e;
                } else if (e) {
                    e->Release();
                }
            }
        } else if (IsList(sub, kFourccAFXE)) {
            // An effect that cannot be loaded is not an error here. If no other container turns
            // up, the call succeeds with empty slots.
            CAudioEffect* e = LoadEffect(h, &sub, nullptr);
            if (e) {
                if (container) container->Release();
                container = e;
            }
            seenHeader = false;
        } else if (sub.ckid == FourCC("LIST")) {
            // other lists are skipped
        } else {
            ok = false;
        }
        if (ok && !Leave(h, &sub)) ok = false;
    }
    if (!ok) {
        if (container) container->Release();
        return false;
    }
    if (container) {
        container->Lock();
        int32_t i = 0;
        // Matches fill the slots from 0 without gaps. Surplus ones are left out, so with count 1 a
        // second match is dropped, and slots beyond the last match stay null. Each slot takes its
        // own reference, which keeps the effect alive when the container is released below.
        for (CAudioEffect* c = container->FindFirst(4, 0); c && i < count; c = container->FindNext(4, 0))
            slots[i++] = c->AddReference();
        container->Unlock();
        container->Release();
    }
    return true;
}
