/*
 * Lets the user pick audio or video files, preview them in the file dialog and bring them into a
 * project. The dialog functions fill a request whose extra area is run by
 * CFormatImportDialog::AreaProc, and the state object reaches it through custData. Selection
 * messages update the info text and load the preview player, which must be stopped before it is
 * deleted. Chosen paths then go to ImportFileList, which carries the load position and track from
 * file to file. Folder picks work on two shared lists, the recent folders and the history of
 * visited folders.
 */
#include "app/dialogs/FormatImport.h"

#include <algorithm>
#include <cstdio>
#include <strings.h>

#include "app/dialogs/FileDialogs.h"
#include "app/options/SystemOptions.h"
#include "app/settings/SettingsFileKinds.h"
#include "app/shell/Qor4App.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "edit/wave/InsertWave.h"
#include "edit/objects/ObjectOps.h"
#include "engine/base/AppServices.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/files/Paths.h"
#include "engine/base/Progress.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "media/ImportFileInfo.h"
#include "engine/EngineSettings.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Text.h"
#include "platform/vst/PluginLibrary.h"
#include "platform/res/Resources.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/arrangement/ViewState.h"
#include "storage/FileIdentify.h"
#include "view/arrangement/StorageBridge.h"
#include "view/commands/OpenByType.h"
#include "view/editing/MidiObjects.h"
#include "storage/wave/Broadcast.h"

namespace pw = plat::win;

namespace {
constexpr int kFiRecent = 483, kFiText = 671, kFiPlayerPlace = 672, kFiAutoPlay = 673, kFiOptions = 674,
              kFiClipStore = 675, kFiPlayer = 670;
// Negative item data marks the two special combo entries. Data from 0 up is an index into
// RecentFolders().
constexpr int kFiCurrentProjectData = -2, kFiLastFolderData = -3;
constexpr int32_t kUndoTextLoadedFile = 576;
constexpr const char* kFiSection = "FormatImportDlg";
constexpr const char* kFiOggMarker = "OGGCrashTest";

std::string UpperExt(const std::string& path) {
    // The result keeps its dot and only ASCII letters are raised: "take.ogg" gives ".OGG". A dot
    // before the last separator belongs to a folder, so "C:\Mix.old\take" gives an empty string.
    const size_t dot = path.find_last_of('.');
    const size_t sep = path.find_last_of("\\/");
    std::string e = dot == std::string::npos || (sep != std::string::npos && dot < sep) ? std::string() : path.substr(dot);
    for (char& c : e) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    return e;
}

std::string WithBackslash(std::string folder) {
    // An empty folder stays empty; a lone backslash would turn "no folder" into a root path.
    if (!folder.empty() && folder.back() != '\\') folder += '\\';
    return folder;
}

std::string ItemText(pw::HWND dialog, int id) {
    char text[1024] = {};
    pw::GetWindowText(pw::GetDlgItem(dialog, id), text, sizeof text);
    return text;
}

// A child window's rectangle in its parent's client coordinates.
pw::RECT ChildRect(pw::HWND parent, pw::HWND child) {
    pw::RECT r{};
    pw::GetWindowRect(child, &r);
    pw::POINT a{r.left, r.top}, b{r.right, r.bottom};
    pw::ScreenToClient(parent, &a);
    pw::ScreenToClient(parent, &b);
    return {a.x, a.y, b.x, b.y};
}

bool PreviewAllowed() {
    // kImportNoPreview wins over everything else. With bit 0x20000 of flag word 4 set, a preview
    // also needs kImportPreviewWithAsio.
    const uint32_t f5 = OptionFlags(5);
    if (f5 & kImportNoPreview) return false;
    const bool asio = (OptionFlags(4) & 0x20000u) != 0;
    return !asio || (f5 & kImportPreviewWithAsio);
}

std::string ProjectFolder() {
    auto& h = GetFileDialogHooks();
    // The hook is optional. Without it the empty result makes OnRecentFolderSelected leave the
    // dialog where it is.
    return h.currentProjectFolder ? h.currentProjectFolder() : std::string();
}

// ---- The preview pane ----

// The pane over the placeholder: its one control shows the file it holds; a click on
// it plays the file from its start or stops it. The file plays as a project of its
// own, without a window, through the program's output device.
class CMediaPlayerWrapper : public pw::DialogWindow {
public:
    CMediaPlayerWrapper(int templateId, pw::HWND parent) : DialogWindow(templateId, parent) {}
    // This closes the held project but does not stop playback, so Stop or Open("") has to run
    // before the object is deleted.
    ~CMediaPlayerWrapper() override { Release(); }

    // Set by WM_DESTROY. The object outlives its window, because it is deleted only after the file
    // dialog has returned, so code that touches the window tests this first.
    bool destroyed = false;
    bool autoPlay = false;

    void Stop() {
        // StopPlay is called only when this player started the playback, so selecting files does
        // not stop playback it knows nothing about.
        if (playing_) StopPlay(0);
        playing_ = false;
        ShowName();
    }
    // Holds `path` (empty: none), playing it at once with auto play.
    void Open(const std::string& path) {
        // Playback ends before Release closes the project it reads from.
        Stop();
        Release();
        file_ = path;
        if (!path.empty()) {
            AppEngineState& state = GetAppEngineState();
            // The earlier value is put back rather than false, so a caller that was already silent
            // stays silent.
            const bool silent = state.silentMode;
            state.silentMode = true;
            // The project opened here belongs to this player until Release. A failed open leaves
            // project_ null, and Play then does nothing.
            project_ = OpenFileByType(path, 0, 1, nullptr, nullptr, 0xc0000);
            state.silentMode = silent;
            if (project_ && autoPlay) Play();
        }
        ShowName();
    }

protected:
    bool OnCommand(int id, int code, pw::HWND control) override {
        if (id == kFiPlayer && code == pw::BN_CLICKED) {
            // A play that reached the file's end has stopped by itself.
            if (playing_ && PlaybackActive) Stop();
            else Play();
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    intptr_t OnMessage(pw::UINT msg, pw::WPARAM, pw::LPARAM, bool*) override {
        // From here on ShowName and PlayerUsable treat the window as gone, even if the handle is
        // still set.
        if (msg == pw::WM_DESTROY) destroyed = true;
        return 0;
    }

private:
    void Play() {
        // The pointer can outlive the project if that is closed elsewhere, so it is checked again
        // before each play.
        if (!project_ || !IsProjektValid(project_)) return;
        StopPlay(0);
        // From the start to the end, once.
        project_->pi_RangeInfo.ri_Left = project_->pi_RangeInfo.ri_Right = 0;
        // StartPlay runs only after a successful preload, and playing_ becomes true only when both
        // succeed. The button then reads "Stop"; otherwise it stays at "Play".
        playing_ = PreLoadPlay(project_, 1.0, 0x8) && StartPlay(project_, 0);
        ShowName();
    }
    void Release() {
        // A project that has gained a view is in use by a window and is left open. The pointer is
        // dropped in either case, so a second call does nothing.
        if (project_ && IsProjektValid(project_) && !project_->pi_View) CloseProjekt(project_, 0);
        project_ = nullptr;
    }
    void ShowName() {
        // Stop and Open also run during the shutdown after the window has gone; their state
        // changes still count, only the label is skipped.
        if (!Handle() || destroyed) return;
        const size_t cut = file_.find_last_of('\\');
        const std::string name = cut == std::string::npos ? file_ : file_.substr(cut + 1);
        const std::string text = file_.empty() ? std::string() : (playing_ ? "Stop  " : "Play  ") + name;
        pw::SetDlgItemText(Handle(), kFiPlayer, text.c_str());
    }

    ProjektInfo* project_ = nullptr;
    std::string file_;
    bool playing_ = false;
};

// Outlives the dialog, so the auto play choice carries over to the next one opened in the same
// run.
bool g_autoPlay = false;
// The preview player of the import or video file dialog that is open (one at a time).
CMediaPlayerWrapper* g_previewPlayer = nullptr;

// ---- The import dialog's extension area ----

struct CFormatImportDialog {
    // 8 selects the video templates and the greater minimum height. 1 is the type whose filter
    // index is remembered between dialogs.
    int fileType = 1;
    pw::FileDialogRequest request;
    // The request holds a pointer to this template, so the whole object must live until the file
    // dialog has returned.
    pw::DialogTemplate area;
    // Created in WM_INITDIALOG and deleted by RunPreviewFileDialog. It stays null if the dialog
    // never gets as far as creating its area.
    CMediaPlayerWrapper* player = nullptr;
    // The path last handed to the player. Repeated selection messages for the same file are
    // compared with it, so they do not restart the preview.
    std::string previewFile;
    // True while the stored marker was written by this dialog. It tells the dialog's own marker
    // from one left at 1 by an earlier run.
    bool oggMarkerSet = false;
    bool clipStoreOnly = false;

    static intptr_t AreaProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l);
    bool PlayerUsable() const { return player && !player->destroyed && player->Handle(); }
    void SetPreviewEnabled(pw::HWND area, bool on);
    void Layout(pw::HWND area);
    void OnFileNameChange(pw::HWND area);
    void ResetOggMarker() {
        // A marker this dialog did not write is left alone, so the block on Ogg previews outlasts
        // a dialog in which nothing else was previewed.
        if (!oggMarkerSet) return;
        GetQor4App().WriteProfileInt(kFiSection, kFiOggMarker, 0);
        oggMarkerSet = false;
    }
};

// Once the file dialog has placed the area under its controls: at least 530 by 405
// pixels (425 for video), the widening given to the combo and the text, the pane and
// its buttons kept to the right edge.
void CFormatImportDialog::Layout(pw::HWND h) {
    const pw::HWND fileDialog = pw::GetParent(h);
    pw::RECT wr{};
    pw::GetWindowRect(fileDialog, &wr);
    const int32_t wide = std::max<int32_t>(530, wr.right - wr.left);
    const int32_t high = std::max<int32_t>(fileType == 8 ? 425 : 405, wr.bottom - wr.top);
    // The file dialog is resized before its client area is read, because the new width decides how
    // far the area can grow.
    pw::MoveWindow(fileDialog, wr.left, wr.top, wide, high, true);
    pw::RECT ar{}, fc{};
    // The area's width is taken before it is moved; the difference from the file dialog's client
    // width is the room to hand out below.
    pw::GetClientRect(h, &ar);
    pw::GetClientRect(fileDialog, &fc);
    const pw::RECT at = ChildRect(fileDialog, h);
    pw::MoveWindow(h, at.left, at.top, fc.right, ar.bottom, true);
    // The widening goes to the combo and the text; the pane and its buttons keep
    // to the right edge.
    const int32_t extra = fc.right - ar.right;
    // Nothing is moved when there is no gain, so the controls are not pushed together or off the
    // left side.
    if (extra > 0) {
        for (int id : {kFiRecent, kFiText, kFiAutoPlay, kFiOptions}) {
            const pw::HWND c = pw::GetDlgItem(h, id);
            if (!c) continue;
            const pw::RECT r = ChildRect(h, c);
            const bool grow = id == kFiRecent || id == kFiText;
            pw::MoveWindow(c, grow ? r.left : r.left + extra, r.top, r.right - r.left + (grow ? extra : 0), r.bottom - r.top,
                           true);
        }
        if (player && player->Handle()) {
            const pw::RECT r = ChildRect(h, player->Handle());
            pw::MoveWindow(player->Handle(), r.left + extra, r.top, r.right - r.left, r.bottom - r.top, true);
        }
    }
}

void CFormatImportDialog::SetPreviewEnabled(pw::HWND area, bool on) {
    if (!on) {
        if (PlayerUsable()) {
            player->Stop();
            // The empty path releases the held project, so no file stays open while previews are
            // off.
            player->Open("");
            pw::EnableWindow(player->Handle(), false);
        }
        pw::CheckDlgButton(area, kFiAutoPlay, pw::BST_UNCHECKED);
        pw::SetDlgItemText(area, kFiText, "");
        // Forgetting the path lets the same file load again once previews are back on; otherwise
        // it would count as already shown.
        previewFile.clear();
    } else if (PlayerUsable()) {
        pw::EnableWindow(player->Handle(), true);
    }
    pw::EnableWindow(pw::GetDlgItem(area, kFiAutoPlay), on);
}

void CFormatImportDialog::OnFileNameChange(pw::HWND area) {
    const pw::HWND fileDialog = pw::GetParent(area);
    const std::string name = ItemText(fileDialog, pw::kFdName);
    // Quotes mean that several files are selected. No single file can be described then, so the
    // text and the preview stay as they are.
    if (name.empty() || name.find('"') != std::string::npos) return;
    // A name with a colon or a leading backslash is taken as a full path; a plain "take.wav" is
    // joined to the folder the dialog shows.
    const std::string path = (name.find(':') != std::string::npos || name[0] == '\\') ? name : pw::FileDialogFolder(fileDialog) + name;
    // This drops half-typed names and others that do not name an existing file.
    if (!plat::os::FileExistsWin(path)) return;
    // The text is filled before the preview checks, so file details appear even when previews are
    // off.
    const bool previewable = ShowImportFileInfo(area, path);
    if (!PreviewAllowed() || !PlayerUsable() || strcasecmp(path.c_str(), previewFile.c_str()) == 0) return;
    // The old file falls silent even if the new one turns out not to be previewable.
    player->Stop();
    bool play = previewable;
    if (play && UpperExt(path) == ".OGG") {
        // An Ogg preview that never returned left the marker at 1: no Ogg previews
        // until another file has been previewed.
        if (GetQor4App().GetProfileInt(kFiSection, kFiOggMarker, 0) == 1 && !oggMarkerSet) play = false;
        else {
            // Written before the file is opened: if the program ends inside the Ogg preview, the 1
            // stays behind for the next run to find.
            GetQor4App().WriteProfileInt(kFiSection, kFiOggMarker, 1);
            oggMarkerSet = true;
        }
    } else if (play) {
        // A previewable file of another type resets the marker whoever set it, which lifts the
        // block on Ogg files.
        GetQor4App().WriteProfileInt(kFiSection, kFiOggMarker, 0);
        oggMarkerSet = false;
    }
    if (!play) {
        player->Open("");
        player->autoPlay = g_autoPlay;
        // With no path remembered, selecting the same file again repeats these checks rather than
        // being skipped.
        previewFile.clear();
        return;
    }
    // Recorded before the open and kept if that fails, so repeated messages do not try the same
    // file again.
    previewFile = path;
    player->Open(path);
}

intptr_t CFormatImportDialog::AreaProc(pw::HWND h, pw::UINT msg, pw::WPARAM w, pw::LPARAM l) {
    // Null until WM_INITDIALOG has stored the pointer. Messages can arrive before that, so the
    // other cases test self first.
    auto* self = reinterpret_cast<CFormatImportDialog*>(pw::GetWindowLongPtr(h, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            // l points to the request, whose custData is the CFormatImportDialog set by the
            // caller. Storing it in the window's user data gives later messages access to the same
            // object.
            auto* req = reinterpret_cast<pw::FileDialogRequest*>(l);
            self = reinterpret_cast<CFormatImportDialog*>(req->custData);
            pw::SetWindowLongPtr(h, pw::DWLP_USER, req->custData);
            FillRecentFolderCombo(h, kFiRecent, true);
            pw::CheckDlgButton(h, kFiAutoPlay, g_autoPlay ? pw::BST_CHECKED : pw::BST_UNCHECKED);
            pw::CheckDlgButton(h, kFiClipStore, (OptionFlags(6) & kImportClipStoreOnly) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
            // The pane over the placeholder, its control filling it.
            const bool video = self->fileType == 8;
            self->player = new CMediaPlayerWrapper(video ? 2170 : 2139, h);
            // Registered before the window exists; CloseMediaPreviewDevice copes with a player
            // that has no handle.
            g_previewPlayer = self->player;
            if (self->player->Create()) {
                const pw::RECT place = ChildRect(h, pw::GetDlgItem(h, kFiPlayerPlace));
                // Only the video pane takes the placeholder's height. The audio pane is a single
                // bar, 44 pixels high.
                const int32_t width = place.right - place.left, height = video ? place.bottom - place.top : 44;
                pw::MoveWindow(self->player->Handle(), place.left, place.top, width, height, true);
                pw::MoveWindow(self->player->Item(kFiPlayer), 0, 0, width, height, true);
                pw::ShowWindow(self->player->Handle(), pw::SW_SHOW);
                self->player->autoPlay = g_autoPlay;
            } else {
                // If the pane can't be created, the option itself is switched off. PreviewAllowed
                // then returns false and the controls are disabled below.
                SetOptionFlag(5, kImportNoPreview, true);
            }
            // Must follow the creation of the player, since it disables the player's window as
            // well as the check box.
            if (!PreviewAllowed()) self->SetPreviewEnabled(h, false);
            return 1;
        }
        case pw::WM_COMMAND: {
            if (!self) return 0;
            const int id = pw::LOWORD(w), code = pw::HIWORD(w);
            if (id == kFiRecent && code == pw::CBN_SELCHANGE) {
                OnRecentFolderSelected(h, kFiRecent);
                return 1;
            }
            if (id == kFiAutoPlay && code == pw::BN_CLICKED) {
                g_autoPlay = pw::IsDlgButtonChecked(h, kFiAutoPlay) == pw::BST_CHECKED;
                // The new setting counts from the next file opened; a file already held is neither
                // started nor stopped.
                if (self->PlayerUsable()) self->player->autoPlay = g_autoPlay;
                return 1;
            }
            if (id == kFiOptions && code == pw::BN_CLICKED) {
                // The preview state is applied again only after OK; cancelling the options leaves
                // the running preview alone.
                if (RunImportOptions(pw::GetParent(h))) self->SetPreviewEnabled(h, PreviewAllowed());
                return 1;
            }
            return 0;
        }
        case pw::WM_NOTIFY: {
            auto* n = reinterpret_cast<pw::OFNOTIFY*>(l);
            if (!self || !n) return 0;
            // Layout waits for this message because the file dialog has then placed its own
            // controls and the area. The folder is noted in the same pass by the next test.
            if (n->hdr.code == pw::CDN_INITDONE) self->Layout(h);
            if (n->hdr.code == pw::CDN_FOLDERCHANGE || n->hdr.code == pw::CDN_INITDONE) {
                NoteFolderChange(h, kFiRecent, pw::FileDialogFolder(pw::GetParent(h)));
            } else if (n->hdr.code == pw::CDN_SELCHANGE) {
                self->OnFileNameChange(h);
            } else if (n->hdr.code == pw::CDN_FILEOK) {
                // Read while the check box still exists; after the file dialog returns, its window
                // can no longer be asked.
                self->clipStoreOnly = pw::IsDlgButtonChecked(h, kFiClipStore) == pw::BST_CHECKED;
            }
            return 0;
        }
        default: return 0;
    }
}

void DeselectAllObjects(ProjektInfo* pi) {
    // Only the selection bit is cleared. ImportFileList relies on this so that the new group holds
    // the loaded objects and nothing selected before.
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t))
        for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o)) o->ple_Flags &= ~PLE_SELECTED;
}

// One file into the arrangement at `*position` on `*track`; afterwards the position
// is the object's end, or the track the next one with the different-tracks option.
// The Broadcast Wave time stamp of a loaded wave file as a position of the arrangement
// (samples since midnight at the file's rate, taken to the arrangement's rate); false
// for a file without one.
bool SyncPositionOf(ProjektInfo* wave, ProjektInfo* target, int32_t* at) {
    // Only the file's first track is asked for a time stamp. On every false return *at is
    // untouched, so the caller's position stays in force.
    SampleInfo* first = HeadOf<SampleInfo>(&wave->pi_TrackList);
    BextInfo bext;
    if (!first || !(first->si_TrackFlags2 & TF2_BWF) || !GetTrackBext(first, &bext)) return false;
    // A file without a rate counts as 44100, and an arrangement without one takes the file's rate,
    // which leaves the stamp unscaled.
    const int64_t fileRate = wave->pi_SampleRate > 0 ? wave->pi_SampleRate : 44100;
    const int64_t rate = target->pi_SampleRate > 0 ? target->pi_SampleRate : fileRate;
    // A stamp of 480000 at 48000 Hz is 10 seconds, which becomes 441000 in an arrangement at 44100
    // Hz. Long double keeps the product from overflowing 64-bit integers.
    const long double scaled = static_cast<long double>(bext.TimeReference) * rate / fileRate;
    // The start is capped so that start plus length stays within 0x78000000 and the result fits 32
    // bits. A file longer than that gets room 0 and starts at 0.
    const int64_t room = std::max<int64_t>(0, 0x78000000 - static_cast<int64_t>(wave->pi_Length));
    *at = static_cast<int32_t>(std::min<long double>(scaled + 0.5L, static_cast<long double>(room)));
    return true;
}

bool LoadIntoArrangement(ProjektInfo* target, const std::string& path, int32_t* position, int32_t* track,
                         std::vector<PlayListEntry*>* loaded) {
    // This branch adds nothing to `loaded`, so MIDI objects take no part in the grouping, and it
    // returns true even after a failed import, so the list carries on.
    if (IdentifyFileType(path) == FT_MIDI) {
        // MIDI objects at the position on the track (the file's message names a failure).
        ImportMidiFile(path, target, *position, *track);
        return true;
    }
    ProjektInfo* wave = LoadAudioFile(target, 0, path.c_str(), 0, 1, 1);
    if (!wave || !IsProjektValid(wave)) return false;
    // Neither insert call is handed the wave. It is made the focus and current project, with its
    // whole length as the range, before they run.
    GI->gi_FocusProject = wave;
    GI->gi_CurrentProject = wave;
    wave->pi_RangeInfo.ri_Left = 0;
    wave->pi_RangeInfo.ri_Right = wave->pi_Length;
    // Receives the track the insert reports. With the different-tracks option, a file placed on
    // track 2 sends the next one to track 3 at the same position; otherwise the next file starts
    // where this one ends.
    int32_t placed = *track;
    const bool ownTrack = OptionFlags(5) & kImportToDifferentTracks;
    int32_t at = *position;
    // With the option off, or with no time stamp in the file, `at` keeps the running position.
    const bool synced = (OptionFlags(5) & kImportSyncPositions) && SyncPositionOf(wave, target, &at);
    PlayListEntry* o = ownTrack ? InsertWaveObjectOnTrack(target, at, *track, 0xC0C0C0, 0x804000, 0, "", 1, 1, &placed)
                                : InsertWaveObject(target, at, *track, 0xC0C0C0, 0x804000, 0, "", 1, &placed, 1, 0);
    // Set back before the result is tested, so a failed insert does not leave the wave as the
    // current project.
    GI->gi_CurrentProject = target;
    if (!o) return false;
    CreateUndoProjekt(target, kUndoTextLoadedFile, 0, 0);
    NotifyObjectChanged(target, o, 1);
    // Kept for the grouping at the end of ImportFileList; the list does not own the objects.
    loaded->push_back(o);
    // A file placed at its own time stamp leaves the load position where it was.
    if (ownTrack) *track = placed + 1;
    else if (!synced) *position = o->ple_EndZeit;
    return true;
}

}  // namespace

// ---- Recent folders ----

std::vector<std::string>& ImportFolderHistory() {
    // Shared by every import dialog for the whole run. The newest folder is last, so back() is the
    // one shown now and the entry before it is the "last folder".
    static std::vector<std::string> history;
    return history;
}

void FillRecentFolderCombo(pw::HWND dialog, int comboId, bool special) {
    const pw::HWND combo = pw::GetDlgItem(dialog, comboId);
    if (!combo) return;
    pw::SendMessage(combo, pw::CB_RESETCONTENT, 0, 0);
    // The item data goes to the index that CB_ADDSTRING returns, because a sorted combo may not
    // put the new text at the end.
    const auto add = [combo](const std::string& text, intptr_t data) {
        const auto i = pw::SendMessage(combo, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(text.c_str()));
        pw::SendMessage(combo, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(i), data);
    };
    if (special) {
        // Offered only while there is a current project, so the row of every later entry can
        // shift. Selections are therefore read from the item data, not from the row.
        if (GI && GI->gi_CurrentProject) add(LoadResString(1616, "<Current project folder>"), kFiCurrentProjectData);
        add(LoadResString(1624, "<Last Folder>"), kFiLastFolderData);
    }
    const auto& recent = RecentFolders();
    // The data is the index in the recent list, gaps included: if entry 1 of three is empty, the
    // two rows carry 0 and 2.
    for (size_t i = 0; i < recent.size(); ++i)
        if (!recent[i].empty()) add(plat::os::ShownPath(recent[i]), static_cast<intptr_t>(i));
    FitComboDropWidth(combo);
}

void OnRecentFolderSelected(pw::HWND dialog, int comboId) {
    const pw::HWND combo = pw::GetDlgItem(dialog, comboId);
    const auto sel = pw::SendMessage(combo, pw::CB_GETCURSEL, 0, 0);
    if (sel < 0) return;
    const intptr_t data = pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(sel), 0);
    auto& recent = RecentFolders();
    auto& history = ImportFolderHistory();
    std::string folder;
    if (data >= 0 && static_cast<size_t>(data) < recent.size()) folder = recent[static_cast<size_t>(data)];
    else if (data == kFiCurrentProjectData) folder = ProjectFolder();
    else if (data == kFiLastFolderData && history.size() >= 2) {
        // The current folder is dropped to reach the one before: A, B becomes A. When the dialog
        // then reports A, NoteFolderChange finds it already last and adds nothing.
        history.pop_back();
        folder = history.back();
    }
    // Reached with an empty folder when no project folder is known or the history has fewer than
    // two entries.
    if (folder.empty()) return;
    if (!plat::os::IsDirectory(folder)) {
        // A folder that no longer exists leaves the shared list. The combo must then be filled
        // again, because the indices behind the erased entry have moved down by one.
        if (data >= 0) recent.erase(recent.begin() + data);
        FillRecentFolderCombo(dialog, comboId, true);
        return;
    }
    // The folder typed as the file name and confirmed makes the file dialog go there;
    // the typed name comes back afterwards.
    const pw::HWND fileDialog = pw::GetParent(dialog);
    // Saved first, since the file name field is borrowed for the folder below.
    const std::string typed = ItemText(fileDialog, pw::kFdName);
    pw::SetDlgItemText(fileDialog, pw::kFdName, folder.c_str());
    pw::SendMessage(fileDialog, pw::WM_COMMAND, pw::MAKEWPARAM(pw::IDOK, pw::BN_CLICKED), 0);
    pw::SetDlgItemText(fileDialog, pw::kFdName, typed.c_str());
}

void NoteFolderChange(pw::HWND dialog, int comboId, const std::string& folderIn) {
    // Both sides of the comparisons get a trailing backslash, so "C:\Audio" and "C:\Audio\" count
    // as the same folder.
    const std::string folder = WithBackslash(folderIn);
    auto& history = ImportFolderHistory();
    // Walking back to the folder before leaves the history as it is.
    if (history.empty() || strcasecmp(history.back().c_str(), folder.c_str()) != 0) {
        // The oldest entry goes before a fifth would be added, so the history holds at most four.
        if (history.size() > 3) history.erase(history.begin());
        history.push_back(folder);
    }
    const pw::HWND combo = pw::GetDlgItem(dialog, comboId);
    const auto count = pw::SendMessage(combo, pw::CB_GETCOUNT, 0, 0);
    const auto& recent = RecentFolders();
    // -1 clears the combo's selection when the folder is not a recent one. The special entries
    // have negative data and so are never picked here.
    intptr_t show = -1;
    for (intptr_t i = 0; i < count; ++i) {
        const intptr_t data = pw::SendMessage(combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0);
        if (data >= 0 && static_cast<size_t>(data) < recent.size() &&
            strcasecmp(WithBackslash(recent[static_cast<size_t>(data)]).c_str(), folder.c_str()) == 0)
            show = i;
    }
    // CB_SETCURSEL sends no CBN_SELCHANGE, so showing the folder does not start another folder
    // change.
    pw::SendMessage(combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(show), 0);
}

// ---- The text panel ----

bool ShowImportFileInfo(pw::HWND dialog, const std::string& path) {
    // The info text and this flag come from the same call; OnFileNameChange uses the flag to
    // decide whether the player may open the file.
    bool previewable = false;
    const std::string text = ImportFileInfoText(path, &previewable);
    pw::SetDlgItemText(dialog, kFiText, text.c_str());
    return previewable;
}

// ---- Options ----

CFormatImportOptions::CFormatImportOptions(pw::HWND parent) : DialogWindow(692, parent) {}

bool CFormatImportOptions::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND h = Handle();
    const uint32_t f = OptionFlags(5);
    // Button 201 stands for neither of the other two orders, so it has no flag of its own and OnOK
    // does not read it.
    pw::CheckDlgButton(h, 201, (f & (kImportAlphabetical | kImportSyncPositions)) ? pw::BST_UNCHECKED : pw::BST_CHECKED);
    pw::CheckDlgButton(h, 4053, (f & kImportAlphabetical) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(h, 291, (f & kImportSyncPositions) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    pw::CheckDlgButton(h, (f & kImportToDifferentTracks) ? 4055 : 4054, pw::BST_CHECKED);
    pw::CheckDlgButton(h, 4056, (f & kImportNoPreview) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    // Button 4057 shows the opposite of its flag: checked means kImportPreviewWithAsio is off.
    // OnOK turns it round again.
    pw::CheckDlgButton(h, 4057, (f & kImportPreviewWithAsio) ? pw::BST_UNCHECKED : pw::BST_CHECKED);
    pw::CheckDlgButton(h, 319, (f & kImportGroupObjects) ? pw::BST_CHECKED : pw::BST_UNCHECKED);
    return true;
}

void CFormatImportOptions::OnOK() {
    const pw::HWND h = Handle();
    const auto on = [h](int id) { return pw::IsDlgButtonChecked(h, id) == pw::BST_CHECKED; };
    // With 201 chosen, this call and the next both clear their flags, and that is how that choice
    // is stored.
    SetOptionFlag(5, kImportAlphabetical, on(4053));
    SetOptionFlag(5, kImportSyncPositions, on(291));
    SetOptionFlag(5, kImportToDifferentTracks, on(4055));
    SetOptionFlag(5, kImportNoPreview, on(4056));
    SetOptionFlag(5, kImportPreviewWithAsio, !on(4057));
    SetOptionFlag(5, kImportGroupObjects, on(319));
    DialogWindow::OnOK();
}

bool RunImportOptions(pw::HWND parent) {
    CFormatImportOptions dlg(parent);
    // Any other way of closing returns false with the flags unchanged, because only OnOK writes
    // them.
    return dlg.DoModal() == pw::IDOK;
}

// ---- Import ----

bool ImportFileList(ProjektInfo* project, const std::vector<std::string>& files, bool intoProject) {
    // A project that is neither valid nor virtual counts as none, so its files open as projects of
    // their own.
    if (project && !IsProjektValid(project) && !IsVirtualProjekt(project)) project = nullptr;
    ProjektInfo* target = intoProject ? project : nullptr;
    // Only a virtual project outside the wave view gets objects placed one after another. Any
    // other target has the files loaded straight into it.
    const bool arrangement = target && IsVirtualProject(target) && !IsWaveView(target) && GI;
    // The range is copied because loading can change it; it is put back once the list is done.
    const RangeInfo range = arrangement ? target->pi_RangeInfo : RangeInfo{};
    int32_t position = arrangement ? target->pi_RangeInfo.ri_Left : 0;
    // A negative index, as when there is no current track, becomes track 0.
    int32_t track = arrangement ? std::max(0, GetCurrentTrackIndex(target)) : 0;
    std::vector<PlayListEntry*> loaded;
    // The first failure ends both loops. Files loaded before it stay in the project.
    bool ok = true;

    // One file of the list, or of a playlist.
    const auto importOne = [&](const std::string& path, bool more) {
        // A .VIP file opens as a project of its own even when a target was given.
        if (UpperExt(path) == ".VIP") return OpenFileByType(path, 1, 1, nullptr, nullptr, 0) != nullptr;
        if (!target) return OpenFileByType(path, 1, 1, nullptr, nullptr, 0) != nullptr;
        if (!arrangement) return LoadAudioFile(target, 0, path.c_str(), 1, 1, 1) != nullptr;
        // Set while further files follow and cleared once after the loop, so it also goes away
        // when the list stops early.
        if (more) target->pi_State |= 0x10;
        return LoadIntoArrangement(target, path, &position, &track, &loaded);
    };
    for (size_t i = 0; i < files.size() && ok; ++i) {
        // Names from the caller are brought to Windows form here; playlist entries are used just
        // as ReadPlaylist returns them.
        const std::string path = plat::os::ToWindowsPath(files[i]);
        const bool more = i + 1 < files.size();
        if (UpperExt(path) == ".M3U") {
            const std::vector<std::string> list = ReadPlaylist(path);
            // For a playlist of three at the end of the list, `more` is true, true, false; with
            // another file after it, all three are true. A playlist named inside a playlist is not
            // opened up, because importOne has no such branch.
            for (size_t k = 0; k < list.size() && ok; ++k) ok = importOne(list[k], more || k + 1 < list.size());
        } else {
            ok = importOne(path, more);
        }
    }
    // The target is checked again because loading ran in between. This also runs after a failure,
    // so the state bit and the range are restored either way.
    if (arrangement && IsVirtualProjekt(target)) {
        target->pi_State &= ~0x10u;
        target->pi_RangeInfo = range;
        // A group needs at least two objects, so a single loaded file stays ungrouped.
        if ((OptionFlags(5) & kImportGroupObjects) && loaded.size() > 1) {
            DeselectAllObjects(target);
            // Grouping works on the selection, so the loaded objects are the only ones selected at
            // this point.
            for (PlayListEntry* o : loaded) o->ple_Flags |= PLE_SELECTED;
            GroupSelectedObjects(target);
        }
        UpdateProjectCaption(target);
        UpdateProjectWindow(target, 1);
    }
    return ok;
}

namespace {
// Runs the file dialog with its preview pane; the player is stopped, closed and
// deleted when the dialog ends.
bool RunPreviewFileDialog(CFormatImportDialog& dlg) {
    const bool ok = pw::RunFileDialog(dlg.request);
    // Coming back from the dialog shows that the Ogg preview did not take the program down, so the
    // dialog's own marker can go.
    dlg.ResetOggMarker();
    // Must come before the delete: it stops playback and clears g_previewPlayer, which would
    // otherwise point at freed memory.
    CloseMediaPreviewDevice();
    delete dlg.player;
    dlg.player = nullptr;
    return ok;
}
}  // namespace

void CloseMediaPreviewDevice() {
    CMediaPlayerWrapper* p = g_previewPlayer;
    // Cleared before any work, so a second call, or one made when no dialog is open, returns at
    // once.
    g_previewPlayer = nullptr;
    if (!p) return;
    if (!p->destroyed && p->Handle()) p->Stop();
    // An empty path stops playback and closes the project, even when the window has already gone
    // and the Stop above was skipped.
    p->Open("");
}

bool ChooseVideoFile(std::string* path, int filterId) {
    if (!path) return false;
    CFormatImportDialog dlg;
    dlg.fileType = 8;
    plat::res::LoadDialogResource(2168, &dlg.area);
    pw::FileDialogRequest& req = dlg.request;
    req.title = "Media filename... ";
    req.filter = LoadResString(filterId, "All Files (*.*)|*.*||");
    // The folder of the current path, else the last import folder.
    const size_t cut = path->find_last_of("\\/");
    req.folder = cut != std::string::npos ? path->substr(0, cut) : GetFileKindFolder(17, nullptr, nullptr);
    // The size test keeps a lone backslash, which is a root and would otherwise become empty.
    if (req.folder.size() > 1 && req.folder.back() == '\\') req.folder.pop_back();
    req.filterIndex = 1;
    req.flags = pw::OFN_EXPLORER | pw::OFN_FILEMUSTEXIST | pw::OFN_HIDEREADONLY | pw::OFN_ENABLETEMPLATE |
                pw::OFN_ENABLEHOOK;
    req.childTemplate = &dlg.area;
    req.childProc = &CFormatImportDialog::AreaProc;
    req.custData = reinterpret_cast<pw::LPARAM>(&dlg);
    // On cancel, or with no name returned, *path and the remembered folder stay as they were.
    if (!RunPreviewFileDialog(dlg) || req.names.empty()) return false;
    const std::string folder = WithBackslash(req.folder);
    const std::string& n = req.names.front();
    *path = (n.find(':') != std::string::npos || n[0] == '\\') ? n : folder + n;
    // Kind 17 is also what LoadAudioStartFolder reads, so a video choice moves the start folder of
    // the next import too.
    SetFileKindFolder(17, nullptr, folder.c_str());
    AddRecentFolder(folder);
    return true;
}

std::string LoadAudioStartFolder(const ProjektInfo* project) {
    // The last folder the user chose in this dialog; the program's own audio folder
    // is the setting's default, not a choice, and lies beside the program.
    const std::string remembered = GetFileKindFolder(17, nullptr, nullptr);
    const std::string& prog = GetEngineSettings().ProgramFolder;
    // "Audio\" is appended without a separator, so the program folder must already end in a
    // backslash.
    const std::string programAudio = (prog.empty() ? plat::os::ProgramFolderWin() : prog) + "Audio\\";
    if (!remembered.empty() && !plat::os::EqualsNoCase(WithBackslash(remembered), programAudio) &&
        plat::os::IsDirectory(remembered))
        return remembered;
    // Reached when the remembered folder is empty, is the program's own audio folder or no longer
    // exists. The project's folder comes next, then the user's projects folder.
    if (project && project->pi_Folder[0] && plat::os::IsDirectory(project->pi_Folder)) return project->pi_Folder;
    return plat::os::UserProjectsFolderWin();
}

bool ImportAudioFiles(ProjektInfo* project, int fileType) {
    const bool video = fileType == 8;
    CFormatImportDialog dlg;
    dlg.fileType = fileType;
    plat::res::LoadDialogResource(video ? 2168 : 2140, &dlg.area);
    pw::FileDialogRequest& req = dlg.request;
    req.title = LoadResString(video ? 19411 : 38, video ? "Open Video File..." : "Open Audio File...");
    req.filter = LoadResString(video ? 21291 : 1061, "All Files (*.*)|*.*||");
    req.folder = LoadAudioStartFolder(project);
    if (req.folder.size() > 1 && req.folder.back() == '\\') req.folder.pop_back();
    // Other file types start at the first filter, and their choice is not stored afterwards
    // either.
    req.filterIndex = fileType == 1 ? RememberedFilterIndex(req.filter) : 1;
    req.flags = pw::OFN_EXPLORER | pw::OFN_ALLOWMULTISELECT | pw::OFN_FILEMUSTEXIST | pw::OFN_HIDEREADONLY |
                pw::OFN_ENABLETEMPLATE | pw::OFN_ENABLEHOOK;
    req.childTemplate = &dlg.area;
    req.childProc = &CFormatImportDialog::AreaProc;
    req.custData = reinterpret_cast<pw::LPARAM>(&dlg);
    // Runs before the dialog opens, so the project's playback is over when a preview starts. The
    // hook may be unset.
    if (auto& h = GetFileDialogHooks(); h.stopPlaybackAndCloseUnits) h.stopPlaybackAndCloseUnits();
    const bool ok = RunPreviewFileDialog(dlg);
    if (!ok || req.names.empty()) return false;
    std::string folder = WithBackslash(req.folder);
    SetFileKindFolder(17, nullptr, folder.c_str());
    AddRecentFolder(folder);
    if (fileType == 1) RememberFilterIndex(req.filter, req.filterIndex);
    std::vector<std::string> names = req.names;
    // Sorting changes the load order and so the placing in the arrangement. Names that differ only
    // in case keep the order the dialog gave them.
    if (OptionFlags(5) & kImportAlphabetical)
        std::stable_sort(names.begin(), names.end(),
                         [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    std::vector<std::string> paths;
    for (const std::string& n : names) paths.push_back((n.find(':') != std::string::npos || n[0] == '\\') ? n : folder + n);
    // Stored only after files were chosen, so cancelling keeps the earlier setting. The video
    // dialog does not change it.
    if (!video) SetOptionFlag(6, kImportClipStoreOnly, dlg.clipStoreOnly);
    // The files chosen are the user's own choice; those a chosen playlist names are not.
    const plat::vst::UserOpensFiles user(paths);
    // With the clip store box checked, audio files are not loaded into the project but opened on
    // their own. Video ignores the box.
    ImportFileList(project, paths, video || !dlg.clipStoreOnly);
    // True means that files were chosen; it does not tell whether each of them loaded.
    return true;
}
