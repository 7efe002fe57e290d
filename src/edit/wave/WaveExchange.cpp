// Re-pointing objects between wave projects (see WaveExchange.h).
#include "edit/wave/WaveExchange.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "audio/record/RecordNames.h"
#include "edit/wave/CompleteSave.h"
#include "edit/objects/ObjectGeometry.h"
#include "edit/wave/OneTrackViewIo.h"
#include "engine/base/AppServices.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/ObjectCopy.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "engine/samples/Samples.h"
#include "engine/files/SideFiles.h"
#include "engine/files/WaveFile.h"
#include "platform/os/files/Path.h"
#include "storage/project/LoadSave.h"
#include "storage/open/OpenProjects.h"

namespace {

// Moves objects from one wave project to another, either directly or by way of a key. An object
// holds its source project, one of that project's tracks and a lock on that track; a detached
// object holds neither pointer, only a nonzero key in ple_LoadIndex. ExchangeObjectWaveFile
// decides whether to open an existing file, move the old one or copy it, asking the user on the
// way. A move detaches the objects, renames the files while the project is closed, reopens it and
// binds the objects again by key. Track positions must be noted before detaching, since binding by
// key knows only the first track.
WaveExchangeHooks g_hooks;

constexpr int32_t kExchangeUndoText = 597;

SampleInfo* FirstTrack(ProjektInfo* pi) { return pi ? HeadOf<SampleInfo>(&pi->pi_TrackList) : nullptr; }

// Without an installed hook the file is opened through OpenAudioFileAsProjekt, so the hook is
// optional.
ProjektInfo* OpenWave(const std::string& path) {
    return g_hooks.openWaveFile ? g_hooks.openWaveFile(path) : OpenAudioFileAsProjekt(path);
}

// The projects whose objects are walked: onlyIn, or every open virtual project.
std::vector<ProjektInfo*> ProjectsToWalk(ProjektInfo* onlyIn) {
    // The list is a snapshot, so callers walk a fixed set of projects even while they change
    // objects or create undo copies. Without GI it is empty and the callers' loops do nothing.
    std::vector<ProjektInfo*> out;
    if (onlyIn) {
        out.push_back(onlyIn);
        return out;
    }
    if (!GI) return out;
    for (ProjektInfo* v = HeadOf<ProjektInfo>(&GI->gi_VirtualProjects); v; v = NextOf(v)) out.push_back(v);
    return out;
}

// The next object is read after f returns, so f may change the object but must not unlink or free
// it.
template <class F>
void ForLiveObjects(ProjektInfo* v, F f) {
    for (SampleInfo* t = FirstTrack(v); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
            if (o->ple_Kind == PLE_OBJECT) f(o);
}

// Objects of the undo copies of a project (a proxy stands for the object it names).
template <class F>
void ForUndoObjects(ProjektInfo* v, F f) {
    for (ProjektInfo* u = HeadOf<ProjektInfo>(&v->pi_UndoList); u; u = NextOf(u)) {
        // The undo copy has to be unpacked before its track and object lists are walked.
        UnpackUndoObjects(u);
        for (SampleInfo* t = FirstTrack(u); t; t = NextOf(t))
            for (PlayListEntry* e = HeadOf<PlayListEntry>(&t->si_ObjectList); e; e = NextOf(e)) {
                // Several entries may resolve to the same object, so f can see one object more
                // than once and has to tolerate that. The callers manage it by testing the source
                // or key first.
                PlayListEntry* o = ResolveObject(e);
                if (o && o->ple_Kind == PLE_OBJECT) f(o);
            }
    }
}

// The 64-bit source offset follows every change of the source start; it never
// goes below 0 (a negative value means the object has none).
void AdvanceSourceOffset(PlayListEntry* o, int64_t d) {
    // With an offset of 1000, d = -1500 gives 0, not -500, because -500 would read as having no
    // offset. An object that has none is left alone.
    const int64_t t = ObjectOriginalTime(o);
    if (t >= 0) SetObjectOriginalTime(o, std::max<int64_t>(0, t + d));
}

// Moves the object's track lock together with its pointers: the old track is released if there was
// one, the new one is locked. Clearing ple_LoadIndex ends the detached state, so a later search by
// key no longer finds the object. The track must belong to the project given.
void BindObject(PlayListEntry* o, ProjektInfo* project, SampleInfo* track) {
    if (o->ple_Sample) UnLockSample(o->ple_Sample);
    o->ple_Source = project;
    o->ple_Sample = track;
    o->ple_LoadIndex = 0;
    LockSample(track);
}

// The change count rises in either case; makeUndo decides only whether an undo copy is made as
// well.
void MarkChanged(ProjektInfo* v, int makeUndo) {
    v->pi_ChangeCount++;
    if (makeUndo) CreateUndoProjekt(v, kExchangeUndoText, 0, 0);
}

// The length an object needs of its source (for a looping object its loop end).
int64_t NeededSourceLength(PlayListEntry* o) {
    // A looping object with source end 3000 and loop end 5000 needs 5000, since playback reads up
    // to the loop end.
    return ple_Looped(o) ? std::max<int64_t>(ple_LoopEnd(o), o->ple_SourceEnd) : o->ple_SourceEnd;
}

// A given old project decides alone and the key is ignored. Without one, only detached objects
// carrying the key match, and key 0 matches nothing.
bool UsesOldOrKey(PlayListEntry* o, ProjektInfo* old, int32_t key) {
    if (old) return o->ple_Source == old;
    return !o->ple_Source && key && o->ple_LoadIndex == key;
}

// Nonzero means the user accepts a new wave that is shorter than the objects need.
int AskShorter() { return TwoChoiceRequesterRes(418, 21247, 21368, nullptr, 0); }

}  // namespace

WaveExchangeHooks& GetWaveExchangeHooks() { return g_hooks; }

int RebindObjectsToProject(ProjektInfo* oldProject, ProjektInfo* newProject, int64_t offset, int ask, int makeUndo,
                           ProjektInfo* onlyIn) {
    // With no track of the old project locked, no object can be bound to it, so the user is not
    // asked for nothing.
    if (!oldProject || !newProject || !AnySampleLocked(oldProject)) return 0;
    if (ask) {
        char text[1024];
        std::snprintf(text, sizeof text,
                      LoadResString(21410, "Project '%s' is used by virtual projects!\nChange objects to new project?"),
                      GetProjektFileName(oldProject));
        if (!TwoChoiceRequester(text, 21411, 21412, nullptr, 0)) return 0;
    }
    for (ProjektInfo* v : ProjectsToWalk(onlyIn)) {
        bool changed = false;
        ForLiveObjects(v, [&](PlayListEntry* o) {
            if (o->ple_Source != oldProject) return;
            // Both track lists advance in step, so an object on the second old track gets the
            // second new one. If either list ends first, a message is shown and this object stays
            // bound as it was, while the others are still handled.
            SampleInfo* a = FirstTrack(oldProject);
            SampleInfo* b = FirstTrack(newProject);
            for (; a && b; a = NextOf(a), b = NextOf(b))
                if (a == o->ple_Sample) break;
            if (!a || !b) {
                ShowMessage("Trouble while Changing Objects", MB_OK);
                return;
            }
            o->ple_Source = newProject;
            if (offset) {
                // ShiftObjectSource moves the loop window of a looping object; the
                // loop window of any other object moves here, so each moves once.
                if (!ple_Looped(o)) {
                    // With offset 50 a loop window of 100 to 500 becomes 150 to 550.
                    ple_LoopStart(o) += static_cast<int32_t>(offset);
                    ple_LoopEnd(o) += static_cast<int32_t>(offset);
                }
                ShiftObjectSource(o, static_cast<int32_t>(offset));
                AdvanceSourceOffset(o, offset);
            }
            // ple_Sample still names the old track here, which lets BindObject release the right
            // lock.
            BindObject(o, newProject, b);
            changed = true;
        });
        // Done once after all objects of the project, so it gets one undo copy and not one for
        // each object.
        if (changed) MarkChanged(v, makeUndo);
    }
    return 1;
}

// Binds to the first track whatever the object played before; callers that must keep the channel
// run RestoreTrackIndexes afterwards. Objects in undo copies are bound too, but they alone do not
// mark a project as changed.
void RebindMissingObjects(int32_t key, ProjektInfo* newProject, int makeUndo) {
    SampleInfo* first = FirstTrack(newProject);
    if (!key || !first) return;
    for (ProjektInfo* v : ProjectsToWalk(nullptr)) {
        bool changed = false;
        ForLiveObjects(v, [&](PlayListEntry* o) {
            if (o->ple_Source || o->ple_LoadIndex != key) return;
            BindObject(o, newProject, first);
            changed = true;
        });
        ForUndoObjects(v, [&](PlayListEntry* o) {
            if (o->ple_Source || o->ple_LoadIndex != key) return;
            BindObject(o, newProject, first);
        });
        if (changed) MarkChanged(v, makeUndo);
    }
}

// Returns the key under which the objects can be found again, or 0 when no object used the
// project. The locks the objects held are gone afterwards, so any lock left on the project belongs
// to something else.
int32_t DetachObjectsFromProject(ProjektInfo* project) {
    if (!project) return 0;
    int32_t key = 0;
    auto detach = [&](PlayListEntry* o) {
        if (o->ple_Source != project) return;
        // The list entry is made only when the first object turns up. The key is the position
        // counted from 1: with two names already listed, the new key is 3, and 0 stays free for
        // "no key".
        if (!key) {
            MissingFiles& mf = GetMissingFiles();
            mf.names.push_back(GetProjektFileName(project));
            mf.indexes.push_back(-1);
            key = static_cast<int32_t>(mf.names.size());
        }
        if (o->ple_Sample) UnLockSample(o->ple_Sample);
        o->ple_Source = nullptr;
        o->ple_Sample = nullptr;
        o->ple_LoadIndex = key;
    };
    for (ProjektInfo* v : ProjectsToWalk(nullptr)) {
        ForLiveObjects(v, detach);
        ForUndoObjects(v, detach);
    }
    return key;
}

namespace {
// The track index each object of the project plays (live and in undo copies), so
// that objects bound again by key keep their channel.
std::vector<std::pair<PlayListEntry*, int32_t>> TrackIndexes(ProjektInfo* project) {
    // The pairs hold plain object pointers, so no object may be freed before RestoreTrackIndexes
    // has used them.
    std::vector<std::pair<PlayListEntry*, int32_t>> out;
    auto note = [&](PlayListEntry* o) {
        if (o->ple_Source != project) return;
        int32_t i = 0;
        // A track that is not in the list yields the number of tracks; RestoreTrackIndexes then
        // finds no such track and leaves the object where it is.
        for (SampleInfo* t = FirstTrack(project); t && t != o->ple_Sample; t = NextOf(t)) ++i;
        out.emplace_back(o, i);
    };
    for (ProjektInfo* v : ProjectsToWalk(nullptr)) {
        ForLiveObjects(v, note);
        ForUndoObjects(v, note);
    }
    return out;
}

void RestoreTrackIndexes(const std::vector<std::pair<PlayListEntry*, int32_t>>& indexes, ProjektInfo* project) {
    for (const auto& [o, index] : indexes) {
        // Objects that were not bound again to this project are passed over, so their state is not
        // disturbed.
        if (o->ple_Source != project) continue;
        SampleInfo* t = FirstTrack(project);
        for (int32_t i = 0; t && i < index; ++i) t = NextOf(t);
        if (t && t != o->ple_Sample) BindObject(o, project, t);
    }
}
}  // namespace

void MoveWaveProjectFiles(ProjektInfo* project, const std::string& newFileName) {
    if (!project) return;
    // Set before the work, because the copy branch reads it afterwards to tell whether the
    // operation was stopped.
    KeepRunning = 1;
    // This must come before detaching, which clears the source and track pointers it reads.
    const auto indexes = TrackIndexes(project);
    const int32_t key = DetachObjectsFromProject(project);
    if (AnySampleLocked(project)) {
        // Something else still holds the project: copy it instead. The detached
        // objects follow the copy, or go back to the old project when the copy fails.
        ProjektInfo* copy = CopyWaveProject(project, newFileName, 0, 0, 1);
        const bool done = copy && copy != project && KeepRunning;
        ProjektInfo* target = done ? copy : project;
        RebindMissingObjects(key, target, 0);
        RestoreTrackIndexes(indexes, target);
        CloseProjekt(project, 1);
        if (!done) DeleteWaveFiles(newFileName.c_str());
        return;
    }
    SampleInfo* first = FirstTrack(project);
    const std::string oldName = GetProjektFileName(project);
    // At least 1, counting the main file itself; the continuation files are therefore 1 to count -
    // 1. A count of 3 moves the main file and continuations 1 and 2.
    const int32_t count = first && first->si_Extension ? std::max(1, first->si_Extension->LargeWaveCount) : 1;
    std::string oldBase, newBase;
    JoinPath(project->pi_Folder, project->pi_Name, &oldBase);
    {
        std::string folder, name;
        SplitFolderAndName(newFileName, &folder, &name);
        JoinPath(folder, name, &newBase);
    }
    std::string oldHeader = oldBase, newHeader = newBase, oldDecoded = oldBase, newDecoded = newBase;
    SetProjektExtension(&oldHeader, project->pi_SampleFlags);
    SetProjektExtension(&newHeader, project->pi_SampleFlags);
    SetPeakFileExtension(&oldDecoded, project->pi_SampleFlags, project);
    SetPeakFileExtension(&newDecoded, project->pi_SampleFlags, project);
    // Names, flags and file count have all been read by now, as the project must not be touched
    // after closing. The files are moved only once it is closed.
    CloseProjekt(project, 1);

    MoveOrCopyFile(oldName, newFileName);
    for (int32_t i = 1; i < count; ++i) MoveOrCopyFile(ContinuationFileName(oldName, i), ContinuationFileName(newFileName, i));
    if (plat::os::FileExistsWin(oldHeader)) MoveOrCopyFile(oldHeader, newHeader);
    if (plat::os::FileExistsWin(oldDecoded)) MoveOrCopyFile(oldDecoded, newDecoded);
    RemovePeakSeal(oldDecoded);

    ProjektInfo* opened = OpenWave(newFileName);
    // If the new name does not open, the old one is tried, so the objects get their wave back when
    // the move failed. If neither opens, they stay detached with their key.
    if (!opened) opened = OpenWave(oldName);
    if (opened) {
        RebindMissingObjects(key, opened, 0);
        RestoreTrackIndexes(indexes, opened);
    }
}

int ExchangeObjectWaveFile(ProjektInfo* oldProject, int32_t key, const std::string& newFileName,
                           ProjektInfo* virtualProject, PlayListEntry* object) {
    const std::string shownName = object ? GetObjectSourceName(object) : GetProjektFileName(oldProject);
    (void)shownName;
    if (plat::os::FileExistsWin(newFileName)) {
        ProjektInfo* opened = OpenWave(newFileName);
        // A wave that cannot be opened, or that is the old project itself, leaves nothing to
        // exchange.
        if (!opened || opened == oldProject) return 0;
        bool asked = false;
        if (object && virtualProject) {
            bool onlyThis = true;
            // When this is the only object using the wave, the question of one or all is skipped
            // and only this object changes.
            if (CountObjectsUsingProjekt(virtualProject, oldProject, key) > 1) {
                char text[1200];
                std::snprintf(text, sizeof text,
                              LoadResString(415, "Change reference to wave project\n%s\nfor all objects pointing to "
                                                 "to this file ?"),
                              shownName.c_str());
                // "Only current object" 1, "&Cancel" 2, "All objects" (the third caption) 5.
                const int r = ThreeChoiceRequester(text, 416, 21368, 417);
                if (r == 2) return 0;
                onlyThis = r != 5;
            }
            if (onlyThis) {
                // One question is asked either way: the warning about the shorter wave replaces
                // the plain confirmation.
                if (opened->pi_Length < NeededSourceLength(object)) {
                    if (!AskShorter()) return 0;
                } else {
                    char text[1200];
                    std::snprintf(text, sizeof text,
                                  LoadResString(419, "Do you want to change the object reference to the wave "
                                                     "project\n%s?"),
                                  newFileName.c_str());
                    if (!TwoChoiceRequester(text, 21411, 21368, nullptr, 0)) return 0;
                }
                BindObject(object, opened, FirstTrack(opened));
                MarkChanged(virtualProject, 1);
                RedrawUsingVirtualProjekts(opened, 0);
                return 1;
            }
        }
        // Every object that plays the old project (or carries the key).
        bool behind = false;
        for (ProjektInfo* v : ProjectsToWalk(nullptr))
            ForLiveObjects(v, [&](PlayListEntry* o) {
                if (UsesOldOrKey(o, oldProject, key) && opened->pi_Length < NeededSourceLength(o)) behind = true;
            });
        // One object that needs more than the new wave offers is enough to ask, and the question
        // is asked once for all of them.
        if (behind) {
            if (!AskShorter()) return 0;
            asked = true;
        }
        if (oldProject) {
            // If the shorter length was already accepted, the question about changing the objects
            // is left out. A null virtualProject means every open virtual project is walked.
            RebindObjectsToProject(oldProject, opened, 0, asked ? 0 : 1, 1, virtualProject);
            CloseProjekt(oldProject, 1);
        } else {
            RebindMissingObjects(key, opened, 0);
        }
        RedrawUsingVirtualProjekts(opened, 0);
        return 1;
    }
    if (!oldProject) return 0;
    int move = 0, all = 0;
    if (!g_hooks.exchangeDialog) {
        // Without the copy or move choice a name that names no file cannot be taken.
        ShowMessage(("The file\n" + newFileName + "\nwas not found.").c_str(), MB_OK);
        return 0;
    }
    if (!g_hooks.exchangeDialog(GetProjektFileName(oldProject), newFileName, object ? 1 : 0, &move, &all))
        return 0;
    KeepRunning = 1;
    if (move) {
        MoveWaveProjectFiles(oldProject, newFileName);
        return 1;
    }
    // Here the copy is made with a last argument of 1, while the path for a single object passes 0
    // and binds that object itself.
    if (!object || all) {
        ProjektInfo* copy = CopyWaveProject(oldProject, newFileName, 0, 0, 1);
        CloseProjekt(oldProject, 1);
        if (!copy || !KeepRunning) {
            // The name did not exist when this function began, so this removes only what the
            // stopped or failed copy left behind.
            DeleteWaveFiles(newFileName.c_str());
            return 0;
        }
        return 1;
    }
    ProjektInfo* copy = CopyWaveProject(oldProject, newFileName, 0, 0, 0);
    if (!copy || copy == oldProject || !KeepRunning) {
        // The copy is closed before its files are deleted; the old project, if that is what came
        // back, must stay open.
        if (copy && copy != oldProject) CloseProjekt(copy, 0);
        DeleteWaveFiles(newFileName.c_str());
        return 0;
    }
    // Binding moves the object's lock to the copy before the old project is closed.
    BindObject(object, copy, FirstTrack(copy));
    CloseProjekt(oldProject, 1);
    if (virtualProject) MarkChanged(virtualProject, 1);
    RedrawUsingVirtualProjekts(copy, 0);
    return 1;
}

// Tracks are compared in pairs until the shorter list ends, and extra tracks are not checked. Only
// being exactly two channels counts: 2 against 1 is refused with a message, 1 against 1 passes. A
// null argument gives 0 without a message.
int CheckMonoStereoMatch(ProjektInfo* project, ProjektInfo* clip) {
    if (!project || !clip) return 0;
    SampleInfo* a = FirstTrack(project);
    SampleInfo* b = FirstTrack(clip);
    for (; a && b; a = NextOf(a), b = NextOf(b))
        if ((a->si_Channels == 2) != (b->si_Channels == 2)) {
            ShowMessage(LoadResString(21402, "Mono<->Stereo Conflict between Project and Clip!"), MB_OK);
            return 0;
        }
    return 1;
}

// Judged by the first track alone: 16 bits pass, 8 bits or no track at all bring the message. A
// null project returns 0 silently.
int CheckNot8BitProject(ProjektInfo* project) {
    SampleInfo* t = FirstTrack(project);
    if (!project) return 0;
    if (t && t->si_Bits > 8) return 1;
    ShowMessage(LoadResString(21417, "This function is only available with 16-bit-projects! Convert the project first "
                                     "to 16 Bit !"),
                MB_OK);
    return 0;
}
