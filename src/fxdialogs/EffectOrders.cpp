// Effect order files (.eo1, .eo2, .eo3).
#include "fxdialogs/EffectOrders.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffChain.h"
#include "AudioEffects/chains/EffectChains.h"
#include "engine/signal/EffectKinds.h"
#include "fxdialogs/FxPresets.h"
#include "platform/os/files/Path.h"

namespace {

// A key and its number together mark the section that belongs to one sort of file: the writers
// emit the pair as the first line, for example "TrackEffectOrder=1", and ReadNames accepts names
// only under that same pair. Changing either half makes existing files read as empty.
constexpr char kTrackKey[] = "TrackEffectOrder=";
constexpr char kObjectKey[] = "ObjectEffectOrder=";
constexpr char kMasterKey[] = "MasterEffectOrder=";
constexpr int32_t kTrackNumber = 1, kMasterNumber = 2, kObjectNumber = 3;
// A longer line comes back from fgets in pieces, each treated as a line of its own.
constexpr size_t kLineBytes = 255;  // lines of up to 254 characters

// The object wins when both are given. The pointer leads into the record itself, so exchanges made
// through it change the live order; null means neither was given.
uint8_t* OrderOf(SampleInfo* track, PlayListEntry* object) {
    if (object) return object->ple_EffectOrder;
    return track ? track->si_MixChannel.mc_EffectOrder : nullptr;
}

// Without flags the name is already the whole path. The extension is appended without checking
// whether the name has one.
std::string OrderPath(const std::string& name, int32_t flags, const char* extension) {
    std::string path;
    if (flags & kEffectOrderInPresetFolder) {
        path = FxPresetProgramFolder();
        GetFxPresetFolder(&path, nullptr);
    }
    path += name;
    if (flags & kEffectOrderAddExtension) path += extension;
    return path;
}

// Reads the name lines that follow a key line with the file's own number,
// handing each one (cut at its first blank) to `take`. False when the file
// cannot be opened.
template <class Take>
bool ReadNames(const std::string& path, const char* key, int32_t number, Take take) {
    std::FILE* f = std::fopen(plat::os::ToLocalPath(path).c_str(), "rb");
    if (!f) return false;
    char line[kLineBytes];
    int32_t fileNumber = 0;
    while (std::fgets(line, sizeof line, f)) {
        if (line[0] == '#' || line[0] == ';') continue;
        // A key without digits gives 0, which matches none of the three numbers, so the names
        // below it are skipped until another key line sets a fitting number.
        if (const char* k = std::strstr(line, key)) {
            fileNumber = std::atoi(k + std::strlen(key));
            continue;
        }
        // Lines with some other key are passed over and leave fileNumber as it was, so they do not
        // end the current section.
        if (std::strchr(line, '=')) continue;
        // The line end has to go before the names are compared: "Abc x\r\n" becomes "Abc". A blank
        // line becomes an empty string and still reaches `take`.
        for (const char* cut : {" ", "\r", "\n"})
            if (char* c = std::strpbrk(line, cut)) *c = '\0';
        if (fileNumber != number) continue;
        if (!take(line)) break;
    }
    std::fclose(f);
    return true;
}

// Writes the lines through a temporary file in the target's folder and a rename.
bool WriteLines(const std::string& path, const std::string& text) {
    const std::string local = plat::os::ToLocalPath(path);
    const std::string temp = local + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    const bool closed = std::fclose(f) == 0;
    // The close result counts too, because buffered bytes may fail only when flushed. The rename
    // is tried only after both succeed, so a partly written file never takes the target's name.
    if (!written || !closed || !plat::os::RenameWin(plat::os::ToWindowsPath(temp), path, true)) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int WriteEffectOrderFile(SampleInfo* track, PlayListEntry* object, const std::string& path) {
    const uint8_t* order = OrderOf(track, object);
    if (!order) return 0;
    std::string text = object ? kObjectKey + std::to_string(kObjectNumber) : kTrackKey + std::to_string(kTrackNumber);
    text += "\r\n";
    // A full order has no ending 0, so the index is tested before the byte is read.
    for (int32_t i = 0; i < 20 && order[i]; ++i) {
        text += GetEffectKindName(order[i]);
        text += "\r\n";
    }
    return WriteLines(path, text) ? 1 : 0;
}

// Each name found is exchanged into place `next`, which then advances. With the order A B C D and
// a file naming D, B, the first exchange gives D B C A, then B is already in place. Kinds not
// named stay behind the front part, but not necessarily in their old sequence, as A shows.
int ReadEffectOrderFile(SampleInfo* track, PlayListEntry* object, const std::string& name, int32_t flags) {
    uint8_t* order = OrderOf(track, object);
    if (!order) return 0;
    const std::string path = OrderPath(name, flags, object ? ".eo3" : ".eo1");
    int32_t next = 0;  // the next place of the sorted front part
    const bool read = ReadNames(path, object ? kObjectKey : kTrackKey, object ? kObjectNumber : kTrackNumber,
                                [&](const char* line) {
                                    // A kind occurs once in an order: the first match is the one.
                                    for (int32_t i = 0; i < 20 && order[i]; ++i) {
                                        const char* kind = GetEffectKindName(order[i]);
                                        // A kind without a name must be skipped, or a blank line
                                        // in the file would match it.
                                        if (!*kind || strcasecmp(kind, line) != 0) continue;
                                        // Repeated names can carry `next` past the last kind; the
                                        // test keeps the ending 0 from being exchanged into the
                                        // order and the index inside the 20 places.
                                        if (next < 20 && order[next]) std::swap(order[i], order[next]);
                                        ++next;
                                        break;
                                    }
                                    return true;
                                });
    return read ? 1 : 0;
}

int ReadMasterEffectOrderFile(const std::string& name, int32_t flags, uint8_t (&list)[20]) {
    const std::string path = OrderPath(name, flags, ".eo2");
    // Opening the file first keeps the caller's list untouched when it cannot be read, since the
    // list is cleared before ReadNames runs.
    std::FILE* probe = std::fopen(plat::os::ToLocalPath(path).c_str(), "rb");
    if (!probe) return 0;
    std::fclose(probe);
    std::memset(list, 0, sizeof list);
    int32_t count = 0;
    ReadNames(path, kMasterKey, kMasterNumber, [&](const char* line) {
        // Only kinds in kMasterEffectOrder can enter the list; other names are dropped.
        for (uint8_t kind : kMasterEffectOrder)
            if (strcasecmp(GetEffectKindName(kind), line) == 0) {
                list[count++] = kind;
                break;
            }
        // Stopping at 20 keeps the next write inside the list, which then has no ending 0.
        return count < 20;
    });
    return 1;
}

namespace {

// A visible effect of the master chain that a kind can name, and the effect that
// moves for it (the compound for one of its members).
struct MasterOrderEntry {
    CAudioEffect* effect;
    CAudioEffect* moved;
};

bool MasterOrderVisible(CAudioEffect* e) { return e && !e->TestCapabilityFlags(kCapAutoInserted); }

// Compounds are opened one level deep, and each member is paired with its compound, because only
// top-level effects can be exchanged in the chain.
std::vector<MasterOrderEntry> MasterOrderEntries(CAudioEffChain* chain) {
    std::vector<MasterOrderEntry> out;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        if (!MasterOrderVisible(c)) continue;
        if (c->GetKind() == kKindCompound) {
            auto* members = static_cast<CAudioEffChain*>(c);
            for (int32_t k = 0; k < members->GetChildCount(); ++k)
                if (CAudioEffect* m = members->GetChildAt(k); MasterOrderVisible(m) && m->GetEffectId(0) != 200)
                    out.push_back({m, c});
        } else if (c->GetEffectId(0) != 200) {
            out.push_back({c, c});
        }
    }
    return out;
}

// The wrapper lookup goes first; its 0 means no wrapper kind, and the plain id lookup decides.
int32_t MasterOrderKind(CAudioEffect* e) {
    const int32_t id = e->GetEffectId(0);
    const int32_t wrapped = GetMasterWrapperKind(id);
    return wrapped ? wrapped : GetEffectIdKind(id);
}

// The visible top-level effect after `after` in the chain (the first one for null).
CAudioEffect* MasterOrderNext(CAudioEffChain* chain, CAudioEffect* after) {
    bool passed = after == nullptr;
    for (int32_t i = 0; i < chain->GetChildCount(); ++i) {
        CAudioEffect* c = chain->GetChildAt(i);
        if (!passed) {
            passed = c == after;
            continue;
        }
        if (MasterOrderVisible(c)) return c;
    }
    return nullptr;
}

}  // namespace

// A master chain whose build was only deferred is built here; a project without a
// master chain gets none (0).
int ApplyMasterEffectOrder(ProjektInfo* pi, const uint8_t* list) {
    EffectSlotArray* slots = pi ? EnsureMasterEffectChain(pi) : nullptr;
    auto* chain = slots && slots->es_Slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0])
                                                                   : nullptr;
    if (!chain) return 0;
    std::vector<CAudioEffect*> movedCompounds;
    CAudioEffect* last = nullptr;
    // A null list moves nothing and still counts as done.
    for (int32_t n = 0; list && n < 20 && list[n]; ++n) {
        CAudioEffect* moving = nullptr;
        // The entries are gathered anew for each kind because the previous exchange changed the
        // chain's sequence.
        for (const MasterOrderEntry& e : MasterOrderEntries(chain))
            if (MasterOrderKind(e.effect) == list[n]) {
                moving = e.moved;
                break;
            }
        if (!moving) continue;
        const bool compound = moving->GetKind() == kKindCompound;
        // A second member of the same compound must not move it again: with `last` already the
        // compound, the target would be the effect behind it, and the exchange would push the
        // compound back one place.
        if (compound && std::find(movedCompounds.begin(), movedCompounds.end(), moving) != movedCompounds.end())
            continue;
        // The target is the first visible place behind the effects already arranged. For the chain
        // A B C and the list C, A, exchanging C with A gives C B A, then A with B gives C A B.
        // Hidden effects are never chosen as targets.
        CAudioEffect* target = MasterOrderNext(chain, last);
        if (target && target != moving) chain->SwapEffects(moving, target);
        last = moving;
        if (compound) movedCompounds.push_back(moving);
    }
    return 1;
}

int WriteMasterEffectOrderFile(ProjektInfo* pi, const std::string& path) {
    EffectSlotArray* slots = pi ? EnsureMasterEffectChain(pi) : nullptr;
    auto* chain = slots && slots->es_Slots && slots->es_Count > 0 ? dynamic_cast<CAudioEffChain*>(slots->es_Slots[0])
                                                                   : nullptr;
    std::string text = kMasterKey + std::to_string(kMasterNumber) + "\r\n";
    // Effects whose kind is 0 get no line.
    if (chain)
        for (const MasterOrderEntry& e : MasterOrderEntries(chain))
            if (const int32_t kind = MasterOrderKind(e.effect)) {
                text += GetEffectKindName(kind);
                text += "\r\n";
            }
    if (!WriteLines(path, text)) return 0;
    return chain ? 1 : 0;
}
