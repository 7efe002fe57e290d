// Synthesizer libraries as projects (see SynthProjects.h).
#include "plugins/SynthProjects.h"

#include <map>
#include <vector>

#include "audio/render/ObjectRender.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/memory/Pools.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/samples/Samples.h"
#include "platform/os/files/Path.h"
#include "plugins/SynthHost.h"
#include "storage/AudioFileHooks.h"
#include "storage/FileIdentify.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/LoadSave.h"

namespace {
// Presents synthesizer libraries to the program as audio projects. Opening one loads the library,
// creates a project of a computed length and stores library and instance in a map keyed by that
// project. Objects made from the project may carry an instance of their own, which rendering
// prefers to the project's. The map entry is also the test for what an object's instrument field
// holds, so objects must give up their instances before the project is released.
// InstallSynthesizerHosting connects all this to the program's open, render, copy, load and
// release hooks.
struct SynthProjectState {
    SynthLibrary* library = nullptr;
    SynthInstance* instance = nullptr;
};
std::map<const ProjektInfo*, SynthProjectState>& SynthProjects() {
    static std::map<const ProjektInfo*, SynthProjectState> m;
    return m;
}

// The mixer project: the current virtual project, else the first open one.
ProjektInfo* MixerProject() {
    // Null is a normal result here; callers then use 120 BPM, 44100 Hz and a 4/4 meter.
    if (!GI) return nullptr;
    if (GI->gi_CurrentProject && GI->gi_CurrentProject->pi_Kind == 2) return GI->gi_CurrentProject;
    return HeadOf<ProjektInfo>(&GI->gi_VirtualProjects);
}
}  // namespace

int ProbeSynthesizerFile(const char* path) {
    if (!path) return 0;
    ProjektInfo* mixer = MixerProject();
    // A mixer tempo or rate of 0 is passed on unchanged, as IdentifySynthesizerFile puts its own
    // defaults in place.
    SynthFileInfo info;
    if (!IdentifySynthesizerFile(path, mixer ? mixer->pi_Tempo : 120.0, mixer ? mixer->pi_SampleRate : 44100, &info))
        return 0;
    SetDetectedFormat(info.type, info.length, info.rate, info.channels);
    return 1;
}

ProjektInfo* CreateSynthesizerProject(const char* path) {
    if (!path) return nullptr;
    // A library named by a project, session or edit list is loaded only when the user says so.
    if (!MayLoadSynthesizerLibrary(path)) return nullptr;
    SynthLibrary* lib = LoadSynthesizerLibrary(path);
    if (!lib) {
        ShowMessage("The synthesizer library " + plat::os::ToLocalPath(path) + " is not opened: " +
                        LastSynthesizerLoadError() + ".",
                    0);
        return nullptr;
    }
    ProjektInfo* mixer = MixerProject();
    const double tempo = mixer && mixer->pi_Tempo > 0 ? mixer->pi_Tempo : 120.0;
    const int32_t rate = mixer && mixer->pi_SampleRate > 0 ? mixer->pi_SampleRate : 44100;
    const std::string p = path;
    const size_t slash = p.find_last_of("\\/");
    // The folder keeps its final separator: "C:\syn\a.so" splits into "C:\syn\" and "a.so". Both
    // strings must live until the project is opened, since the request holds bare pointers into
    // them.
    const std::string folder = slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
    ProjektRequest req{};
    SampleRequest& sr = req.pr_Sample;
    sr.sr_Length = SynthesizerProjectLength(p, tempo, mixer ? mixer->pi_MeterNumerator : 4,
                                            mixer ? mixer->pi_MeterDenominator : 4, rate);
    sr.sr_Bits = 16;
    sr.sr_Flags = SF_MEMBLOCK | (lib->channels == 2 ? SF_STEREO : 0);
    sr.sr_Tracks = 1;
    sr.sr_Kind = 1;
    sr.sr_Name = name.c_str();
    sr.sr_Folder = folder.c_str();
    req.pr_SampleRate = rate;
    req.pr_Tempo = tempo;
    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) {
        // The library has no owner yet at this point, so it is unloaded here; from the map entry
        // on, ReleaseSynthesizerProject frees it.
        FreeSynthesizerLibrary(lib);
        return nullptr;
    }
    pi->pi_Flags |= 0x30;
    pi->pi_Tempo = tempo;
    SynthProjectState& st = SynthProjects()[pi];
    st.library = lib;
    // The instance may be null if the library refuses it. The project still opens, and it renders
    // nothing unless an object has its own instance.
    st.instance = OpenSynthesizerInstance(lib, nullptr, {});
    if (st.instance) NotifySynthObject(st.instance, p);
    return pi;
}

// Null means that the project was not made from a synthesizer library; the object functions below
// rely on this as their test.
SynthLibrary* SynthesizerLibraryOf(const ProjektInfo* pi) {
    auto it = SynthProjects().find(pi);
    return it == SynthProjects().end() ? nullptr : it->second.library;
}

SynthInstance* SynthesizerInstanceOf(const ProjektInfo* pi) {
    auto it = SynthProjects().find(pi);
    return it == SynthProjects().end() ? nullptr : it->second.instance;
}

// Returns 1 on every path; without an instance, a buffer or frames, the buffer is left untouched.
int32_t RenderSynthSource(ProjektInfo* pi, PlayListEntry* object, SampleInfo* source, void* buffer, int32_t frames,
                          int64_t position, int32_t isFloat) {
    ProjektInfo* synth = source ? FindProjektOfSample(source) : nullptr;
    SynthInstance* s = SynthesizerInstanceOf(synth);
    if (SynthInstance* own = SynthObjectInstrument(object)) s = own;
    if (!s || !buffer || frames <= 0) return 1;
    const int32_t channels = source->si_Channels == 2 ? 2 : 1;
    // The host counts values, not frames: 256 stereo frames are 512 values.
    const int32_t values = frames * channels;
    // The playing project's rate and tempo come first, so the library plays in time with it; the
    // synthesizer project's own values fill in where those are not positive.
    const int32_t rate = pi && pi->pi_SampleRate > 0 ? pi->pi_SampleRate : synth->pi_SampleRate;
    const double tempo = pi && pi->pi_Tempo > 0 ? pi->pi_Tempo : synth->pi_Tempo;
    const bool first = HeadOf<SampleInfo>(&synth->pi_TrackList) == source;
    if (!isFloat) {
        RenderSynthesizerObject(s, static_cast<int16_t*>(buffer), values, static_cast<int32_t>(position), rate, tempo,
                                channels, first);
        return 1;
    }
    // The library writes 16-bit values only, so float output goes through a second buffer: 16384
    // becomes 0.5 and -32768 becomes -1.
    std::vector<int16_t> v(static_cast<size_t>(values));
    RenderSynthesizerObject(s, v.data(), values, static_cast<int32_t>(position), rate, tempo, channels, first);
    float* out = static_cast<float*>(buffer);
    for (int32_t i = 0; i < values; ++i) out[i] = v[static_cast<size_t>(i)] * (1.0f / 32768.0f);
    return 1;
}

int32_t DrawSynthSource(ProjektInfo* source, void* dc, const int32_t rect[4]) {
    SynthInstance* s = SynthesizerInstanceOf(source);
    if (!s || !dc) return 0;
    DrawSynthesizerObject(s, dc, rect, source->pi_SampleRate > 0 ? source->pi_SampleRate : 44100);
    return 1;
}

// The instrument field has no type of its own, so it is taken for an instance only when the
// object's source is a synthesizer project.
SynthInstance* SynthObjectInstrument(const PlayListEntry* object) {
    if (!object || !object->ple_Instrument || !SynthesizerLibraryOf(object->ple_Source)) return nullptr;
    return static_cast<SynthInstance*>(object->ple_Instrument);
}

void CreateSynthObjectInstrument(ProjektInfo* vip, PlayListEntry* object) {
    (void)vip;
    if (!object || !object->ple_Source) return;
    SynthLibrary* lib = SynthesizerLibraryOf(object->ple_Source);
    if (!lib) return;
    // An instance already present is kept and merely told the file name again. The object is
    // handed over so that the callback can set the range to it.
    if (!object->ple_Instrument) object->ple_Instrument = OpenSynthesizerInstance(lib, object, {});
    if (SynthInstance* s = SynthObjectInstrument(object)) NotifySynthObject(s, lib->path);
}

void OpenLoadedSynthObjectInstrument(PlayListEntry* object) { CreateSynthObjectInstrument(nullptr, object); }

int32_t LoadSynthObjectState(PlayListEntry* object, double projectTempo, const uint8_t* bytes, int32_t size) {
    SynthInstance* s = SynthObjectInstrument(object);
    if (!s) return 1;
    // A local copy, because a tempo below 1 is corrected to 120 in place and the project's own
    // value should not change.
    double tempo = projectTempo;
    const int32_t r = LoadSynthesizerState(s, &tempo, size, const_cast<uint8_t*>(bytes));
    return r & 0xFFFF;
}

void ShareSynthObjectInstrument(PlayListEntry* copy, PlayListEntry* source) {
    if (!copy) return;
    // The field is overwritten, not freed: a pointer that came over with a plain copy of the
    // object has no reference counted for it. The count rises only through the share that follows.
    copy->ple_Instrument = nullptr;
    if (SynthInstance* s = SynthObjectInstrument(source)) copy->ple_Instrument = ShareSynthesizerInstance(s);
}

void CopySynthObjectInstrument(PlayListEntry* copy, PlayListEntry* source) {
    if (!copy) return;
    copy->ple_Instrument = nullptr;
    SynthInstance* s = SynthObjectInstrument(source);
    if (!s || !SynthesizerLibraryOf(copy->ple_Source)) return;
    // Unlike sharing, this gives the copy its own record with a count of 1, so later changes to
    // one object's record do not reach the other. It is null if the library refuses the new
    // instance.
    copy->ple_Instrument = CopySynthesizerInstance(s, copy);
}

// Gives back one reference, so an instance shared with another object lives on. The cleared field
// makes a second call harmless.
void ReleaseSynthObjectInstrument(PlayListEntry* object) {
    if (!object) return;
    if (SynthInstance* s = SynthObjectInstrument(object)) FreeSynthesizerInstance(s);
    object->ple_Instrument = nullptr;
}

void ReleaseSynthesizerProject(ProjektInfo* pi) {
    auto it = SynthProjects().find(pi);
    if (it == SynthProjects().end()) return;
    // The instance goes before the library it points at, and the entry goes last, so a later
    // project at the same address does not inherit it.
    FreeSynthesizerInstance(it->second.instance);
    FreeSynthesizerLibrary(it->second.library);
    SynthProjects().erase(it);
}

void InstallSynthesizerHosting() {
    AudioFileHooks& af = GetAudioFileHooks();
    af.probeSynthesizer = ProbeSynthesizerFile;
    af.openSynthesizer = CreateSynthesizerProject;
    GetObjectRenderHooks().RenderSynthSource = RenderSynthSource;
    GetObjectReleaseHooks().releaseInstrument = ReleaseSynthObjectInstrument;
    GetObjectCopyHooks().shareInstrument = ShareSynthObjectInstrument;
    GetObjectCopyHooks().copyInstrument = CopySynthObjectInstrument;
    GetLoadSaveHooks().objectRead = OpenLoadedSynthObjectInstrument;
    // The hooks are plain assignments and may be repeated, but the releaser is added to a list and
    // is therefore registered once.
    static bool releaserAdded = false;
    if (!releaserAdded) {
        AddProjektReleaser(ReleaseSynthesizerProject);
        releaserAdded = true;
    }
}
