// Mix channel and bus defaults, object equalizers, bus lookup, settings copies,
// and the release and reset of the mix processing state.
#include "view/editing/MixDefaults.h"

#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "DSP/filters/EqDesign.h"
#include "audio/kernels/DynamicsBlock.h"
#include "audio/kernels/EqFilters.h"
#include "audio/render/ChannelEffects.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineSettings.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/memory/Memory.h"
#include "engine/memory/Pools.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "view/arrangement/ViewState.h"

namespace {

constexpr uint32_t kChannelTemplateFlags = 0x400000;  // the channel equalizer off
constexpr uint32_t kMasterStereoFlags = 0x81;
// The pre stages of DirectX and AUX send stand before kFxVolume and the post stages after it, so
// moving kFxVolume changes what they receive.
constexpr uint8_t kDefaultEffectOrder[12] = {kFxGain,       kFxPan,          kFxDirectXPre, kFxDynamics,
                                             kFxDistortion, kFxEqualizer,    kFxInsert,     kFxEchoReverb,
                                             kFxAuxSendPre, kFxVolume,       kFxDirectXPost, kFxAuxSendPost};

// Keeps the bit pattern, which a cast would not: 1.0f gives 0x3F800000, while a cast to uint32_t
// gives 1. memcpy is used because reading a float through an integer pointer breaks the aliasing
// rules.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
// The inverse of Bits; a value passed through both comes back with the same bits.
float Float(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

// The dynamics defaults of a channel (and of all but the second block of a bus).
DynamicsBlock ChannelDynamics() {
    DynamicsBlock d{};
    d.attack = 50.0f;
    d.release = 150.0f;
    d.threshold = -10.0f;
    d.ratio = 1.0f;
    d.gateThreshold = -100.0f;
    d.distortionAmount = 0;
    d.distortionLevel = -20;
    d.mode = 1;
    return d;
}
// The second block of a bus: the limiter.
DynamicsBlock LimiterDynamics() {
    DynamicsBlock d{};
    d.attack = 2.0f;
    d.release = 6.0f;
    d.threshold = -0.2f;
    d.ratio = 1.0f;
    d.gateThreshold = -100.0f;
    d.distortionAmount = 0;
    d.distortionLevel = -20;
    d.mode = 3;
    return d;
}

// The bands are built in a local array of four, so count must not exceed 4.
void DefaultBandWords(EqBandWords* words, int32_t count) {
    EqBand bands[4];
    InitEqBands(bands, count);
    for (int32_t i = 0; i < count; ++i) words[i] = EqBandToWords(bands[i]);
}

// Ready-made records that are copied onto new channels and buses. The two flags tell the accessors
// whether a record still has to be filled.
struct Templates {
    MixChannel channel{};
    BusRecord defaultBus{};
    BusRecord fallbackMaster{};
    bool channelMade = false;
    bool busesMade = false;
};
// Built at the first call, so it does not depend on the order in which static objects of other
// units are set up.
Templates& TheTemplates() {
    static Templates t;
    return t;
}
// Held while the templates are filled. It is not recursive, so the two Init...Template functions
// must not be called by code that already holds it.
std::mutex g_templateLock;

// The equalizer handed out for objects without one.
ObjectEqualizer& SharedDefaultEqualizer() {
    static ObjectEqualizer eq{};
    return eq;
}

// The template project: "Template.VIP" in "Templates" of the program folder, when open.
ProjektInfo* OpenTemplateProject() {
    // Searches the virtual projects already in the list and loads nothing from disk; without an
    // open template the result is null and the callers use the built-in defaults.
    if (!GI) return nullptr;
    std::string folder = plat::os::ProgramFolderWin();
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    folder += "Templates\\";
    for (ProjektInfo* p = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); p; p = NextOf(p)) {
        // Both folders get a closing backslash before they are compared, so a stored folder
        // matches with or without one.
        std::string f = p->pi_Folder;
        if (!f.empty() && f.back() != '\\') f += '\\';
        if (plat::os::EqualsNoCase(f, folder) && plat::os::EqualsNoCase(p->pi_Name, "Template.VIP")) return p;
    }
    return nullptr;
}

// Compares addresses, so a copy of a channel, a bus channel or a further channel of a track gives
// null even with equal contents.
SampleInfo* TrackOfChannel(ProjektInfo* pi, const MixChannel* mc) {
    if (!pi || !mc) return nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        if (&t->si_MixChannel == mc) return t;
    return nullptr;
}

// Replaces the effect array of `holder` by duplicates of `from`'s (empty slots
// stay empty): sharing references with 0x1000, real copies otherwise.
void RebuildEffectArray(void*& holder, void* from, uint32_t flags) {
    // The target's effects are released before the source is read, so holder and from must not be
    // the same array.
    auto* target = static_cast<EffectSlotArray*>(holder);
    auto* source = static_cast<EffectSlotArray*>(from);
    if (target) FreeSlotArray(target);
    // A source without slots leaves no array at all: the container goes too and the holder becomes
    // null, so callers need not tell an empty array from a missing one.
    if (!source || source->es_Count <= 0 || !source->es_Slots) {
        delete target;
        holder = nullptr;
        return;
    }
    // Mode 0 goes with flag 0x1000 and shares the effects; mode 4 makes real copies.
    CAudioEffect** copies = DuplicateEffectArray(source->es_Slots, source->es_Count, (flags & 0x1000) ? 0 : 4);
    if (!target) target = new EffectSlotArray{nullptr, 0};
    target->es_Slots = copies;
    // If the duplicates could not be made, the count is 0, so nobody walks a null slot array.
    target->es_Count = copies ? source->es_Count : 0;
    holder = target;
}

// The refresh mark of the mixer's effect displays (the engine prepares the
// channels again from their blocks at the next start of playback).
void MarkMixRefresh(ProjektInfo* pi) {
    if (GetChannelEffectHooks().SetDisplayRefresh) GetChannelEffectHooks().SetDisplayRefresh(pi);
}

}  // namespace

// ---------------------------------------------------------------------------
// Equalizer bands

EqBandWords EqBandToWords(const EqBand& b) {
    // Gain, frequency and Q are stored as float bit patterns, the type as a plain integer;
    // EqBandFromWords relies on this order.
    return EqBandWords{{Bits(b.gain), Bits(b.frequency), Bits(b.Q), static_cast<uint32_t>(b.type)}};
}

// Undoes EqBandToWords word by word: the first three are read back as bits, the fourth is
// converted as a number.
EqBand EqBandFromWords(const EqBandWords& w) {
    return EqBand{Float(w.eb_Words[0]), Float(w.eb_Words[1]), Float(w.eb_Words[2]),
                  static_cast<int32_t>(w.eb_Words[3])};
}

// ---------------------------------------------------------------------------
// Object equalizers

void InitDefaultObjectEqualizer(ObjectEqualizer* eq) {
    // The clearing also resets flags and outGain, so an equalizer that was in use becomes fully
    // default, not just its bands.
    if (!eq) return;
    std::memset(static_cast<void*>(eq), 0, sizeof *eq);
    EqBand bands[4];
    InitEqBands(bands, 4);
    for (int i = 0; i < 4; ++i) {
        eq->bands[i] = bands[i];
    }
}

// Without an equalizer of its own the object gets one shared record, set back to the defaults at
// each such call. It suits reading: a change written to it is not kept for the object and is lost
// at the next call. Use GetOrCreateObjectEqualizer to edit.
ObjectEqualizer* GetObjectEqualizerOrDefault(PlayListEntry* o) {
    if (o && o->ple_Equalizer) return static_cast<ObjectEqualizer*>(o->ple_Equalizer);
    ObjectEqualizer& eq = SharedDefaultEqualizer();
    InitDefaultObjectEqualizer(&eq);
    return &eq;
}

// The new block belongs to the object and is attached only once it is filled. Null means no object
// or no memory, and the object is then unchanged.
ObjectEqualizer* GetOrCreateObjectEqualizer(PlayListEntry* o) {
    if (!o) return nullptr;
    if (o->ple_Equalizer) return static_cast<ObjectEqualizer*>(o->ple_Equalizer);
    // Size and kind must match the MyGlobalFree call in DropNeutralObjectEqualizer.
    void* block = MyGlobalAlloc(kObjectEqualizerBytes, 1);
    if (!block) return nullptr;
    std::memset(block, 0, kObjectEqualizerBytes);
    auto* eq = static_cast<ObjectEqualizer*>(block);
    InitDefaultObjectEqualizer(eq);
    o->ple_Equalizer = eq;
    return eq;
}

// Afterwards ple_Equalizer may be null, so a pointer fetched earlier must not be used any more.
// GetObjectEqualizerOrDefault then returns default settings in its place.
void DropNeutralObjectEqualizer(PlayListEntry* o) {
    // Flag 0x400 of the object keeps the equalizer even when its settings are neutral.
    if (!o || !o->ple_Equalizer || (o->ple_Flags2 & 0x400)) return;
    const auto* eq = static_cast<const ObjectEqualizer*>(o->ple_Equalizer);
    if (eq->flags & 1) return;
    // A small tolerance, so an output gain left at 0.00005 by rounding still counts as zero, while
    // 0.0001 and above keeps the block.
    if (std::fabs(eq->outGain) >= 0.0001f) return;
    // The defaults are built afresh for the comparison rather than taken from the shared record,
    // which other callers may hold.
    ObjectEqualizer def{};
    InitDefaultObjectEqualizer(&def);
    for (int i = 0; i < 4; ++i) {
        const EqBand& a = eq->bands[i];
        const EqBand& b = def.bands[i];
        if (a.gain != b.gain || a.frequency != b.frequency || a.type != b.type)
            return;
    }
    MyGlobalFree(o->ple_Equalizer, kObjectEqualizerBytes, 1);
    o->ple_Equalizer = nullptr;
}

// Having an equalizer counts as a difference from having none, even if its settings are the
// defaults. Two present ones are compared by their bytes, so 0.0 and -0.0 differ; the flags are
// not compared.
int32_t ObjectEqualizersDiffer(const PlayListEntry* a, const PlayListEntry* b) {
    const void* x = a ? a->ple_Equalizer : nullptr;
    const void* y = b ? b->ple_Equalizer : nullptr;
    if (!x && !y) return 0;
    if (!x || !y) return 1;
    const auto* p = static_cast<const ObjectEqualizer*>(x);
    const auto* q = static_cast<const ObjectEqualizer*>(y);
    if (std::memcmp(p->bands, q->bands, sizeof p->bands) != 0) return 1;
    return std::memcmp(&p->outGain, &q->outGain, sizeof p->outGain) != 0 ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Channel and bus defaults

void InitMixChannelDefaults(MixChannel* mc) {
    // The record is overwritten without releasing anything, so a channel that still owns an effect
    // chain, sends or a shaping table must have them saved or released first.
    if (!mc) return;
    *mc = MixChannel{};
    mc->mc_Flags = kChannelTemplateFlags;
    mc->mc_Pan = 0;
    std::memcpy(mc->mc_EffectOrder, kDefaultEffectOrder, sizeof kDefaultEffectOrder);
    DefaultBandWords(mc->mc_Eq, 4);
    mc->mc_Compressor = ChannelDynamics();
    // The echo a new channel starts with: a 250 ms feedback echo of level 9830 (0.3),
    // no delayed signal yet, the direct signal at unity and no option bits (neither
    // ping-pong nor dry linked to wet), as the mixer's echo reset leaves it.
    mc->mc_Delay = DelayRecord{};
    mc->mc_Delay.dr_Delay = 250.0f;
    mc->mc_Delay.dr_Word2 = 9830;
    mc->mc_Delay.dr_Mode = 1;
    mc->mc_Delay.dr_Level1 = 0;
    mc->mc_Delay.dr_Level2 = 32767;
    mc->mc_Delay.dr_Option = 0;
    InitSurroundPanDefaults(&mc->mc_SurroundPan);
    mc->mc_Settings[0] = 1500.0f;
    mc->mc_Settings[2] = 20.0f;
    mc->mc_Settings[3] = 0.75f;
    mc->mc_Volume = 32767;
    mc->mc_Gain = 32767;
}

// Fills the record in place and releases nothing; whatever bus_Channel owned must be taken care of
// before the call.
void InitOutputBus(BusRecord* bus) {
    if (!bus) return;
    // The list links are saved around the overwrite, because losing them would cut the bus out of
    // the list it is linked in.
    const EngineNode node = bus->node;
    *bus = BusRecord{};
    bus->node = node;
    bus->bus_Output = GetEngineSettings().PlayDevice;
    for (float& g : bus->bus_GainTable) g = 1.0f;
    MixChannel& mc = bus->bus_Channel;
    mc.mc_Flags = kChannelTemplateFlags;
    mc.mc_Volume = 32767;
    mc.mc_Gain = 32767;
    DefaultBandWords(mc.mc_Eq, 4);
    mc.mc_Compressor = ChannelDynamics();
    bus->bus_Limiter = LimiterDynamics();
    for (DynamicsBlock& d : bus->bus_Multiband) d = ChannelDynamics();
    // The word arrays mix integers and floats, so float values go in as bit patterns: 15.0f is
    // stored as 0x41700000, not as 15.
    const int32_t f15 = static_cast<int32_t>(Bits(15.0f)), f1 = static_cast<int32_t>(Bits(1.0f)),
                  f100 = static_cast<int32_t>(Bits(100.0f));
    const int32_t multiband[16] = {1, 700, 3000, 10000, f15, 2, 2, 0, 0, 2, 1, 0, 1, 1, 0, 0};
    const int32_t dehiss[10] = {20, 2048, 0, 0, 0, 0, 1, f1, 0, 0};
    const int32_t stereo[21] = {1, 500, 11000, f15, 0, 0, 2, 0, 1, 1, f100, f100, f100, f100, 100, f100, f100, f100,
                                0, 0, 0};
    std::memcpy(bus->bus_MultibandWords, multiband, sizeof multiband);
    std::memcpy(bus->bus_DehissWords, dehiss, sizeof dehiss);
    std::memcpy(bus->bus_StereoWords, stereo, sizeof stereo);
}

// Refills the template even if it was made before, so references handed out by MixChannelTemplate
// see the new contents.
void InitMixChannelTemplate() {
    std::lock_guard<std::mutex> lock(g_templateLock);
    Templates& t = TheTemplates();
    InitMixChannelDefaults(&t.channel);
    // The template is copied by plain assignment, so a table pointer in it would be shared by
    // every copy without being counted.
    t.channel.mc_Compressor.shapingTable = nullptr;
    t.channelMade = true;
}

void InitOutputBusTemplates() {
    std::lock_guard<std::mutex> lock(g_templateLock);
    Templates& t = TheTemplates();
    InitOutputBus(&t.defaultBus);
    InitOutputBus(&t.fallbackMaster);
    // The templates are in no list, and their links are cleared so that a copy does not bring
    // foreign ones along.
    t.defaultBus.node = t.fallbackMaster.node = EngineNode{};
    t.busesMade = true;
}

// Filled at the first request. Callers get a reference to the one shared record and copy it before
// changing anything.
const MixChannel& MixChannelTemplate() {
    if (!TheTemplates().channelMade) InitMixChannelTemplate();
    return TheTemplates().channel;
}
const BusRecord& DefaultOutputBusTemplate() {
    if (!TheTemplates().busesMade) InitOutputBusTemplates();
    return TheTemplates().defaultBus;
}
const BusRecord& FallbackMasterTemplate() {
    if (!TheTemplates().busesMade) InitOutputBusTemplates();
    return TheTemplates().fallbackMaster;
}

// ---------------------------------------------------------------------------
// Buses

BusRecord* GetProjectBusAt(ProjektInfo* pi, int32_t index) {
    if (!pi) return nullptr;
    // Tested before the range check, so the master is found under 0 and 0xFFFF whatever
    // pi_BusCount says.
    if (index == 0 || index == 0xFFFF) return ProjektMasterBus(pi);
    if (index < 0 || index >= pi->pi_BusCount) return nullptr;
    BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses);
    // Position 2 takes two steps from the head. If the list is shorter than the count, the walk
    // ends early and the result is null.
    for (int32_t i = 0; b && i < index; ++i) b = NextOf(b);
    return b;
}

// Looks for bus_Number, not for the position in the list as GetProjectBusAt does, so the two
// results differ once numbers and order do.
BusRecord* FindProjectBusById(ProjektInfo* pi, int32_t id) {
    if (!pi || id < 0) return nullptr;
    for (BusRecord* b = HeadOf<BusRecord>(&pi->pi_Buses); b; b = NextOf(b))
        if (b->bus_Number == id) return b;
    return nullptr;
}

// ---------------------------------------------------------------------------
// Applying and copying settings

void InitNewTrackChannel(SampleInfo* t) {
    // Chain and sends are taken out first, since the template's assignment overwrites both
    // pointers; the sends would otherwise be lost without being freed.
    if (!t) return;
    MixChannel& mc = t->si_MixChannel;
    void* chain = mc.mc_EffectChain;
    SendList* sends = mc.mc_Sends;
    mc = MixChannelTemplate();
    // The track keeps its own effect chain; it has no AUX sends.
    mc.mc_EffectChain = chain;
    FreeSendList(&sends);
    mc.mc_Sends = nullptr;
    // Replaces the template's 0x400000, so the flags of a new track are 64 and nothing else.
    mc.mc_Flags = 64;
    mc.mc_Settings[0] = 1500.0f;
    mc.mc_Settings[2] = 20.0f;
    mc.mc_Settings[3] = 0.75f;
}

void ApplyTemplateMixSettings(ProjektInfo* pi, int32_t useTemplate) {
    if (!pi || !IsVirtualProject(pi)) return;
    ProjektInfo* templ = nullptr;
    // One-wave views and sub-projects get the plain defaults even when the template is asked for.
    if (useTemplate && !(pi->pi_Flags & (PF_ONEWAVEVIEW | PF_SUBPROJECT))) templ = OpenTemplateProject();
    // The template project itself is not its own model; its tracks get the plain defaults.
    if (templ == pi) templ = nullptr;
    SampleInfo* model = templ ? HeadOf<SampleInfo>(&templ->pi_TrackList) : nullptr;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Tracks with further channels get plain defaults even if a template is open. The others
        // copy with 0x2E0000, which holds 0x80000 (sends) and 0x40000 (prepare processing) but
        // neither 0x1000 nor 0x400000: effects become real copies and the routing stays.
        if (!model || t->si_ChannelCount > 0) {
            InitNewTrackChannel(t);
        } else {
            // The template's first track lends its settings across projects.
            CopyChannelSettings(pi, t, model, 0x2E0000);
        }
        // The two-channel surround filter of the channel is designed for this project's rate.
        InitDefaultEqBands(pi, &t->si_MixChannel.mc_SurroundPan);
    }
    // What the master owns or is found by is saved first, because the whole record is then
    // replaced by the template; without this its chain and sends would be lost and its list links
    // cut.
    if (BusRecord* master = ProjektMasterBus(pi)) {
        void* chain = master->bus_Channel.mc_EffectChain;
        SendList* sends = master->bus_Channel.mc_Sends;
        const EngineNode node = master->node;
        const int32_t number = master->bus_Number, output = master->bus_Output;
        *master = DefaultOutputBusTemplate();
        // The master keeps its number (0, by which the play path finds it) and its output.
        master->node = node;
        master->bus_Number = number;
        master->bus_Output = output;
        master->bus_Channel.mc_EffectChain = chain;
        master->bus_Channel.mc_Sends = sends;
        SampleInfo* first = HeadOf<SampleInfo>(&pi->pi_TrackList);
        // Added to the template's flags, giving 0x400081 when the first track has two channels.
        if (first && first->si_Channels == 2) master->bus_Channel.mc_Flags |= kMasterStereoFlags;
    }
    MarkMixRefresh(pi);
}

void CopyTrackSettings(ProjektInfo* pi, int32_t target, int32_t source, uint32_t flags) {
    SampleInfo* t = TrackAt(pi, target);
    SampleInfo* s = TrackAt(pi, source);
    if (!t || !s || t == s) return;
    CopyChannelSettings(pi, t, s, flags);
}

// Takes over the settings by assigning the whole block, then sorts out ownership: the copied
// pointers belong to the source, so they are cleared and replaced by duplicates or by what the
// target had. Copying a track onto itself returns early, since the effects would be freed before
// they are read.
void CopyChannelSettings(ProjektInfo* pi, SampleInfo* t, SampleInfo* s, uint32_t flags) {
    if (!t || !s || t == s) return;
    MixChannel& dst = t->si_MixChannel;
    const MixChannel& src = s->si_MixChannel;
    void* chain = dst.mc_EffectChain;
    // Compared as a whole value, not as a bit: exactly 0x800000 copies just effects, volume, pan
    // and gain. Together with other bits the full block is copied as well.
    if (flags != 0x800000) {
        // The target's sends are held here because the assignment overwrites the pointer; below
        // they are either freed or put back, so they do not leak.
        SendList* sends = dst.mc_Sends;
        dst = src;
        // A copied block owns nothing of its source: its own sends stay until a
        // copy of the source's replaces them.
        dst.mc_EffectChain = nullptr;
        dst.mc_Sends = nullptr;
        // Clears sends and chain of dst itself, so both must be set after this call, not before.
        ResetChannelProcessing(pi, &dst, (flags & 0x40000) ? 1 : 0);
        dst.mc_PlayState = TrackPlayState{};
        if (flags & 0x80000) {
            FreeSendList(&sends);
            dst.mc_Sends = CopySendList(src.mc_Sends);
        } else {
            dst.mc_Sends = sends;
        }
    }
    // The target's own array goes back in, so that RebuildEffectArray can release its old effects
    // and reuse the container.
    dst.mc_EffectChain = chain;
    RebuildEffectArray(dst.mc_EffectChain, src.mc_EffectChain, flags);
    if (flags & 0x800000) {
        dst.mc_Volume = src.mc_Volume;
        dst.mc_Pan = src.mc_Pan;
        dst.mc_Gain = src.mc_Gain;
    }
    if (flags & 0x400000) {
        t->si_InputDevice = s->si_InputDevice;
        t->si_InputMode = s->si_InputMode;
        t->si_InputWord = s->si_InputWord;
        t->si_OutputDevice = s->si_OutputDevice;
        t->si_OutputWord = s->si_OutputWord;
        std::memcpy(t->si_MidiSettings, s->si_MidiSettings, sizeof t->si_MidiSettings);
        // The track's assignment to a submix bus goes with the routing.
        t->si_OutputTarget = s->si_OutputTarget;
        // Takes the source's ROUTE_TO_BUS bit and keeps the target's other bits, except the cached
        // surround mark, which belonged to the old route.
        t->si_BusFlags = (t->si_BusFlags & ~(ROUTE_TO_BUS | ROUTE_SURROUND_CACHED)) | (s->si_BusFlags & ROUTE_TO_BUS);
        // 0x1000 takes all track flags, 0x2000 all but the bits in 0xD70: target 0x130 and source
        // 0x04F give 0x130 | 0x00F = 0x13F. Without either the target keeps its own flags, losing
        // 0x100 unless 0x1000000 is set. 0x1000 also makes the effects shared references.
        if (flags & 0x1000)
            t->si_TrackFlags = s->si_TrackFlags;
        else if (flags & 0x2000)
            t->si_TrackFlags = (t->si_TrackFlags & 0xD70u) | (s->si_TrackFlags & ~0xD70u);
        else if (!(flags & 0x1000000))
            t->si_TrackFlags &= ~0x100u;
    }
}

// Copies selected fields instead of the whole bus, so the target's node, output and sends stay as
// they were.
void CopyMasterBusSettings(ProjektInfo* target, ProjektInfo* source, uint32_t flags) {
    if (!target || !source || target == source) return;
    BusRecord* to = ProjektMasterBus(target);
    BusRecord* from = source->pi_MasterBus;
    if (!to || !from) return;
    MixChannel& dst = to->bus_Channel;
    const MixChannel& src = from->bus_Channel;
    dst.mc_Flags = src.mc_Flags;
    std::memcpy(dst.mc_Eq, src.mc_Eq, sizeof dst.mc_Eq);
    std::memcpy(dst.mc_ParamEq, src.mc_ParamEq, sizeof dst.mc_ParamEq);
    dst.mc_Pan = src.mc_Pan;
    // With flag 2 the target keeps its own bus number.
    if (!(flags & 2)) to->bus_Number = from->bus_Number;
    dst.mc_Volume = src.mc_Volume;
    dst.mc_Gain = src.mc_Gain;
    // The master effect chain is built again for the target, then its array
    // takes duplicates of the source's.
    FreeProjectMasterEffects(target);
    EnsureMasterChainBuilt(from->bus_Channel.mc_EffectChain);
    // Tested after the source's chain had its chance to be built. If there is still none, the
    // target gets a fresh chain, since its old effects are already freed.
    if (from->bus_Channel.mc_EffectChain) {
        RebuildEffectArray(dst.mc_EffectChain, from->bus_Channel.mc_EffectChain, flags);
    } else {
        CreateMasterEffectChain(target);
    }
    MarkMixRefresh(target);
}

// ---------------------------------------------------------------------------
// Processing state

void ResetChannelProcessing(ProjektInfo* pi, MixChannel* mc, int32_t prepare) {
    // Drops pointers without freeing what they point to. This suits a block just copied from
    // another channel, whose pointers belong to the source; a channel that owns its resources goes
    // through ReleaseChannelEffects first.
    if (!mc) return;
    ChannelEffectHooks& h = GetChannelEffectHooks();
    SampleInfo* t = TrackOfChannel(pi, mc);
    // Null for a channel that is not a track's main channel in pi; the block itself is still reset
    // then.
    ChannelEffectState* st = t && h.GetChannelState ? h.GetChannelState(pi, t, 0) : nullptr;
    if (st) {
        st->Echo = nullptr;
        st->Reverb = nullptr;
        st->DxChains[0] = st->DxChains[1] = nullptr;
        st->VstList = nullptr;
        st->EchoLevel = mc->mc_Delay.dr_Word2;
        if (prepare && h.PrepareEcho) h.PrepareEcho(st);
    }
    // Cleared before preparing, so PrepareDynamicsBlock starts without the table copied from
    // elsewhere.
    mc->mc_Compressor.shapingTable = nullptr;
    if (prepare) PrepareDynamicsBlock(&mc->mc_Compressor);
    if (prepare) InitDefaultEqBands(pi, &mc->mc_SurroundPan);
    mc->mc_Sends = nullptr;
    mc->mc_EffectChain = nullptr;
    mc->mc_PlayState = TrackPlayState{};
}

// With release set, the effects of the tracks' main channels are freed first; without it, state
// and table pointers are dropped and the effect chains and sends stay.
void ResetProjectProcessing(ProjektInfo* pi, int32_t release) {
    if (!pi) return;
    ChannelEffectHooks& h = GetChannelEffectHooks();
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) {
        // Must come before the shaping table is cleared below, because releasing the table needs
        // its pointer. Flags 0 leave further channels of the track alone.
        if (release) ReleaseChannelEffects(t, 0, -1);
        MixChannel& mc = t->si_MixChannel;
        mc.mc_PlayState = TrackPlayState{};
        if (ChannelEffectState* st = h.GetChannelState ? h.GetChannelState(pi, t, 0) : nullptr) {
            st->Echo = nullptr;
            st->Reverb = nullptr;
            // The level is loaded again from the channel's settings before the hook runs, so the
            // echo is prepared with the stored value.
            st->EchoLevel = mc.mc_Delay.dr_Word2;
            if (h.PrepareEcho) h.PrepareEcho(st);
        }
        mc.mc_Compressor.shapingTable = nullptr;
        PrepareDynamicsBlock(&mc.mc_Compressor);
    }
    if (BusRecord* bus = pi->pi_MasterBus) {
        if (MasterEffectState* ms = h.GetMasterState ? h.GetMasterState(pi) : nullptr)
            ms->DxChains[0] = ms->DxChains[1] = nullptr;
        // The dynamics blocks of the master: its channel, the limiter and the four multiband
        // blocks. A new block has to be added here to be prepared again.
        DynamicsBlock* blocks[6] = {&bus->bus_Channel.mc_Compressor, &bus->bus_Limiter,   &bus->bus_Multiband[0],
                                    &bus->bus_Multiband[1],          &bus->bus_Multiband[2], &bus->bus_Multiband[3]};
        for (DynamicsBlock* d : blocks) {
            d->shapingTable = nullptr;
            PrepareDynamicsBlock(d);
        }
    }
    MarkMixRefresh(pi);
}

// Gives back one use of the table. The pointer is cleared afterwards, so a second call on the same
// block does nothing and the use is not given back twice.
void ReleaseTrackDynamics(DynamicsBlock* block) {
    if (!block || !block->shapingTable) return;
    ReleaseDistortionTable(block->shapingTable);
    block->shapingTable = nullptr;
}

// For a block whose table pointer was copied: the copy counts as a further use, to be given back
// by its own ReleaseTrackDynamics.
void CountDynamicsUse(DynamicsBlock* block) {
    if (block) RetainDistortionTable(block->shapingTable);
}

void ReleaseChannelEffects(SampleInfo* track, uint32_t flags, int32_t channel) {
    if (!track) return;
    ChannelEffectHooks& h = GetChannelEffectHooks();
    ProjektInfo* pi = GI ? GI->gi_CurrentProject : nullptr;
    // Shared by the main and the further channels. The processing state loses its pointers before
    // the effects are freed, so it does not keep pointing at freed ones.
    auto release = [&](MixChannel* mc, int32_t n) {
        if (ChannelEffectState* st = h.GetChannelState && pi ? h.GetChannelState(pi, track, n) : nullptr) {
            st->Echo = nullptr;
            st->Reverb = nullptr;
            st->DxChains[0] = st->DxChains[1] = nullptr;
            st->VstList = nullptr;
        }
        ReleaseTrackDynamics(&mc->mc_Compressor);
        FreeSendList(&mc->mc_Sends);
        if (auto* slots = static_cast<EffectSlotArray*>(mc->mc_EffectChain)) {
            // The slots are released before the container that holds them; the chain pointer is
            // then cleared, so a repeated release finds nothing.
            if (slots->es_Count > 0) FreeSlotArray(slots);
            delete slots;
            mc->mc_EffectChain = nullptr;
        }
    };
    // Channel -1 means all channels and 0 the track's main one; a higher number skips this step
    // and matters just for the list below.
    if (channel == -1 || channel == 0) release(&track->si_MixChannel, 0);
    // Without this flag the further channels stay, even with channel -1.
    if (!(flags & 0x10000000)) return;
    // Further channels: released, unlinked from the track and freed.
    for (TrackChannel* c = HeadOf<TrackChannel>(&track->si_ChannelList); c;) {
        // Fetched first, because c may be freed below.
        TrackChannel* next = NextOf(c);
        if (channel == -1 || channel == c->tch_Index) {
            // A channel is released and freed only after it was unlinked, so the list does not
            // lead to a freed record. RemoveNode also gets the track's channel count.
            if (RemoveNode(&c->node, &track->si_ChannelCount)) {
                release(&c->tch_Channel, c->tch_Index);
                FreeRecord(c, 8);
            }
        }
        c = next;
    }
}

// The flags contain 0x10000000, so with -1 the further channels of each track are unlinked and
// freed too, not just the main one.
void ReleaseProjectMixState(ProjektInfo* pi) {
    if (!pi || !IsVirtualProject(pi)) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        ReleaseChannelEffects(t, 0x10040000, -1);
    if (BusRecord* bus = pi->pi_MasterBus) {
        ReleaseTrackDynamics(&bus->bus_Channel.mc_Compressor);
        ReleaseTrackDynamics(&bus->bus_Limiter);
    }
}

// The mixer hook runs before the switch, so during it gi_CurrentProject is still the previous
// project; the hook gets the new one as its argument.
void ActivateProject(ProjektInfo* pi) {
    if (!pi) return;
    if (GetViewHooks().bindMixer) GetViewHooks().bindMixer(pi);
    if (GI) GI->gi_CurrentProject = pi;
}
