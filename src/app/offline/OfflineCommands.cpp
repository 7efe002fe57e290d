// The destructive processing commands of the project window and the entry of the
// offline effects (ApplyOfflineEffect).
#include "app/offline/OfflineCommands.h"
#include "fxdialogs/ChangeSampleRate.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/commands/DocCommandHooks.h"
#include "app/offline/ProcessDialogs.h"
#include "app/offline/RealtimeEffectRoute.h"
#include "app/offline/RoomSimToObject.h"
#include "app/shell/BusyScope.h"
#include "app/offline/TimeStretchPatcher.h"
#include "DSP/stretch/StretchSettings.h"
#include "edit/objects/ProjectLength.h"
#include "app/record/InputMonitoring.h"
#include "app/settings/Settings.h"
#include "app/shell/DocTemplate.h"
#include "audio/play/PlayControl.h"
#include "audio/play/PlayState.h"
#include "engine/projects/ObjectCopy.h"
#include "edit/destructive/ChannelConvert.h"
#include "edit/destructive/ChannelSplit.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/objects/ObjectOps.h"
#include "edit/commands/ObjectCommands.h"
#include "audio/render/ObjectRender.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/projects/Projekt.h"
#include "edit/destructive/DestructiveEdits.h"
#include "edit/destructive/OfflineProcessing.h"
#include "engine/base/AppServices.h"
#include "edit/wave/OneTrackView.h"
#include "edit/wave/RemoveUnused.h"
#include "edit/destructive/SampleFormat.h"
#include "edit/wave/UndoHist.h"
#include "fxdialogs/echo/Dsp7Delay.h"
#include "fxdialogs/reverb/RoomSimDialog.h"
#include "fxdialogs/reverb/RoomSimOffline.h"
#include "fxdialogs/stretch/Dsp4Dialog.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/memory/Pools.h"
#include "engine/base/Messages.h"
#include "engine/base/Progress.h"
#include "engine/projects/Registry.h"
#include "storage/open/OpenProjects.h"
#include "storage/wave/WavWrite.h"
#include "platform/os/files/Path.h"
#include "platform/win/windows/Window.h"
#include "engine/files/Paths.h"
#include "edit/wave/CompleteSave.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/Qor4Doc.h"
#include "view/arrangement/RangeSetting.h"
#include "view/arrangement/SectionZoom.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/DocRules.h"
#include "view/objecteditor/ObjectEditorFieldHooks.h"
#include "view/commands/EditRules.h"
#include "view/editing/ObjectDocCommands.h"

namespace {

// The offline-dialog flag (OfflineEffectActive, which the transport's play and record
// buttons read) while an effect's dialog and the processing it confirmed run; an
// effect applied from inside another leaves it set for the outer one.
struct OfflineDialogScope {
    int32_t before = OfflineEffectActive;
    OfflineDialogScope() { OfflineEffectActive = 1; }
    ~OfflineDialogScope() { OfflineEffectActive = before; }
};

void MarkWhole(ProjektInfo* pi) {
    RangeInfo r = pi->pi_RangeInfo;
    r.ri_Left = 0;
    r.ri_Right = pi->pi_Length;
    SetMarkedRange(pi, &pi->pi_RangeInfo, r, 0);
}

bool TypeNeeds16Bits(int32_t type) {
    switch (type) {
        case 5: case 15: case 16: case 17: case 22: case 31: case 32: case 34: case 35: return true;
        default: return false;
    }
}

// A project made by a command gets its window.
void ShowNew(ProjektInfo* pi) {
    if (pi && !pi->pi_Window) OpenProjectWindowFor(pi);
}

int HalveHook(ProjektInfo* wave) { return HalveSampleData(wave); }
int JoinHook(ProjektInfo* l, ProjektInfo* r, int32_t a, int32_t b, int32_t n, int32_t hidden, int32_t ask,
             int32_t ram) {
    ProjektInfo* out = nullptr;
    return JoinMonoProjects(l, r, a, b, n, hidden, ask, ram, &out);
}
int ApplyHook(ProjektInfo* pi, int32_t type, int32_t flags, int32_t kind) {
    return ApplyOfflineEffect(pi, type, flags, kind, 0, nullptr);
}
}  // namespace

void LoadOfflineSettings() {
    const SettingsRecord& s = GetSettings();
    NormFaktor = std::clamp(s.NormFaktor, 0.0f, 400.0f);
    NormFaktorHotKey = std::clamp(s.NormFaktorHotKey, 0.0f, 400.0f);
    FilterSettings.LowPassCenter = s.LowPassCenter;
    FilterSettings.HighPassCenter = s.HighPassCenter;
    FilterSettings.BandPassCenter = s.BandPassCenter;
    FilterSettings.BandPassWidth = s.BandPassWidth;
    FilterSettings.PassSelect = s.PassSelect;
    RemoveDCThreshold = s.RemoveDCThreshold;
    RemoveDCStereoSeparate = s.RemoveDCStereoSeparate;
}

namespace {
// Effects applied to an object of a virtual project work on a copy of the object's
// source window when "Create Copy" holds for the type (always for time stretch,
// pitch shift and resampling): the other objects of the source keep hearing it
// unprocessed. The copy is a one-track wave file beside the source.
bool ProcessesIntoCopy(ProjektInfo* vip, ProjektInfo* wave, int32_t type) {
    return IsVirtualProject(vip) && !IsWaveView(vip) && IsWaveProject(wave) && wave->pi_Mode == 1 &&
           GetEffectCopyOption(vip, type);
}

// The name of a processed copy of `wave`: "_FX" and, when that file exists, the next
// free three-digit number.
std::string ProcessedCopyName(ProjektInfo* wave, ProjektInfo* vip, int32_t type) {
    std::string path;
    if (!BuildFxFileName(wave, &path, 0, 0, vip, type)) return "";
    if (!plat::os::PathExists(path)) return path;
    std::string stem = path;
    SetFileExtension(&stem, "", 1);
    const int32_t n = NextFreeNumber(stem);
    char num[16];
    std::snprintf(num, sizeof num, "%03d", n);
    path = stem + num + ".WAV";
    return plat::os::PathExists(path) ? std::string() : path;
}

// The window [start, end) of the object's source goes into a new wave file beside
// the source, processed there; the object then plays the copy. The caller makes
// the undo step of the virtual project once all its objects are done.
int ProcessIntoCopy(ProjektInfo* vip, PlayListEntry* o, ProjektInfo* wave, void* instance, int32_t type, int32_t start,
                    int32_t end) {
    const std::string path = ProcessedCopyName(wave, vip, type);
    if (path.empty()) return 0;
    if (const int e = NewFileWriteError(path)) {
        ShowMessage(WriteErrorText(path, e), 0);
        return 0;
    }
    ProjektInfo* copy = CopyWaveWindowToFile(wave, start, end, path);
    if (!copy) return 0;
    EscapePressed();
    if (!ProcessOfflineEffect(copy, copy, instance, type, 0, end - start, 1.0, RUN_IN_PLACE) ||
        !RebindObjectSource(o, copy)) {
        // An aborted or failed run leaves no copy behind.
        const std::string file = GetProjektFileName(copy);
        DeleteProjekt(copy);
        DeleteWaveFiles(file.c_str());
        return 0;
    }
    ShiftObjectSource(o, -start, copy->pi_Length);
    // A copy that came out longer or shorter (a time stretch, a resampling): the
    // object's window and its length in the arrangement scale with it, so that it
    // plays the whole copy; its fades keep their lengths.
    if (end > start && copy->pi_Length != end - start) {
        const double f = static_cast<double>(copy->pi_Length) / (end - start);
        const auto scale = [&](int32_t* v) {
            *v = std::clamp(static_cast<int32_t>(std::lround(*v * f)), 0, copy->pi_Length);
        };
        const int32_t fadeIn = o->ple_FadeInEndSource - o->ple_SourceStart;
        const int32_t fadeOut = o->ple_SourceEnd - o->ple_FadeOutStartSource;
        for (int32_t* v : {&o->ple_SourceStart, &o->ple_SourceEnd, &o->ple_EdgeSourceStart, &o->ple_EdgeSourceEnd})
            scale(v);
        if (ple_Looped(o)) scale(&ple_LoopStart(o)), scale(&ple_LoopEnd(o));
        o->ple_FadeInEndSource = std::clamp(o->ple_SourceStart + fadeIn, o->ple_SourceStart, o->ple_SourceEnd);
        o->ple_FadeOutStartSource = std::clamp(o->ple_SourceEnd - fadeOut, o->ple_SourceStart, o->ple_SourceEnd);
        const bool endsAlike = o->ple_EndZeit2 == o->ple_EndZeit;
        const int64_t span = static_cast<int64_t>(o->ple_EndZeit) - o->ple_StartZeit;
        o->ple_EndZeit = static_cast<int32_t>(
            std::min<int64_t>(o->ple_StartZeit + std::llround(span * f), std::numeric_limits<int32_t>::max()));
        if (endsAlike) o->ple_EndZeit2 = o->ple_EndZeit;
    }
    UpdateObjectGeometry(o, 0x33, 0);
    AddEffectTagRange(copy, o, 0, copy->pi_Length, type);
    if (copy->pi_ChangeCount) SaveWaveProjekt(copy);
    NotifyObjectChanged(vip, o, 1);
    return 1;
}

// The source window of an object as the object stores it (before its stretch
// factor); a looping object's window ends at the loop end and starts no later
// than the loop start.
void ObjectSourceWindow(PlayListEntry* o, int32_t* start, int32_t* end) {
    *start = o->ple_SourceStart, *end = o->ple_SourceEnd;
    if (ple_Looped(o)) {
        *end = ple_LoopEnd(o);
        if (*start >= ple_LoopStart(o)) *start = ple_LoopStart(o);
    }
}

// The objects an effect on a virtual project works on: the object given, or the first
// selected object (as the commands find it) when it has a source. With `all` (the
// objects of a one-track view's window) every selected object with a source, in track
// order, the first selected leading.
std::vector<PlayListEntry*> ObjectsToProcess(ProjektInfo* vip, PlayListEntry* given, bool all) {
    std::vector<PlayListEntry*> out;
    if (given) {
        if (given->ple_Source) out.push_back(given);
        return out;
    }
    if (!all) {
        PlayListEntry* first = FindFirstSelectedObject(vip, nullptr);
        if (first && first->ple_Source) out.push_back(first);
        return out;
    }
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT && (o->ple_Flags & PLE_SELECTED) && o->ple_Source) out.push_back(o);
    // The first selected object (as the commands find it) leads.
    if (PlayListEntry* first = FindFirstSelectedObject(vip, nullptr)) {
        auto it = std::find(out.begin(), out.end(), first);
        if (it != out.end()) std::rotate(out.begin(), it, it + 1);
    }
    return out;
}

// The parts of [start, end) that none of the windows already done covers: an
// in-place effect never runs twice over the same frames of a source that several
// selected objects share.
std::vector<std::pair<int32_t, int32_t>> PartsNotDone(const std::vector<std::pair<int32_t, int32_t>>& done,
                                                      int32_t start, int32_t end) {
    std::vector<std::pair<int32_t, int32_t>> parts{{start, end}};
    for (const auto& [a, b] : done) {
        std::vector<std::pair<int32_t, int32_t>> next;
        for (const auto& [s, e] : parts) {
            if (b <= s || a >= e) {
                next.push_back({s, e});
                continue;
            }
            if (s < a) next.push_back({s, a});
            if (b < e) next.push_back({b, e});
        }
        parts = std::move(next);
    }
    return parts;
}

// The normalize peak of an object's source in the sample units of that source,
// from a peak on the objects' full scale of 65535.
float PeakInSourceUnits(float objectPeak, ProjektInfo* source) {
    SampleInfo* t = source ? HeadOf<SampleInfo>(&source->pi_TrackList) : nullptr;
    if (!t) return 0.0f;
    const double full = t->si_ElementBytes == 4 ? 8388607.0 : static_cast<double>(t->si_MaxValue);
    return static_cast<float>(objectPeak / 65535.0 * full);
}

// A wave project whose files cannot be changed in place is refused with the
// file's name and the reason; nothing is processed.
bool RefusedUnwritable(ProjektInfo* wave) {
    std::string file;
    const int e = WaveFilesWriteError(wave, &file);
    if (!e) return false;
    ShowMessage(WriteErrorText(file, e), 0);
    return true;
}

// An effect type whose processing no part of the program provides is refused
// with a message that names it, instead of an OK that does nothing.
bool HasProcessing(int32_t type) {
    switch (type) {
        case 1: case 8: case 9: case 21: return true;
        default: break;
    }
    const OfflineEffectType* own = FindOfflineEffectType(type);
    if (own && own->process) return true;
    return !own && GetOfflineEffectHooks().process != nullptr && type != 5 && type != 14 && type != 22;
}

void RefuseUnavailableEffect(ProjektInfo* pi, int32_t type) {
    const char* name = LoadResString(GetEffectUndoNameId(pi, type), "Effect");
    ShowMessage(std::string("This effect is not available: \"") + name + "\" (effect type " + std::to_string(type) +
                    ") has no processing in this program.",
                0);
    ActivateProjekt(pi, 2);
}
}  // namespace

namespace {
int32_t FirstTrackChannels(ProjektInfo* p) {
    SampleInfo* t = p ? HeadOf<SampleInfo>(&p->pi_TrackList) : nullptr;
    return t ? t->si_Channels : 0;
}

// With a stereo response from the room simulator's dialog and a mono window: a
// wave project's window (a one-track view's wave window) becomes a new stereo
// project, which is then processed in place of the original; a virtual project's
// object is given a stereo expansion of its source window. False when the
// expansion was refused, cancelled or aborted.
bool ExpandMonoForStereoResponse(ProjektInfo** pi, ProjektInfo** wave, int32_t* start, int32_t* end,
                                 PlayListEntry* object) {
    if (FirstTrackChannels(RoomSimImpulseResponse) != 2 || FirstTrackChannels(*wave) != 1) return true;
    if (object) {
        if (!MakeStereoFromMono(*pi, 0, 0, 0, nullptr, nullptr)) return false;
        *wave = object->ple_Source;
        *start = object->ple_SourceStart, *end = object->ple_SourceEnd;
        if (ple_Looped(object)) {
            *end = ple_LoopEnd(object);
            if (*start >= ple_LoopStart(object)) *start = ple_LoopStart(object);
        }
        return true;
    }
    // A one-track view's stereo copy is named as its processed copies are, and the
    // user is asked for the name.
    const bool view = IsWaveView(*pi);
    const std::string path = view ? ProcessedCopyName(*wave, *pi, 30) : std::string();
    if (view && path.empty()) return false;
    ProjektInfo* stereo = nullptr;
    if (!MakeStereoFromMono(*wave, *start, *end, view ? 1 : 0, &stereo, view ? path.c_str() : nullptr) || !stereo)
        return false;
    if (IsWaveProject(*pi)) *pi = stereo;
    *wave = stereo;
    *start = 0, *end = stereo->pi_Length;
    return true;
}
}  // namespace

int ApplyOfflineEffect(ProjektInfo* pi, int32_t type, int32_t noDialog, int32_t kind, int32_t, PlayListEntry* object) {
    if (!pi) return 0;
    KeepRunning = 1;
    StopPlay(1);
    RestartInputMonitoringOnExit monitoring(pi);
    // The patcher window: its answer, nothing processed here.
    if (type == 23) {
        OfflineDialogScope dialog;
        return OpenPatcher(pi) ? 1 : 0;
    }
    LoadOfflineSettings();
    // The quick normalize's level stands in for the dialog's level only while this run lasts.
    struct NormTargetRestore {
        float before = NormFaktor;
        bool replaced = false;
        ~NormTargetRestore() {
            if (replaced) NormFaktor = before;
        }
    } normTarget;
    void* instance = nullptr;  // type 200: the real-time effect instance the window goes through

    // The window and the wave project it lies in; in a virtual project also the
    // objects whose source windows are processed (the first one's window is the
    // one the dialog is shown for).
    ProjektInfo* wave = pi;
    int32_t start = 0, end = pi->pi_Length;
    std::vector<PlayListEntry*> objects;
    bool viewObjects = false;  // a one-track view's objects, processed in their wave
    if (IsWaveView(pi)) {
        int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (a == b) {
            a = 0, b = pi->pi_Length;
            if (type == 1) MarkWhole(pi);
        }
        if (type == 1) {
            // Normalize works on the objects of the window: split at its edges and selected.
            SplitObjectsAtRange(pi, a, b, 0, 0);
            objects = ObjectsToProcess(pi, nullptr, true);
            if (objects.empty()) return 0;
            viewObjects = true;
            wave = objects.front()->ple_Source;
            ObjectSourceWindow(objects.front(), &start, &end);
        } else if (type == 200) {
            // A real-time effect works on the view's objects over the window: all of
            // them are selected, and the first leads (its editor plays it). The window
            // is processed in its wave, through the first object's placement.
            SelectObjectsInWindow(pi, a, b, 0, std::numeric_limits<int32_t>::max(), 1);
            PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
            if (!o || !o->ple_Source) return 0;
            object = o;
            wave = o->ple_Source;
            const int64_t shift = static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit;
            const double f = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
            const auto place = [&](int64_t x) {
                return static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>((x + shift) * f), 0, wave->pi_Length));
            };
            start = place(a), end = place(b);
            if (end <= start) return 0;
        } else {
            std::string name;
            PlayListEntry* o = nullptr;
            if (!PrepareRangeObject(pi, 16, &name, &start, &end, &o, a, b) || !o || !o->ple_Source) return 0;
            wave = o->ple_Source;
        }
    } else if (IsVirtualProject(pi)) {
        objects = ObjectsToProcess(pi, object, false);
        if (objects.empty()) return 0;
        for (PlayListEntry* o : objects)
            if (o->ple_Source->pi_Flags2 & 0x8000) {
                ShowMessageRes(2441, 0);
                return 0;
            }
        wave = objects.front()->ple_Source;
        ObjectSourceWindow(objects.front(), &start, &end);
        RangeInfo r = wave->pi_RangeInfo;
        r.ri_Left = start, r.ri_Right = end;
        SetMarkedRange(wave, &wave->pi_RangeInfo, r, 0);
    } else {
        if (pi->pi_Flags2 & 0x8000) {
            ShowMessageRes(2441, 0);
            return 0;
        }
        start = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        end = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        if (start == end) {
            start = 0, end = pi->pi_Length;
            if (type != 200) MarkWhole(pi);
        }
        if (IsMidiProject(pi, false, false)) {
            ShowMessageRes(19143, 0);
            return 0;
        }
    }
    if (TypeNeeds16Bits(type) && !CheckEffectBitDepth(pi)) return 0;
    // A type that nothing processes and that has no dialog of its own is refused at once.
    const OfflineEffectType* own = FindOfflineEffectType(type);
    if (type == 5 || type == 14 || type == 22) {
        // These commands have neither a dialog nor a processing: the window comes to the front.
        ActivateProjekt(pi, 2);
        return 0;
    }
    if (!HasProcessing(type) && !(own && own->dialog && !noDialog)) {
        RefuseUnavailableEffect(pi, type);
        return 0;
    }

    // From the dialog to the end of the processing it confirmed.
    OfflineDialogScope dialog;
    {
        switch (type) {
            case 1:
                if (noDialog) {
                    NormalizePeak = IsVirtualProject(pi) ? FindSelectedObjectsPeak(pi, 0, ProjectChannelMode(pi)) * 65535.0f
                                                         : FindProjectPeak(pi, start, end, ProjectChannelMode(pi));
                    if (object) NormalizePeak = FindObjectPeak(pi, object, 0, ProjectChannelMode(pi)) * 65535.0f;
                    normTarget.replaced = true;
                    NormFaktor = NormFaktorHotKey;
                    if (!(NormalizePeak > 0.0f)) {
                        ShowMessageRes(265, 0);
                        return 0;
                    }
                } else if (!RunNormalizeDialog(pi, object, ProjectChannelMode(pi))) {
                    // Cancelled, a zero peak, or the working mode "Virtual" (done there).
                    return 0;
                }
                break;
            case 8:
                if (!noDialog) {
                    CBusyScope busy(1);
                    if (!RunRemoveDCDialog(wave, start, end)) return 0;
                }
                LoadOfflineSettings();
                break;
            case 9: case 21: case 24: break;
            case 200:
                if (!RunRealtimeEffectOffline(&pi, kind, noDialog, object, &instance)) return 0;
                if (IsWaveProject(pi)) wave = pi;
                break;
            default: {
                // The engines and dialogs of the other types belong to their subsystems.
                if (own && own->dialog && !noDialog) {
                    // The declipping, resampling, room simulation and plug-in dialogs keep the
                    // commands that must not run during a modal operation away.
                    std::optional<CBusyScope> busy;
                    if (type == 10 || (type >= 15 && type <= 17) || type == 30 || type == 38) busy.emplace(1);
                    if (!own->dialog(pi, wave, start, end)) {
                        busy.reset();
                        ActivateProjekt(pi, 2);
                        return 0;
                    }
                }
                break;
            }
        }
    }
    // Confirmed, but nothing would process it: said so, not silently dropped.
    if (!HasProcessing(type)) {
        RefuseUnavailableEffect(pi, type);
        return 0;
    }
    // A surround response pair asked for: the room simulation goes into the object
    // and a second object for the rear signal.
    if (type == kRoomSimOfflineType && !noDialog && RoomSimSurroundChosen(pi))
        return ApplyRoomSimToObject(pi, RoomSimImpulseResponse, 1, start, end, nullptr);
    int32_t frontHall = 0;
    if (type == 200 && kind == kRoomSimOfflineType && !noDialog && RoomSimInstanceAsksSurround(instance, &frontHall))
        return ApplyRoomSimToObject(pi, nullptr, frontHall, start, end, instance);
    // A stereo room response on mono material: the material is expanded to stereo
    // first, so that each channel gets its own reverberation (the first object).
    bool expanded = false;
    if (type == kRoomSimOfflineType) {
        ProjektInfo* before = wave;
        if (!ExpandMonoForStereoResponse(&pi, &wave, &start, &end, objects.empty() ? nullptr : objects.front()))
            return 0;
        expanded = wave != before;
    }
    // The room simulation and the types that change the length of the material in
    // its source (time stretch, pitch shift, resampling) change the length of what
    // they process. Each object that gets its own processed copy can take that;
    // processed in a shared source, the windows of further objects would no longer
    // hold, so then only the first object is processed.
    if ((type == kRoomSimOfflineType || type == 15 || type == 16 || type == 17) && objects.size() > 1) {
        const bool eachIntoCopy =
            !expanded && !viewObjects && std::all_of(objects.begin(), objects.end(), [&](PlayListEntry* o) {
                return ProcessesIntoCopy(pi, o->ple_Source, type);
            });
        if (!eachIntoCopy) objects.erase(objects.begin() + 1, objects.end());
    }
    if (objects.empty()) {
        if (IsWaveProject(wave) && (!CheckProjectWritable(wave, 1, 0) || RefusedUnwritable(wave))) {
            ActivateProjekt(pi, 2);
            return 0;
        }
        EscapePressed();
        return ProcessOfflineEffect(wave, wave, instance, type, start, end - start, 1.0, RUN_IN_PLACE);
    }

    // The settings confirmed once apply to every object: each into its own
    // processed copy where "Create Copy" holds, else in its source, where frames
    // that several objects share are processed once.
    const float peak = NormalizePeak;
    const bool independent = type == 1 && !noDialog && (GetSettings().Flags4 & 0x8u) && !viewObjects;
    std::map<ProjektInfo*, std::vector<std::pair<int32_t, int32_t>>> done;
    bool copied = false;
    int ok = 1;
    for (PlayListEntry* o : objects) {
        ProjektInfo* source = o->ple_Source;
        int32_t s = 0, e = 0;
        ObjectSourceWindow(o, &s, &e);
        if (e <= s) continue;
        if (type == 1) {
            const float p = independent ? FindObjectPeak(pi, o, 0, ProjectChannelMode(pi)) * 65535.0f : peak;
            NormalizePeak = PeakInSourceUnits(p, source);
            if (!(NormalizePeak > 0.0f)) continue;  // a silent object keeps its samples
        }
        if (!viewObjects && ProcessesIntoCopy(pi, source, type)) {
            ok = ProcessIntoCopy(pi, o, source, instance, type, s, e);
            if (!ok) break;
            copied = true;
            continue;
        }
        if (IsWaveProject(source) && (!CheckProjectWritable(source, 1, 0) || RefusedUnwritable(source))) {
            ok = 0;
            break;
        }
        RangeInfo r = source->pi_RangeInfo;
        r.ri_Left = s, r.ri_Right = e;
        SetMarkedRange(source, &source->pi_RangeInfo, r, 0);
        EscapePressed();
        for (const auto& [a, b] : PartsNotDone(done[source], s, e)) {
            ok = ProcessOfflineEffect(source, source, instance, type, a, b - a, 1.0, RUN_IN_PLACE);
            if (!ok) break;
        }
        if (!ok) break;
        done[source].push_back({s, e});
    }
    NormalizePeak = peak;
    if (copied) {
        // One undo step for all the objects that now play processed copies.
        ++pi->pi_ChangeCount;
        CreateUndoProjekt(pi, GetEffectUndoNameId(pi, type), 0, 0);
        UpdateProjectWindow(pi, 1);
    } else if (!done.empty()) {
        UpdateProjectWindow(pi, 1);
    }
    if (!ok) ActivateProjekt(pi, 2);
    return ok;
}

RestartInputMonitoringOnExit::RestartInputMonitoringOnExit(ProjektInfo* pi)
    : pi_(pi), stopped_(IsVirtualProject(pi) && (RunFlags.load() & 0x4u)) {
    if (stopped_) StopInputMonitoring(pi_);
}

RestartInputMonitoringOnExit::~RestartInputMonitoringOnExit() {
    if (!stopped_ || !GI || !(RunFlags.load() & 0x4u)) return;
    // The project may have been closed meanwhile: only a project still in the list
    // of open virtual projects is monitored again.
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v))
        if (v == pi_) {
            if (IsVirtualProject(v)) StartInputMonitoring(v, v->pi_SampleRate);
            return;
        }
}

void MuteOtherTracksForPreview(ProjektInfo* vip, PlayListEntry* object, int on) {
    if (!vip) return;
    for (SampleInfo* t = HeadOf<SampleInfo>(&vip->pi_TrackList); t; t = NextOf(t)) {
        bool own = false;
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x && !own; x = NextOf(x)) own = x == object;
        for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x)) {
            if (x->ple_Kind != PLE_OBJECT) continue;
            if (!on) x->ple_Flags3 &= ~kObj3Muted;
            else if (!own) x->ple_Flags3 |= kObj3Muted;
        }
    }
}

namespace {
bool CopiesIntoPreview(int32_t type) {
    return type == 1 || type == 5 || type == 10 || (type >= 30 && type <= 32) || (type >= 34 && type <= 39);
}
// `slowest`: a playback speed below it becomes 1.0 (a preview never plays backwards).
int PlayPreview(ProjektInfo* preview, ProjektInfo* from, double slowest) {
    if (from) preview->pi_Flags2 = (preview->pi_Flags2 & ~0x1800u) | (from->pi_Flags2 & 0x1800u);
    if (GetPlaybackSpeed() < slowest) SetPlaybackSpeed(1.0);
    // The preview plays once, forwards, whatever mode the preview project last played in.
    preview->pi_PlayModeWord = 8;
    if (!PreLoadPlay(preview, 1.0, 1)) return 0;
    return StartPlay(preview, 0);
}
}  // namespace

ProjektInfo* MakePreviewCopy(ProjektInfo* pi, int copy, int32_t start, int32_t end) {
    if (!IsWaveProject(pi) || end <= start) return nullptr;
    if (pi == GetPreviewProjekt()) {
        ShowMessageRes(21244, 0);
        return nullptr;
    }
    ProjektInfo* preview = CreatePreviewProjekt(pi, end - start);
    if (!preview) return nullptr;
    // A window reaching past the project's end copies what there is; the rest of the
    // preview stays silent.
    if (copy && start < pi->pi_Length) CopyWaveData(pi, preview, start, std::min(end, pi->pi_Length) - start, 0, 264);
    // The ranges and markers of the window come along, at their places in the copy.
    CopyRangeEntries(pi, preview, start, end);
    CopyCursorEntries(pi, preview, start, end, -start, 0, 1.0);
    for (MarkerListEntry* m = HeadOf<MarkerListEntry>(&preview->pi_RangeList); m; m = NextOf(m)) {
        m->mle_Start -= start;
        m->mle_End -= start;
    }
    ResetProjectViews(preview);
    preview->pi_RangeInfo = pi->pi_RangeInfo;
    preview->pi_RangeInfo.ri_Left = 0;
    preview->pi_RangeInfo.ri_Right = preview->pi_Length;
    SaveWaveProjectIfModified(preview);
    // The project's window comes to the front of the others without taking the focus
    // from the effect dialog that asked for the preview.
    if (pi->pi_Window)
        plat::win::SetWindowPos(static_cast<plat::win::HWND>(pi->pi_Window), plat::win::HWND_TOP, 0, 0, 0, 0,
                                plat::win::SWP_NOMOVE | plat::win::SWP_NOSIZE | plat::win::SWP_NOACTIVATE);
    return preview;
}

namespace {
// The descratcher's preview starts at its latency: the first track fades in over
// the 500 frames from there and out over the last 500 frames of the preview's e
// frames, with the fade's curve as it stands and its state kept.
void FadeDescratchPreview(ProjektInfo* preview, int32_t latency, int32_t e) {
    constexpr int64_t kFadeFrames = 500;
    constexpr int32_t kFull = 100 * kFadePercentGain;
    preview->pi_RangeInfo.ri_Left = latency;
    SampleInfo* t = HeadOf<SampleInfo>(&preview->pi_TrackList);
    if (!t) return;
    const int64_t ch = t->si_Channels > 0 ? t->si_Channels : 1, end = std::min<int64_t>(e, preview->pi_Length);
    const FadeStateRecord kept = FadeState;
    FadeState.startGain = 0, FadeState.endGain = kFull;
    FadeSample(t, std::min<int64_t>(latency, end) * ch, std::min<int64_t>(latency + kFadeFrames, end) * ch, 0, 1);
    FadeState.startGain = kFull, FadeState.endGain = 0;
    FadeSample(t, std::max<int64_t>(0, end - kFadeFrames) * ch, end * ch, 0, 1);
    FadeState = kept;
}
}  // namespace

int PreviewOfflineEffect(ProjektInfo* pi, int32_t type, void* effect) {
    if (!pi) return 0;
    if (PlaybackActive) {
        StopPlay(1);
        return 0;
    }
    // The descratcher plug-in (type 20) runs as a plug-in (38) over the window and
    // its latency beyond it; its output is heard from the latency on.
    const bool descratch = type == 20;
    const bool copy = descratch || CopiesIntoPreview(type);
    const int32_t latency = descratch ? std::max(0, GetSettings().AlgorithmixDescratcherLatency) : 0;
    const double seconds = std::max(0.0f, GetSettings().PreViewTime);
    const int64_t most = static_cast<int64_t>(seconds * pi->pi_SampleRate);
    // The window: a wave project's marked range; in a virtual project the first
    // selected object's source from where the range starts in it (a looping object
    // folded back into its first repeat) to the object's end, in source frames.
    ProjektInfo* source = pi;
    int32_t a = 0, e = 0;
    if (IsVirtualProject(pi)) {
        PlayListEntry* o = FindFirstSelectedObject(pi, nullptr);
        if (!o || !IsWaveProject(o->ple_Source)) return 0;
        source = o->ple_Source;
        int64_t lo = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        lo = std::clamp<int64_t>(lo, o->ple_StartZeit, o->ple_EndZeit);
        lo += static_cast<int64_t>(o->ple_SourceStart) - o->ple_StartZeit;
        int64_t stop = o->ple_SourceEnd;
        if (ple_Looped(o)) {
            const int64_t ls = ple_LoopStart(o), le = ple_LoopEnd(o);
            stop = le;
            if (lo >= ls && le > ls) lo -= ((lo - ls) / (le - ls)) * (le - ls);
        }
        const double f = o->ple_Stretch > 0 ? o->ple_Stretch : 1.0;
        const int64_t n = std::max<int64_t>(0, std::min(stop - lo, most));
        a = static_cast<int32_t>(lo * f);
        e = static_cast<int32_t>(n * f);
        a = std::clamp(a, 0, source->pi_Length);
        e = std::clamp(e, 0, source->pi_Length - a) + latency;
    } else if (IsWaveProject(pi)) {
        a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
        e = descratch ? b - a + latency : static_cast<int32_t>(std::min<int64_t>(b - a, most));
    } else {
        return 0;
    }
    // Time stretching and resampling make the window longer or shorter by the
    // stretch dialog's factor; pitch shifting needs room for the stretch before
    // its resampling back.
    double factor = 1.0;
    if ((type == 15 || type == 17) && LastStretchFactor > 0.0) factor = LastStretchFactor;
    if (type == 16 && LastStretchFactor > 0.0) factor = 1.0 / LastStretchFactor + 1.0;
    ProjektInfo* preview = MakePreviewCopy(source, copy, a, a + static_cast<int32_t>(e * factor));
    if (!preview) return 0;
    // The normalize peak of objects is on their scale of 65535: the preview of the
    // object's source works in that source's sample units.
    const float peak = NormalizePeak;
    if (type == 1 && IsVirtualProject(pi)) NormalizePeak = PeakInSourceUnits(peak, source);
    const int ok =
        ProcessOfflineEffect(preview, source, effect, descratch ? 38 : type, a, e, factor,
                             copy ? RUN_PREVIEW_COPY : RUN_PREVIEW_FILL);
    NormalizePeak = peak;
    if (ok && type == 16 && LastStretchFactor > 0.0) {
        SetProjectLength(preview, preview->pi_Length - static_cast<int64_t>(e / LastStretchFactor));
        ResetProjectViews(preview);
    }
    if (ok && descratch) FadeDescratchPreview(preview, latency, e);
    KeepRunning = 1;
    return ok ? PlayPreview(preview, pi, 0.0) : 0;
}

int PlayPreviewProject() {
    if (PlaybackActive) {
        StopPlay(1);
        return 0;
    }
    ProjektInfo* preview = GetPreviewProjekt();
    return preview ? PlayPreview(preview, nullptr, 1.0) : 0;
}

ProjektInfo* ConvertToSixteenOrFloat(ProjektInfo* pi, int32_t toFloat, const char* name, const char* folder,
                                     int32_t show) {
    SampleInfo* t = pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr;
    if (!t) return nullptr;
    const int32_t bits = toFloat ? 32 : 16;
    if (t->si_Bits == bits) return nullptr;
    ConversionRecord r;
    r.targetBits = bits;
    r.sourceBits = t->si_Bits;
    r.targetWidth = toFloat ? 4 : 2;
    r.sourceWidth = t->si_ElementBytes;
    if (name) r.fileName = name;
    if (folder) r.folder = folder;
    return ConvertProjectFormat(pi, &r, show);
}

// Change Sample Rate in a virtual project that shows no wave: the first selected
// object's source is converted; a new object over the new project takes the old
// one's place with its attributes, reading the same stretch of sound (source
// file frames scaled by new rate / old rate, so its stretch grows by that much).
void ChangeObjectSourceRate(ProjektInfo* pi) {
    SampleInfo* track = nullptr;
    PlayListEntry* o = nullptr;
    int32_t trackIndex = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t && !o; t = NextOf(t), ++trackIndex)
        for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e))
            if (e->ple_Kind == PLE_OBJECT && (e->ple_Flags & PLE_SELECTED) && e->ple_Source) {
                o = e, track = t;
                break;
            }
    if (!o) return;
    --trackIndex;
    ProjektInfo* source = o->ple_Source;
    const int32_t oldRate = source->pi_SampleRate;
    ProjektInfo* np = ChangeSampleRate(source, 0);
    if (!np || oldRate <= 0) return;
    const double f = static_cast<double>(np->pi_SampleRate) / oldRate;
    np->pi_CurrentRange = nullptr;
    np->pi_RangeInfo.ri_Left = 0;
    np->pi_RangeInfo.ri_Right = np->pi_Length;
    if (GI) GI->gi_CurrentProject = np;
    PlayListEntry* n = InsertWaveObject(pi, o->ple_StartZeit, trackIndex, o->ple_ColourWord, o->ple_Colour, 0,
                                        o->ple_Name ? o->ple_Name : "", 0, nullptr, 1, 0);
    if (!n) return;
    const uint32_t rateBits = n->ple_Flags2 & 0x30u;
    // The attribute copy takes the place of the new object's geometry record and
    // default fade curves: those are freed first.
    FreeObjectExtInfo(n);
    FreeObjectCurves(n);
    CopyObjectAttributes(pi, n, o, COA_KEEP_SOURCE, nullptr);
    n->ple_Stretch = static_cast<float>(o->ple_Stretch * f);
    if (np->pi_SampleRate != pi->pi_SampleRate) n->ple_Flags2 = (n->ple_Flags2 & ~0x30u) | rateBits;
    // The window in project frames stays; the file frames it reads are scaled. Its
    // end stays within the new project (as the stretch factor reads it).
    const int32_t last = static_cast<int32_t>(np->pi_Length / static_cast<double>(n->ple_Stretch));
    n->ple_SourceStart = std::max(0, n->ple_SourceStart);
    n->ple_SourceEnd = std::min(last, n->ple_SourceEnd);
    n->ple_EndZeit = std::min(n->ple_EndZeit, n->ple_StartZeit + (n->ple_SourceEnd - n->ple_SourceStart));
    UpdateObjectGeometry(n, 0x33, 0x20000);
    DeleteObject(pi, track, o);
    CreateUndoProjekt(pi, 531, 0, 0);
    UpdateProjectWindow(pi, 1);
    NotifyObjectChanged(pi, n, 1);
}

bool RunProcessingCommand(ProjektInfo* pi, uint32_t id) {
    if (!pi) return false;
    LoadOfflineSettings();
    switch (id) {
        case 32871: ReverseRange(pi); break;
        case 1562:
            if (CheckPhysicalProjectWritable(pi)) RunDsp7Command(pi);
            break;
        case 1559:
            // DSP 4 works on a wave project (a one-track view's shown wave) into a new project.
            if (IsWaveView(pi)) pi = pi->pi_ShownWave;
            if (IsWaveProject(pi)) ShowNew(OpenDsp4(pi));
            break;
        case 1563: case 33310: {
            // The window's own command shows the new project in a window of its own;
            // a one-track view shows it in place of its wave.
            const bool view = IsWaveView(pi);
            if (IsVirtualProject(pi) && !view) {
                ChangeObjectSourceRate(pi);
                break;
            }
            ProjektInfo* np = ChangeSampleRate(pi, id == 1563 ? 1 : 0);
            if (np && id == 1563 && !view && !np->pi_Window) OpenProjectWindowFor(np);
            break;
        }
        case 32870: InvertPhase(pi, 3); break;
        case 33264: InvertPhase(pi, 1); break;
        case 33265: InvertPhase(pi, 2); break;
        case 32869: ChangeAmplitude(pi, 1); break;
        case 32868: ChangeAmplitude(pi, -1); break;
        case 33238: DifferentiateRange(pi); break;
        case 32951: DoubleSampleData(pi); break;
        case 32952: HalveSampleData(pi); break;
        case 32872: {
            FadeDialogValues v{GetSettings().FadeStartFaktor, GetSettings().FadeEndFaktor, 0};
            if (!RunFadeDialog(&v)) break;
            GetSettings().FadeStartFaktor = v.start;
            GetSettings().FadeEndFaktor = v.end;
            SetFadeState(v.start, v.end, v.curve);
            FadeRange(pi);
            break;
        }
        case 32936:
            if (pi->pi_RangeInfo.ri_Left == pi->pi_RangeInfo.ri_Right) {
                MsgNoRangeMarked();
                break;
            }
            if (!RunFilterDialog()) break;
            LoadOfflineSettings();
            FilterRange(pi);
            break;
        case 33266: {
            // Quick normalize of objects: a one-track view first gets one object over its range.
            if (!IsVirtualProject(pi)) return false;
            if (IsWaveView(pi)) {
                const int32_t a = std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
                const int32_t b = std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right);
                std::string name;
                int32_t s = 0, e = 0;
                PlayListEntry* o = nullptr;
                if (!PrepareRangeObject(pi, 0, &name, &s, &e, &o, a == b ? 0 : a, a == b ? pi->pi_Length : b)) break;
            }
            NormalizeObjects(pi, nullptr, 0, NormFaktorHotKey * 0.01, (GetSettings().Flags4 & 0x10u) ? 1 : 0, 0);
            break;
        }
        case 32914:
            if (ProjektInfo* np = RunConvertDialog(pi); np != pi) ShowNew(np);
            break;
        case 33262: case 33263: ShowNew(ConvertToSixteenOrFloat(pi, id == 33263 ? 1 : 0, nullptr, nullptr, 1)); break;
        case 33538: {
            ProjektInfo *l = nullptr, *r = nullptr;
            if (IsWaveView(pi)) pi = pi->pi_ShownWave;
            const bool wave = IsWaveProject(pi);
            const int32_t a = wave ? std::min(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0;
            int32_t b = wave ? std::max(pi->pi_RangeInfo.ri_Left, pi->pi_RangeInfo.ri_Right) : 0;
            if (SplitStereoProject(pi, a, a == b ? (wave ? pi->pi_Length : 0) : b, 0, 0, 0, &l, &r) && wave) {
                ShowNew(l);
                ShowNew(r);
            }
            break;
        }
        default: return false;
    }
    return true;
}

void InstallOfflineProcessingHooks() {
    InitOfflineEffectSlots();
    GetObjectEditorFieldHooks().normalizeObjects = [](ProjektInfo* pi) {
        NormalizeObjects(pi, nullptr, 0, 1.0, 0, 0);
    };
    GetDocCommandHooks().applyOfflineEffect = &ApplyHook;
    // "Edit copy of Wave Project...": the object first gets a copy of its source window.
    GetObjectDocHooks().copyObjectSource = [](ProjektInfo* pi, PlayListEntry* o) {
        return ApplyOfflineEffect(pi, 21, 1, 0, 0, o);
    };
    GetRemoveUnusedHooks().halveWaveData = &HalveHook;
    GetChannelConvertHooks().mergeMonoPair = &JoinHook;
    // Processed files named with their date carry the effect's short name.
    GetAppHooks().effectName = [](int32_t type) {
        std::string name;
        GetEffectShortName(type, &name);
        return name;
    };
}

void StopOfflineProcessing() { ReleaseOfflineEffects(); }
