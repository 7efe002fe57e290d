// The Media Link dialog (135) and the video hooks of playback, synchronisation and
// the notifications.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "app/commands/VisualisationCommands.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FormatImport.h"
#include "app/settings/Settings.h"
#include "app/shell/MainFrame.h"
#include "app/video/VideoWindow.h"
#include "audio/play/PlayServices.h"
#include "audio/record/RecordNames.h"
#include "audio/record/RecordRun.h"
#include "audio/sync/MidiSync.h"
#include "audio/sync/SyncState.h"
#include "edit/objects/ProjectLength.h"
#include "engine/projects/ChangeNotify.h"
#include "engine/EngineSettings.h"
#include "engine/base/Locks.h"
#include "engine/projects/MediaLinkSettings.h"
#include "engine/base/Messages.h"
#include "media/video/ProjectVideo.h"
#include "platform/res/Resources.h"
#include "platform/res/Strings.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/os/files/Path.h"
#include "view/arrangement/ViewState.h"
#include "view/commands/OpenByType.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

namespace {

constexpr int kFile = 123, kBrowse = 154, kStart = 101, kRatio = 188, kPlayAlways = 184, kReload = 187, kSync = 291,
              kNoSound = 185, kInWindow = 190, kTrack = 191, kFrames = 195, kPrioritize = 3932, kOverlay = 4616,
              kFrameWindow = 4053, kPreview = 189, kRemove = 113, kExtract = 192, kReplace = 193, kCopy = 194;
// Buttons that leave for another page. The two arrays run in parallel: button 3836 at index 1
// leads to command 33928 at index 1, so they must be changed together.
constexpr int kPages[4] = {3817, 3836, 3819, 3821};
constexpr int32_t kPageCommands[4] = {33927, 33928, 33870, 33019};

// The dialog's working copy of a link. RunMediaLinkDialog fills it from the project, or from the
// program's settings when pi is null, and writes it back after OK.
struct CMidiLink {
    ProjektInfo* pi = nullptr;
    std::string path;
    uint32_t flags = 0;
    int32_t offset = 0;
    double ratio = 1.0;
    bool preview = false;
    bool ready = false;  // set once the dialog shows its values: later edits are the user's
    // The command of the page button that closed the dialog, 0 for none; it is posted to the main
    // frame after the dialog has ended.
    int32_t nextCommand = 0;
};

// The file start as text: in the project's time format, without a project as a time
// code at the program's rate.
constexpr int32_t kLinkRate = 44100;
// A negative start is formatted as its magnitude with "-" in front, so -44100 shows the text of
// 44100 after the sign. The max limits INT32_MIN to -INT32_MAX, whose negation still fits.
std::string FileStartText(ProjektInfo* pi, int32_t samples) {
    char buf[64] = {};
    if (pi) {
        const int32_t magnitude = samples < 0 ? -std::max(samples, -INT32_MAX) : samples;
        FormatPosition(pi, magnitude, buf, 0, 0, 0, sizeof buf);
        return samples < 0 ? "-" + std::string(buf) : std::string(buf);
    }
    FormatSmpteAtRate(kLinkRate, samples, buf, 0, sizeof buf);
    return buf;
}
// The inverse of FileStartText. Both must use the same format and the same kLinkRate, or a shown
// value would come back changed.
int32_t ParseFileStart(ProjektInfo* pi, const std::string& text) {
    if (pi) return ParseSignedPosition(pi, text.c_str(), 0);
    return static_cast<int32_t>(ParseSmpteAtRate(kLinkRate, text.c_str(), 0));
}

// Compares without regard to case, so "CLIP.BKV" matches. A path under four characters is refused
// before the substr, whose start would otherwise wrap around.
bool EndsWithBkv(const std::string& p) {
    if (p.size() < 4) return false;
    std::string e = p.substr(p.size() - 4);
    // The cast to unsigned char matters for accented letters: tolower is undefined for negative
    // char values.
    for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e == ".bkv";
}

// Controls that the dialog does not contain are skipped.
void EnableVideoControls(pw::HWND dlg, bool on) {
    for (int id : {kExtract, kCopy, kFrames, kTrack, kNoSound, kInWindow, kFrameWindow})
        if (pw::HWND c = pw::GetDlgItem(dlg, id)) pw::EnableWindow(c, on);
}

void ShowFileState(pw::HWND dlg, CMidiLink* d) {
    bool video = false;
    const bool usable = CheckLinkedMediaFile(d->pi, d->path.c_str(), &video);
    // Sets the whole group first; the project cases below then override single controls, so the
    // order matters.
    EnableVideoControls(dlg, usable && video);
    if (video && d->pi) {
        pw::EnableWindow(pw::GetDlgItem(dlg, kExtract), !EndsWithBkv(d->path));
        pw::EnableWindow(pw::GetDlgItem(dlg, kCopy), false);
        pw::EnableWindow(pw::GetDlgItem(dlg, kNoSound), (d->pi->pi_LinkFlags & 0x1000u) != 0);
        pw::EnableWindow(pw::GetDlgItem(dlg, kInWindow), false);
    }
    pw::EnableWindow(pw::GetDlgItem(dlg, kPlayAlways), !d->path.empty());
}

// The file field shows the stored path as this machine names it.
std::string ShownLinkPath(const std::string& path) { return path.empty() ? path : plat::os::ShownPath(path); }

// Takes the edit's path (typed as the program reads typed paths): a usable file sets
// bit 0, another one is refused.
void TakePath(pw::HWND dlg, CMidiLink* d) {
    const std::string typed = pw::GetDlgItemString(dlg, kFile);
    // The field holds the shown form of the path, so the comparison uses that form too. Leaving
    // the field without an edit ends here and does not close the open media.
    if (typed == ShownLinkPath(d->path)) return;
    const std::string text =
        typed.find_first_not_of(" \t") == std::string::npos ? std::string()
                                                              : plat::os::TypedPathToWindows(typed, plat::os::ProgramFolderWin());
    // The old media is closed before the path is replaced, whether or not the new file proves
    // usable.
    if (d->pi) CloseLinkedMedia(d->pi);
    d->path = text;
    bool video = false;
    if (!text.empty() && CheckLinkedMediaFile(d->pi, text.c_str(), &video)) {
        d->flags |= LF_PLAY;
        // The project's stream and window flags are taken into the working copy because OK
        // replaces the project's flags with it, except for LF_OPEN.
        if (d->pi) d->flags |= d->pi->pi_LinkFlags & (LF_STREAMS | LF_WINDOW);
        pw::CheckDlgButton(dlg, kPlayAlways, pw::BST_CHECKED);
        if (video) {
            // Only the check marks change here; OK reads them back into LF_TRACK and LF_FRAMES.
            pw::CheckDlgButton(dlg, kTrack, pw::BST_CHECKED);
            pw::CheckDlgButton(dlg, kFrames, pw::BST_CHECKED);
        }
    } else if (!text.empty()) {
        const char* text = plat::res::FindString(21270);
        ShowMessage(text ? text : "Wrong file format!", pw::MB_OK);
        // Path and field are both emptied, so the next TakePath finds them equal and does not
        // repeat the message.
        d->path.clear();
        pw::SetDlgItemText(dlg, kFile, "");
    }
    ShowFileState(dlg, d);
}

// The track and frame flags go together with LF_PLAY. In a project the media is closed and the
// change counted at once, without waiting for OK.
void RemoveLink(pw::HWND dlg, CMidiLink* d) {
    pw::CheckDlgButton(dlg, kPlayAlways, pw::BST_UNCHECKED);
    pw::EnableWindow(pw::GetDlgItem(dlg, kPlayAlways), false);
    d->flags &= ~(LF_PLAY | LF_TRACK | LF_FRAMES);
    d->path.clear();
    pw::SetDlgItemText(dlg, kFile, "");
    if (d->pi) {
        CloseLinkedMedia(d->pi);
        ++d->pi->pi_ChangeCount;
    }
    EnableVideoControls(dlg, false);
}

// Asks whether to load the sound of the video `link` (in `audio`) into the project;
// "Load audio" inserts it as an object at the file start.
void OfferAudioFile(ProjektInfo* pi, const std::string& audio, const std::string& link) {
    // Either kind of slash ends the folder part, so "C:\video\a.avi" is offered as "a.avi"; a path
    // without one is used whole.
    const size_t slash = link.find_last_of("\\/");
    const std::string name = slash == std::string::npos ? link : link.substr(slash + 1);
    char text[1024];
    std::snprintf(text, sizeof text, LoadResString(1114, "Load the audio track of \"%s\"?"), name.c_str());
    if (TwoChoiceRequester(text, 1115, 21247, nullptr, 0) != 1) return;
    // A negative link offset means the file starts later in the project: -88200 places the object
    // at sample 88200. Zero or a positive offset places it at 0.
    const int32_t at = pi->pi_LinkOffset >= 0 ? 0 : -pi->pi_LinkOffset;
    // The range is collapsed to the insertion point because LoadAudioFile gets no position among
    // its arguments.
    pi->pi_RangeInfo.ri_Left = pi->pi_RangeInfo.ri_Right = at;
    LoadAudioFile(pi, 0, audio.c_str(), 1, 0, 0);
}

// After a new link of a virtual project: the sound of an AVI video, or the wave file
// beside a JPEG video container, is offered as an object at the file start.
void OfferLinkedAudio(ProjektInfo* pi) {
    if (!pi || pi->pi_Kind != 2 || (pi->pi_Flags & PF_ONEWAVEVIEW) || !pi->pi_LinkFile[0]) return;
    const std::string link = pi->pi_LinkFile;
    std::string ext = link.size() >= 4 ? link.substr(link.size() - 4) : "";
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string audio;
    if (ext == ".avi") {
        // The AVI itself serves as the sound file, provided its facts can be read and list at
        // least one audio stream.
        plat::codec::VideoFileFacts facts;
        if (plat::codec::ReadVideoFileFacts(plat::os::ToLocalPath(link), &facts) && facts.audioStreams > 0) audio = link;
    } else if (ext == ".bkv" && (pi->pi_LinkFlags & LF_STREAMS)) {
        // Two namings are tried. "clip.bkv" looks for "clip.WAV"; for "clip.wav.bkv" the stem is
        // already "clip.wav", which is taken when "clip.wav.WAV" does not exist.
        const std::string stem = link.substr(0, link.size() - 4);
        if (plat::os::FileExistsWin(stem + ".WAV")) audio = stem + ".WAV";
        else if (plat::os::FileExistsWin(stem)) audio = stem;
    }
    if (!audio.empty()) OfferAudioFile(pi, audio, link);
}

// The CMidiLink arrives as the WM_INITDIALOG parameter and is kept in DWLP_USER. It is null for
// messages that come before that, which is why WM_COMMAND tests it.
intptr_t MediaLinkProc(pw::HWND dlg, pw::UINT msg, pw::WPARAM wp, pw::LPARAM lp) {
    auto* d = reinterpret_cast<CMidiLink*>(pw::GetWindowLongPtr(dlg, pw::DWLP_USER));
    switch (msg) {
        case pw::WM_INITDIALOG: {
            d = reinterpret_cast<CMidiLink*>(lp);
            pw::SetWindowLongPtr(dlg, pw::DWLP_USER, lp);
            pw::SetDlgItemText(dlg, kFile, ShownLinkPath(d->path).c_str());
            char buf[64];
            pw::SetDlgItemText(dlg, kStart, FileStartText(d->pi, d->offset).c_str());
            std::snprintf(buf, sizeof buf, "%g", d->ratio);
            pw::SetDlgItemText(dlg, kRatio, buf);
            const EngineSettings& s = GetEngineSettings();
            // Most checks mirror a bit of the link's flags. kPrioritize and kOverlay come from the
            // engine settings instead, so they apply to the whole program, and 3820 is set in
            // every case.
            const std::pair<int, bool> checks[] = {
                {kPlayAlways, (d->flags & LF_PLAY) != 0},  {kReload, (d->flags & LF_RELOAD) != 0},
                {kSync, (d->flags & LF_SYNC) != 0},        {kNoSound, (d->flags & LF_NO_SOUND) != 0},
                {kInWindow, (d->flags & LF_IN_WINDOW) != 0}, {kTrack, (d->flags & LF_TRACK) != 0},
                {kFrames, (d->flags & LF_FRAMES) != 0},    {kPrioritize, (s.Flags4 & 0x10000u) != 0},
                {kOverlay, (s.Flags7 & 0x20u) != 0},       {3820, true}};
            for (auto [id, on] : checks) pw::CheckDlgButton(dlg, id, on ? pw::BST_CHECKED : pw::BST_UNCHECKED);
            // A wave project has no mixer setup: the buttons after it move up into its place.
            if (d->pi && (d->pi->pi_Kind == 1 || (d->pi->pi_Flags & PF_ONEWAVEVIEW))) {
                // Listed in the order of their places: the first is hidden and each later button
                // takes the place of the one before it, so 3820 moves to where 3819 was.
                const int order[4] = {3819, 3820, 3821, 3836};
                pw::RECT places[4]{};
                for (int i = 0; i < 4; ++i) {
                    // All four places are measured before any button moves; measuring during the
                    // moves would read places already changed.
                    pw::GetWindowRect(pw::GetDlgItem(dlg, order[i]), &places[i]);
                    pw::POINT tl{places[i].left, places[i].top}, br{places[i].right, places[i].bottom};
                    // GetWindowRect answers in screen coordinates, while MoveWindow needs those of
                    // the dialog's client area.
                    pw::ScreenToClient(dlg, &tl);
                    pw::ScreenToClient(dlg, &br);
                    places[i] = {tl.x, tl.y, br.x, br.y};
                }
                pw::ShowWindow(pw::GetDlgItem(dlg, 3819), pw::SW_HIDE);
                for (int i = 1; i < 4; ++i)
                    pw::MoveWindow(pw::GetDlgItem(dlg, order[i]), places[i - 1].left, places[i - 1].top,
                                   places[i - 1].right - places[i - 1].left, places[i - 1].bottom - places[i - 1].top,
                                   true);
            }
            ShowFileState(dlg, d);
            // Filling the fields above already sent EN_CHANGE. Had those been taken as edits, the
            // ratio would be parsed back from its "%g" text, which keeps six digits: 1.0009765
            // would become 1.00098.
            d->ready = true;
            return 1;
        }
        case pw::WM_COMMAND: {
            if (!d) return 0;
            const int id = pw::LOWORD(wp);
            const int code = pw::HIWORD(wp);
            switch (id) {
                case kFile:
                    if (code == pw::EN_KILLFOCUS) TakePath(dlg, d);
                    else if (code == pw::EN_CHANGE) {
                        // While typing, only the play check follows, depending on whether there is
                        // text. The file is tested in TakePath, once the field loses the focus.
                        const bool any = !pw::GetDlgItemString(dlg, kFile).empty();
                        if (!any) pw::CheckDlgButton(dlg, kPlayAlways, pw::BST_UNCHECKED);
                        pw::EnableWindow(pw::GetDlgItem(dlg, kPlayAlways), any);
                    }
                    return 1;
                case kBrowse: {
                    std::string chosen = d->path;
                    if (!ChooseVideoFile(&chosen, 21286)) return 1;
                    // Video types that play slowly: the advice to convert them, unless it
                    // was asked not to be shown again.
                    std::string ext = chosen.size() >= 4 ? chosen.substr(chosen.size() - 4) : "";
                    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                    const bool slow = ext == ".mpg" || ext == ".vob" || ext == ".avi" || ext == ".wmv" ||
                                      ext == ".asf" || ext == ".mov";
                    if (slow && !(GetEngineSettings().Flags6 & 0x40000000u)) {
                        int showAgain = 1;
                        const int answer = TwoChoiceRequester(LoadResString(1626, ""), 29512, 21368, &showAgain, 0);
                        if (!showAgain) {
                            // The engine's copy is the one tested above; the second line puts the
                            // same bit into the stored settings.
                            GetEngineSettings().Flags6 |= 0x40000000u;
                            GetSettings().Flags6 |= 0x40000000u;
                        }
                        // Any answer but the first drops the chosen file, though a wish not to be
                        // asked again has already been kept.
                        if (answer != 1) return 1;
                    }
                    // The choice goes through the field, so a browsed path takes the same way
                    // through TakePath as a typed one.
                    pw::SetDlgItemText(dlg, kFile, ShownLinkPath(chosen).c_str());
                    TakePath(dlg, d);
                    return 1;
                }
                case kStart:
                    if (code == pw::EN_CHANGE && d->ready)
                        d->offset = ParseFileStart(d->pi, pw::GetDlgItemString(dlg, kStart));
                    return 1;
                case kRatio:
                    if (code == pw::EN_CHANGE && d->ready) {
                        // Text that is no number gives 0, and such values leave the last good
                        // ratio in place. While "0.5" is typed, "0" and "0." are ignored. The
                        // ratio must stay above zero because RunMediaLinkDialog divides by it.
                        const double r = std::atof(pw::GetDlgItemString(dlg, kRatio).c_str());
                        if (r > 0) d->ratio = r;
                    }
                    return 1;
                case kRemove: RemoveLink(dlg, d); return 1;
                case kExtract:
                    if (d->pi) {
                        // ExtractLinkedAudio is given only the project, so the path in the dialog
                        // has to be put there first.
                        std::strncpy(d->pi->pi_LinkFile, d->path.c_str(), sizeof d->pi->pi_LinkFile - 1);
                        const std::string wav = ExtractLinkedAudio(d->pi);
                        if (!wav.empty() && d->pi->pi_Kind == 2) OfferAudioFile(d->pi, wav, d->path);
                    }
                    return 1;
                case kPreview: {
                    // A running preview that reached its end counts as stopped.
                    bool running = d->preview;
                    // The call overwrites running with the player's real state. A preview that
                    // ended by itself therefore starts again at the next click instead of needing
                    // one click to stop.
                    if (running) GetLinkedMediaPosition(d->pi, &running);
                    if (!running && !d->path.empty()) {
                        bool open = false;
                        if (d->pi) {
                            std::strncpy(d->pi->pi_LinkFile, d->path.c_str(), sizeof d->pi->pi_LinkFile - 1);
                            d->pi->pi_LinkFlags |= d->flags & (LF_STREAMS | LF_WINDOW);
                            // OpenLinkedMedia returns 0 on success. LF_OPEN records that in the
                            // project, so media already open is not opened a second time.
                            if (!(d->pi->pi_LinkFlags & LF_OPEN) && OpenLinkedMedia(d->path.c_str(), d->pi) == 0)
                                d->pi->pi_LinkFlags |= LF_OPEN;
                            open = (d->pi->pi_LinkFlags & LF_OPEN) != 0;
                        } else {
                            // A null project stands for the program's own link, which has no
                            // project flags; the result of the open is used directly.
                            open = OpenLinkedMedia(d->path.c_str(), nullptr) == 0;
                        }
                        if (open) {
                            // The preview starts at time 0 of the media, not at the file start
                            // typed in the dialog.
                            SeekLinkedMedia(d->pi, 0);
                            PlayLinkedVideo(d->pi, true);
                        }
                        d->preview = open;
                    } else {
                        // Also reached when the path is empty, where the stop leaves preview
                        // false.
                        StopLinkedVideo(d->pi);
                        if (d->flags & LF_RELOAD) CloseLinkedMedia(d->pi);
                        d->preview = false;
                    }
                    return 1;
                }
                case kOverlay:
                    if (code == pw::BN_CLICKED) ShowMessage("Please restart program to reinit video engine !", pw::MB_OK);
                    return 1;
                case pw::IDOK:
                case pw::IDCANCEL: {
                    if (id == pw::IDOK) {
                        // Enter can press OK while the file field still has the focus, so its text
                        // may not have been taken yet. This must come before the checks are read,
                        // because TakePath can change them.
                        TakePath(dlg, d);
                        // Sets or clears one bit from its check box and leaves the others, so
                        // LF_STREAMS and LF_WINDOW pass through unchanged.
                        auto bit = [&](uint32_t mask, int control) {
                            d->flags = pw::IsDlgButtonChecked(dlg, control) ? (d->flags | mask) : (d->flags & ~mask);
                        };
                        bit(LF_PLAY, kPlayAlways);
                        bit(LF_RELOAD, kReload);
                        bit(LF_SYNC, kSync);
                        bit(LF_NO_SOUND, kNoSound);
                        bit(LF_IN_WINDOW, kInWindow);
                        bit(LF_TRACK, kTrack);
                        bit(LF_FRAMES, kFrames);
                        EngineSettings& s = GetEngineSettings();
                        s.Flags4 = pw::IsDlgButtonChecked(dlg, kPrioritize) ? (s.Flags4 | 0x10000u) : (s.Flags4 & ~0x10000u);
                        s.Flags7 = pw::IsDlgButtonChecked(dlg, kOverlay) ? (s.Flags7 | 0x20u) : (s.Flags7 & ~0x20u);
                        // The stored settings follow.
                        GetSettings().Flags4 = (GetSettings().Flags4 & ~0x10000u) | (s.Flags4 & 0x10000u);
                        // Only the one bit is carried over; the remaining stored bits may differ
                        // from the engine's and stay as they are.
                        GetSettings().Flags7 = (GetSettings().Flags7 & ~0x20u) | (s.Flags7 & 0x20u);
                    }
                    // Done for Cancel as well as OK, so a preview does not play on after the
                    // dialog has closed.
                    if (d->preview) StopLinkedVideo(d->pi);
                    pw::EndDialog(dlg, id);
                    return 1;
                }
                default:
                    for (int i = 0; i < 4; ++i)
                        if (id == kPages[i]) {
                            // A page button works as OK: the values are stored first, then the
                            // other page opens. The message is sent, not posted, so the dialog has
                            // ended when this returns.
                            d->nextCommand = kPageCommands[i];
                            pw::SendMessage(dlg, pw::WM_COMMAND, pw::IDOK, 0);
                            return 1;
                        }
                    return 0;
            }
        }
        default: return 0;
    }
}

}  // namespace

void RunMediaLinkDialog(ProjektInfo* pi) {
    // Kept apart because the preview and the extraction write pi_LinkFile while the dialog is
    // open; the tests for a new link below compare against this copy.
    const std::string before = pi ? pi->pi_LinkFile : "";
    CMidiLink d;
    d.pi = pi;
    if (pi) {
        d.path = pi->pi_LinkFile;
        d.flags = pi->pi_LinkFlags;
        d.offset = pi->pi_LinkOffset;
        // A stored ratio of 0 means none was set and is read as 1.0.
        d.ratio = pi->pi_LinkRatio != 0 ? pi->pi_LinkRatio : 1.0;
    } else {
        const MediaLinkSettings& s = GetMediaLinkSettings();
        d.path = s.ml_File;
        d.flags = s.ml_Flags;
        d.offset = s.ml_Offset;
        d.ratio = s.ml_Ratio != 0 ? s.ml_Ratio : 1.0;
    }
    CMainFrame* frame = GetMainFrame();
    // The call returns when the dialog closes, so the address of the local d stays valid for as
    // long as the dialog uses it.
    const intptr_t r = plat::res::DialogBoxParam(135, frame ? frame->Handle() : nullptr, &MediaLinkProc,
                                                 reinterpret_cast<pw::LPARAM>(&d));
    if (r == pw::IDOK) {
        if (pi) {
            const bool changed = d.path != pi->pi_LinkFile || d.flags != pi->pi_LinkFlags ||
                                 d.offset != pi->pi_LinkOffset || d.ratio != pi->pi_LinkRatio;
            std::memset(pi->pi_LinkFile, 0, sizeof pi->pi_LinkFile);
            // At most 259 characters are copied into the field just zeroed, so a longer path is
            // cut there.
            std::strncpy(pi->pi_LinkFile, d.path.c_str(), 259);
            // LF_OPEN is taken from the project, not from the working copy, because the media may
            // have been opened or closed since the dialog started.
            pi->pi_LinkFlags = (d.flags & ~LF_OPEN) | (pi->pi_LinkFlags & LF_OPEN);
            if (d.path.empty()) pi->pi_LinkFlags &= ~(LF_STREAMS | LF_WINDOW);
            pi->pi_LinkOffset = d.offset;
            pi->pi_LinkRatio = d.ratio;
            if (!(pi->pi_LinkFlags & LF_OPEN) && !d.path.empty() && OpenLinkedMedia(pi->pi_LinkFile, pi) == 0)
                pi->pi_LinkFlags |= LF_OPEN;
            // A virtual project grows to a new video's length, file start and correction applied.
            if (pi->pi_Kind == 2 && (pi->pi_LinkFlags & LF_STREAMS) && !d.path.empty() && d.path != before) {
                // The length in ms becomes samples in 64 bits: 10000 ms at 44100 Hz are 441000.
                // With an offset of 44100 and a ratio of 1 the project needs 396900 samples. It
                // only ever grows, up to kMaxProjectLength.
                const int64_t videoSamples =
                    static_cast<int64_t>(GetProjectVideoLength(pi)) * (pi->pi_SampleRate > 0 ? pi->pi_SampleRate : 44100) /
                    1000;
                const int64_t length =
                    static_cast<int64_t>(static_cast<double>(videoSamples - pi->pi_LinkOffset) / pi->pi_LinkRatio);
                if (length > pi->pi_Length) ResizeProject(pi, std::min<int64_t>(length, kMaxProjectLength));
            }
            // A video the picture sources cannot read plays whole in the video window.
            if (!(pi->pi_LinkFlags & LF_STREAMS) && (pi->pi_LinkFlags & LF_PLAY) && !(pi->pi_LinkFlags & LF_RELOAD) &&
                !d.path.empty() && CanPlayWithDirectShow(d.path.c_str()) && OpenDirectShowVideo(pi, d.path.c_str())) {
                ShowVideoWindow(pi, nullptr);
                SeekDirectShowVideo(pi, MediaLinkTimeMs(pi));
                // Records that the video window shows this link; the window is then redrawn if it
                // exists.
                pi->pi_LinkFlags |= LF_WINDOW;
                if (pw::HWND w = VideoWindowHandle()) pw::InvalidateRect(w, nullptr, true);
            }
            if (changed) {
                ++pi->pi_ChangeCount;
                UpdateProjectWindow(pi, 1);
            }
        } else {
            MediaLinkSettings& s = GetMediaLinkSettings();
            std::memset(s.ml_File, 0, sizeof s.ml_File);
            // Without a project the values become the program's own link. LF_TRACK and LF_FRAMES
            // are left out of it, whatever the checks say.
            std::strncpy(s.ml_File, d.path.c_str(), sizeof s.ml_File - 1);
            s.ml_Flags = d.flags & ~(LF_TRACK | LF_FRAMES);
            s.ml_Offset = d.offset;
            s.ml_Ratio = d.ratio;
        }
    }
    // Comes after the write-back, since OfferLinkedAudio reads the path, flags and offset from the
    // project. Confirming an unchanged link does not ask again.
    if (r == pw::IDOK && pi && before != pi->pi_LinkFile) OfferLinkedAudio(pi);
    // Posted so that the command runs from the main frame's message loop, after this function has
    // returned and the dialog is gone.
    if (d.nextCommand && frame) pw::PostMessage(frame->Handle(), pw::WM_COMMAND, static_cast<pw::WPARAM>(d.nextCommand), 0);
}

// Connects playback, synchronisation, notification, view and recording code to the video functions
// through their hook tables. The lambdas capture nothing; each gets its project as an argument or
// looks it up when called.
void InstallVideoHooks() {
    PlayServiceHooks& p = GetPlayServiceHooks();
    p.stopLinkedVideo = [](ProjektInfo* pi) { StopLinkedVideo(pi); };
    p.playLinkedVideo = [](ProjektInfo* pi, int32_t ms) {
        // The seek comes before the play, so the video starts at the given time and not where it
        // last stood.
        SeekLinkedMedia(pi, ms);
        PlayLinkedVideo(pi, false);
    };
    p.locateVideo = [](ProjektInfo* pi, int32_t ms) { SeekLinkedMedia(pi, ms); };
    p.setVideoRate = [](ProjektInfo* pi, double speed) { SetLinkedMediaSpeed(pi, speed); };
    p.getVideoPosition = [](ProjektInfo* pi, int32_t* ms) {
        bool playing = false;
        const int32_t at = GetLinkedMediaPosition(pi, &playing);
        // The position is handed out even when the result is false; it is negative when there is
        // none to give, and that too counts as not playing.
        if (ms) *ms = at;
        return playing && at >= 0;
    };
    p.videoLengthMs = [](ProjektInfo* pi) {
        const int32_t n = GetLinkedMediaLength(pi);
        // A missing or empty video reports the largest value, so it does not look like one that
        // ends at 0.
        return n > 0 ? n : INT32_MAX;
    };
    p.followVideoClock = [](ProjektInfo* pi, int32_t ms) { return FollowAudioPosition(pi, ms); };
    NotifyHooks& n = GetNotifyHooks();
    n.videoWindowForgetProject = [](ProjektInfo* pi) { ForgetVideoProject(pi); };
    n.stopLinkedVideo = [](ProjektInfo* pi) { StopLinkedVideo(pi); };
    GetSyncHooks().playLinkedVideo = [](ProjektInfo* pi) {
        SeekLinkedMediaAtPlayStart(pi);
        PlayLinkedVideo(pi, false);
    };
    GetSyncUnitHooks().videoClockStarted = [] { PrepareVideoStart(); };
    ColourCommandHooks& c = GetColourCommandHooks();
    c.videoFrameSize = [](int32_t* w, int32_t* h) {
        ProjektInfo* pi = VideoWindowProject();
        // The window may still name a project that is no longer known, so the pointer is checked
        // before the size is read through it.
        if (!pi || !IsKnownProjekt(pi, 3)) return false;
        GetProjectVideoSize(pi, w, h);
        return true;
    };
    c.videoWindow = [] { return VideoWindowHandle(); };
    GetViewHooks().videoFollowCursor = [](ProjektInfo* pi) {
        if (!pi) return;
        // When the video window shows this project's own picture stream, the picture is set
        // directly. In other cases the linked player is moved to the cursor.
        if (VideoWindowProject() == pi && (pi->pi_LinkFlags & LF_STREAMS)) SetVideoPosition(MediaLinkTimeMs(pi));
        else SyncLinkedMediaPosition(pi);
    };
    // A recording plays the program's own link from the record start.
    RecordRunHooks& r = GetRecordRunHooks();
    r.playLinkedMediaGlobal = [](int32_t sampleRate, int32_t position) {
        // The program's link plays along only if its play flag is set. The start is given in
        // samples together with the rate, and null selects the link that belongs to no project.
        if (!(GetMediaLinkSettings().ml_Flags & LF_PLAY)) return;
        SeekLinkedMediaGlobal(sampleRate, position);
        PlayLinkedVideo(nullptr, false);
    };
    // Stops without testing the flag, so a link started earlier ends even if the setting has been
    // switched off since.
    r.stopLinkedMediaGlobal = [] { StopLinkedVideo(nullptr); };
}
