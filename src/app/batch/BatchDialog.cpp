// "Batch Processing" and its pages (see BatchDialog.h).
#include "app/batch/BatchDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "AudioEffects/chains/EffectChains.h"
#include "AudioEffects/effects/TempoPitchEff.h"
#include "app/batch/BatchJobs.h"
#include "app/batch/BatchRunner.h"
#include "app/dialogs/FileDialogs.h"
#include "app/dialogs/FolderBrowser.h"
#include "app/offline/ProcessDialogs.h"
#include "app/settings/Settings.h"
#include "audio/play/PlayControl.h"
#include "audio/sync/SyncState.h"
#include "engine/memory/GlobalInfo.h"
#include "engine/Lists.h"
#include "engine/base/Messages.h"
#include "engine/projects/Projekt.h"
#include "engine/projects/Registry.h"
#include "fxdialogs/restoration/NoiseReductionDialog.h"
#include "storage/open/OpenProjects.h"
#include "storage/project/MixerImages.h"
#include "edit/destructive/OfflineProcessing.h"
#include "edit/wave/OneTrackView.h"
#include "mixer/effects/EffectSlots.h"
#include "mixer/effects/EffectRouting.h"
#include "fxdialogs/dynamics/DeclipDialog.h"
#include "engine/files/Paths.h"
#include "media/Exporters.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeText.h"

namespace pw = plat::win;

namespace {

// Several of these ids come back on the pages with another meaning, such as 114 and 4012. They
// don't clash because a page is a dialog of its own and gets its own OnCommand.
constexpr int kTab = 4005, kFrame = 4009, kJobList = 4014, kAddJob = 4013, kRemoveJob = 114, kExecute = 4025;
// Controls of the main dialog whose texts become the tab captions, in tab order, so the captions
// stay in the dialog resource with the other texts.
constexpr int kTabTexts[4] = {4007, 4015, 4011, 4012};
constexpr int kPageTemplates[4] = {680, 2190, 2191, 2189};

std::string ItemText(pw::HWND dlg, int id) { return pw::GetDlgItemString(dlg, id); }
void Enable(pw::HWND dlg, int id, bool on) { pw::EnableWindow(pw::GetDlgItem(dlg, id), on); }
// Callers pass masked flag words such as f & BATCH_DC; the bool parameter turns any set bit into 1
// before it reaches the button.
void Check(pw::HWND dlg, int id, bool on) { pw::CheckDlgButton(dlg, id, on ? 1 : 0); }
bool Checked(pw::HWND dlg, int id) { return pw::IsDlgButtonChecked(dlg, id) != 0; }
bool Clicked(int code) { return code == pw::BN_CLICKED; }

// Cuts a dot only when it comes after the last backslash, so a dot in a folder name is kept:
// "C:\a.b\song" becomes "C:\a.b\song.bte", while "C:\a\song.txt" becomes "C:\a\song.bte". Forward
// slashes are not treated as separators.
std::string WithExtension(std::string path, const char* ext) {
    const size_t slash = path.find_last_of('\\');
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + ext;
}

// "The project\n%s\nalready exists!" with "Overwrite" / "&Cancel": true to write.
bool MayOverwrite(const std::string& path) {
    // A name that is not taken needs no question, so callers can run each target path through here
    // before writing.
    if (!plat::os::FileExistsWin(path)) return true;
    char text[1200];
    std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
    return TwoChoiceRequester(text, 333, 21368, nullptr, 0) == 1;
}

// A file name asked for in the batch folder; empty when cancelled.
std::string AskPresetName(bool save, const char* title, const char* filter, const char* defaultName) {
    // The folder is created before the dialog opens, so that the dialog has an existing place to
    // start in. Folder and default name are joined without a separator, which relies on the folder
    // text ending in a backslash.
    const std::string folder = GetBatchFolder();
    plat::os::CreateFolderWin(folder);
    std::string path = folder + defaultName;
    if (!SelectFileTitled(save, title, filter, folder, &path)) return "";
    return path;
}

// A preset of the batch folder saved under a name the user gives (`ext` ".bte" or
// ".btf"); `write` writes it and says whether it could.
template <class Write>
void SaveBatchPreset(CBatchDialog* owner, const char* ext, Write write) {
    // Shown text and pattern are the same, so ".bte" gives "*.bte|*.bte||"; the double bar ends
    // the list.
    const std::string filter = std::string("*") + ext + "|*" + ext + "||";
    // While busy is set, CBatchDialog refuses tab changes, job changes and closing. That keeps the
    // calling page and the job captured by `write` in place until the file dialog returns.
    owner->busy = true;
    std::string path = AskPresetName(true, "Name for Effect Setup File...", filter.c_str(),
                                     (std::string("Preset") + ext).c_str());
    owner->busy = false;
    if (path.empty()) return;
    // The extension is forced before the overwrite question, so the question concerns the file
    // really written: "Loud.txt" typed for ".bte" is checked and saved as "Loud.bte".
    path = WithExtension(path, ext);
    if (!MayOverwrite(path)) return;
    if (!write(path)) ShowMessage("\"" + path + "\" cannot be written.", pw::MB_OK);
}

// The preset chosen in the page's preset list (4030) deleted after the question.
void DeleteChosenBatchPreset(pw::HWND page, const char* ext) {
    // CB_GETCURSEL gives -1 when no row is chosen; the function then ends without asking anything.
    const auto row = pw::SendDlgItemMessage(page, 4030, pw::CB_GETCURSEL, 0, 0);
    char name[300] = "";
    if (row < 0) return;
    pw::SendDlgItemMessage(page, 4030, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(name));
    if (TwoChoiceRequester("The preset will be deleted! Are you sure?", 1067, 21368, nullptr, 0) != 1) return;
    // The list shows bare names, so the folder and the extension are put back to get the file's
    // path. The callers refill the list afterwards.
    plat::os::DeleteFileWin(GetBatchFolder() + name + ext);
}

// A preset of the batch folder chosen to be loaded; empty when cancelled.
std::string AskBatchPresetToLoad(CBatchDialog* owner, const char* ext) {
    const std::string filter = std::string("*") + ext + "|*" + ext + "||";
    // Holds the main dialog on the current page and job while the file dialog is open, because the
    // caller reads the preset into that job afterwards.
    owner->busy = true;
    const std::string path = AskPresetName(false, "Name for Effect Setup File...", filter.c_str(),
                                           (std::string("Preset") + ext).c_str());
    owner->busy = false;
    return path;
}

// The page's preset list (4030) filled with the batch folder's presets of `ext`.
void FillBatchPresetList(pw::HWND page, const char* ext) {
    // Emptied first, since the pages call this again after saving or deleting a preset and would
    // otherwise list the names twice.
    pw::SendDlgItemMessage(page, 4030, pw::CB_RESETCONTENT, 0, 0);
    for (const std::string& n : ListBatchPresets(ext))
        pw::SendDlgItemMessage(page, 4030, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(n.c_str()));
}

// The export kinds of the format list and their names.
constexpr int32_t kFormatKinds[7] = {0, 1, 2, 3, 4, 5, 7};
// Kind 6 has no name and no row, so a list row is not the kind itself: row 6 stands for kind 7.
// The names fill the format list and also serve as the description when an exporter gives none.
const char* FormatKindName(int32_t kind) {
    switch (kind) {
        case 0: return "Wave file (*.wav)";
        case 1: return "MP3 file (*.mp3)";
        case 2: return "MPG file (*.mpg)";
        case 3: return "Windows Media file (*.wma)";
        case 4: return "Real Audio file (*.ra)";
        case 5: return "AIFF file (*.aif)";
        case 7: return "Ogg Vorbis file (*.ogg)";
        default: return "";
    }
}

// ---- source files ----

class CBatchImportPage : public CBatchPage {
public:
    explicit CBatchImportPage(CBatchDialog* owner) : CBatchPage(680, owner) {}
    // Rebuilds the list in the order of files.paths. Selected() and Status() rely on this, as they
    // use a list row directly as an index into the job's paths and sizes.
    void Refresh(int) override {
        const pw::HWND h = Handle();
        BatchJob* job = GetCurrentBatchJob();
        pw::SendDlgItemMessage(h, 279, pw::LB_RESETCONTENT, 0, 0);
        if (job)
            for (const std::string& p : job->files.paths)
                pw::SendDlgItemMessage(h, 279, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(p.c_str()));
        Status();
    }

protected:
    bool OnInitDialog() override {
        CBatchPage::OnInitDialog();
        Refresh(0);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return CBatchPage::OnCommand(id, code, control);
        // The selection changes nothing in the job; just the line with the selected size has to be
        // worked out again.
        if (id == 279 && code == pw::LBN_SELCHANGE) return Status(), true;
        if (!Clicked(code)) return CBatchPage::OnCommand(id, code, control);
        switch (id) {
            case 4010: AddFiles(job); return true;
            case 4012: AddFolder(job); return true;
            case 114: {
                const std::vector<int> rows = Selected();
                // Removing a file moves up those behind it, so the rows are taken from the last to
                // the first. With rows 1 and 3 selected, 3 goes first and row 1 still names the
                // right file; the other way round, the old row 3 would have become row 2.
                for (auto it = rows.rbegin(); it != rows.rend(); ++it) RemoveBatchFile(&job->files, *it);
                Refresh(0);
                return true;
            }
            case 115:
                // Replacing the whole structure resets paths, sizes and the size sum together, so
                // they can't get out of step.
                job->files = BatchFileList{};
                Refresh(0);
                return true;
            case 4011: SaveList(*job); return true;
            default: return CBatchPage::OnCommand(id, code, control);
        }
    }

private:
    // Start folder of the page's file dialogs. Being static, it outlives the page object, which is
    // destroyed at each tab change; it starts empty and is not written to the settings here.
    static std::string& SourceFolder() {
        static std::string folder;
        return folder;
    }
    std::vector<int> Selected() const {
        // The count can be -1 (LB_ERR), which is raised to 0 so that it can't turn into a huge
        // vector size.
        const int n = static_cast<int>(pw::SendDlgItemMessage(Handle(), 279, pw::LB_GETSELCOUNT, 0, 0));
        std::vector<int> rows(static_cast<size_t>(std::max(n, 0)));
        if (n > 0) pw::SendDlgItemMessage(Handle(), 279, pw::LB_GETSELITEMS, static_cast<pw::WPARAM>(n), reinterpret_cast<pw::LPARAM>(rows.data()));
        return rows;
    }
    // Writes the line with the number of files, their total size and the size of the selected
    // ones. Refresh calls it after the list is rebuilt, OnCommand after a selection change.
    void Status() {
        const BatchJob* job = GetCurrentBatchJob();
        if (!job) return;
        int64_t selected = 0;
        // The rows come from the control and the sizes from the job, so each row is checked
        // against the size table before it is used.
        for (int i : Selected())
            if (i >= 0 && i < static_cast<int>(job->files.sizes.size())) selected += job->files.sizes[static_cast<size_t>(i)];
        char all[64], sel[64], text[300];
        FormatByteSize(job->files.sizeSum, all, sizeof all);
        FormatByteSize(selected, sel, sizeof sel);
        // The text of control 288 is itself the format string. It has to take one integer and two
        // strings in this order: file count, total size, selected size.
        std::snprintf(text, sizeof text, ItemText(Handle(), 288).c_str(), static_cast<int>(job->files.paths.size()), all, sel);
        pw::SetDlgItemText(Handle(), 673, text);
    }
    void AddFiles(BatchJob* job) {
        owner_->busy = true;
        pw::FileDialogRequest req;
        req.owner = owner_->Handle();
        req.title = "Open Audio File...";
        req.filter = LoadResString(1061, "All Files (*.*)|*.*||");
        req.folder = SourceFolder();
        req.flags = pw::OFN_EXPLORER | pw::OFN_FILEMUSTEXIST | pw::OFN_ALLOWMULTISELECT | pw::OFN_HIDEREADONLY;
        if (pw::RunFileDialog(req)) {
            std::vector<std::string> paths;
            // With several files chosen the request holds a folder and bare names, which have to
            // be joined; otherwise the one file comes as a full path. Both forms end up as full
            // paths in `paths`.
            if (!req.names.empty()) {
                std::string folder = req.folder;
                if (!folder.empty() && folder.back() != '\\') folder += '\\';
                for (const std::string& n : req.names) paths.push_back(folder + n);
            } else if (!req.path.empty()) {
                paths.push_back(req.path);
            }
            // The first path that AddBatchPath refuses ends the loop; files added before it stay
            // in the job.
            for (const std::string& p : paths)
                if (!AddBatchPath(p, &job->files)) break;
            if (!paths.empty()) {
                // The folder of the first file, with its backslash, is where the next dialog
                // starts: "C:\Music\a.wav" leaves "C:\Music\".
                const size_t slash = paths[0].find_last_of('\\');
                SourceFolder() = slash == std::string::npos ? std::string() : paths[0].substr(0, slash + 1);
                AddRecentFolder(paths[0]);
            }
        }
        owner_->busy = false;
        Refresh(0);
    }
    void AddFolder(BatchJob* job) {
        owner_->busy = true;
        std::string folder = SourceFolder();
        if (BrowseForFolder(std::string("Open Audio File..."), &folder, nullptr, owner_->Handle())) {
            SourceFolder() = folder;
            // The list is rebuilt below whatever this returns, so the page shows what was really
            // added.
            AddBatchPath(folder, &job->files);
        }
        owner_->busy = false;
        Refresh(0);
    }
    void SaveList(const BatchJob& job) {
        owner_->busy = true;
        std::string path = SourceFolder() + "Batch.m3u";
        if (SelectFileTitled(true, "Project save as...", LoadResString(19409, "Playlist (*.m3u)|*.m3u||"), SourceFolder(), &path)) {
            // The extension is set before the overwrite check, so that the check and the write use
            // the same name.
            path = WithExtension(path, ".M3U");
            if (MayOverwrite(path)) {
                // The playlist is plain: one source path per line, each ended by CR LF, in the
                // order of the job. A job without files gives an empty text.
                std::string text;
                for (const std::string& p : job.files.paths) text += p + "\r\n";
                if (!plat::os::WriteFileReplacingWin(path, text, false)) ShowMessage("\"" + path + "\" cannot be written.", pw::MB_OK);
            }
        }
        owner_->busy = false;
    }
};


// ---- effects ----

// The project the setups of a job's steps run on: the job's first source file
// (opened for the step when it is not open: *opened then says so), else the play
// project when it is an open wave project or the one-track view of one, else a new
// empty "BatchPreview" project (44.1 kHz, 16 bits) in the temporary folder, made
// for the step (*opened set). None when even that cannot be made.
ProjektInfo* BatchPreviewProject(const BatchJob& job, bool* opened) {
    *opened = false;
    // With source files in the job, the first one alone decides the result; the play project and
    // the empty preview project are for jobs without files.
    if (!job.files.paths.empty()) {
        const std::string& path = job.files.paths.front();
        // The first lookup finds a project that is already open, the second may open it. Keeping
        // them apart is what lets *opened tell the caller whether it has to close the project
        // again.
        if (ProjektInfo* pi = FindProjekt(nullptr, 1, 0, path.c_str())) return pi;
        ProjektInfo* pi = FindProjekt(nullptr, 1, 4, path.c_str());
        *opened = pi != nullptr;
        // A first file that can't be opened gives null with *opened false; there is no fall back
        // to the play project or to an empty one.
        return pi;
    }
    ProjektInfo* play = GetPlayProject();
    // The pointer from GetPlayProject is used only when it is also found in the matching global
    // list. A virtual project that is not a one-track view is not searched for at all and leads on
    // to the new project below.
    if (play && GI) {
        const bool view = IsVirtualProject(play) && (play->pi_Flags & PF_ONEWAVEVIEW);
        EngineList* list = view ? &GI->gi_VirtualProjects : &GI->gi_WaveProjects;
        if (view || !IsVirtualProject(play))
            for (ProjektInfo* p = HeadOf<ProjektInfo>(list); p; p = NextOf(p))
                if (p == play) return play;
    }
    // Held in a local because the request keeps just the character pointer; the string has to live
    // until OpenRequestedProject has returned.
    const std::string folder = GetTempFolder();
    ProjektRequest req{};
    req.pr_Sample.sr_Length = 0;
    req.pr_Sample.sr_Kind = 1;
    req.pr_Sample.sr_Tracks = 1;
    req.pr_Sample.sr_Bits = 16;
    req.pr_Sample.sr_Name = "BatchPreview";
    req.pr_Sample.sr_Flags = SF_RAM | SF_STEREO;
    req.pr_Sample.sr_Folder = folder.c_str();
    req.pr_SampleRate = 44100;
    ProjektInfo* pi = OpenRequestedProject(&req);
    if (!pi) return nullptr;
    // The range is set to the whole project, so that a setup dialog working on the range covers
    // all of it.
    pi->pi_RangeInfo.ri_Left = 0;
    pi->pi_RangeInfo.ri_Right = pi->pi_Length;
    *opened = true;
    return pi;
}

// The effect steps of the current job. Refresh carries the job to the controls; OnCommand carries
// a control's change to the job and then calls Refresh, so exclusive choices and disabled fields
// follow from the job's flags. The setup buttons run the real effect dialogs on the project from
// BatchPreviewProject and copy the result into the job where the job holds it.
class CBatchEffectPage : public CBatchPage {
public:
    explicit CBatchEffectPage(CBatchDialog* owner) : CBatchPage(2190, owner) {}
    // ShowPage and CBatchDialog::OnCancel destroy the page, so these settings are written whenever
    // the user leaves the tab or closes the dialog, with the fades of the job current at that
    // moment.
    ~CBatchEffectPage() override {
        // The 14 most recent known presets and the fade lengths of new jobs.
        const size_t first = known_.size() > 14 ? known_.size() - 14 : 0;
        // The newest paths stand at the end of known_, and the keys are numbered from 0 again.
        // With 16 known presets, first is 2 and entries 2 to 15 are written as MixerPresetPath0 to
        // MixerPresetPath13.
        for (size_t i = first; i < known_.size(); ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "MixerPresetPath%d", static_cast<int>(i - first));
            WriteBatchSetting("BatchEffect", key, known_[i]);
        }
        if (const BatchJob* job = GetCurrentBatchJob()) {
            WriteBatchSetting("BatchEffect", "FadeInLen", std::to_string(job->fadeIn));
            WriteBatchSetting("BatchEffect", "FadeOutLen", std::to_string(job->fadeOut));
        }
    }

    // skip: bit 0 the percentage, bit 1 the normalize dB, bit 2 the volume dB, bit 3 the fades.
    void Refresh(int skip) override {
        BatchJob* job = GetCurrentBatchJob();
        // Setting an edit field's text sends EN_CHANGE back into OnCommand before the call
        // returns. The flag stops that echo from storing the rounded text as a new level and from
        // starting a second refresh inside this one.
        if (!job || refreshing_) return;
        refreshing_ = true;
        const pw::HWND h = Handle();
        char text[64];
        if (!(skip & 1)) {
            // The level is a factor and is shown in percent: 0.5 appears as "50.0".
            std::snprintf(text, sizeof text, "%.1f", static_cast<double>(job->normalizeLevel) * 100.0);
            pw::SetDlgItemText(h, 4036, text);
        }
        if (!(skip & 2)) {
            // Zero has no logarithm, so it is shown as "off"; a level of 0.5 gives "-6.02".
            // OnCommand knows the word and does not read it as a number.
            if (job->normalizeLevel <= 0) std::snprintf(text, sizeof text, "off");
            else std::snprintf(text, sizeof text, "%4.2f", 20.0 * std::log10(static_cast<double>(job->normalizeLevel)));
            pw::SetDlgItemText(h, 4037, text);
        }
        if (!(skip & 4)) {
            if (job->volume <= 0) std::snprintf(text, sizeof text, "off");
            else std::snprintf(text, sizeof text, "%+.2f", 20.0 * std::log10(static_cast<double>(job->volume)));
            pw::SetDlgItemText(h, 102, text);
        }
        if (!(skip & 8)) {
            pw::SetDlgItemText(h, 103, std::to_string(job->fadeIn).c_str());
            pw::SetDlgItemText(h, 104, std::to_string(job->fadeOut).c_str());
        }
        const uint32_t f = job->effectFlags;
        // The choice for neither normalizing nor volume has no flag of its own; it is on when both
        // bits are clear.
        Check(h, 4033, !(f & (BATCH_NORMALIZE | BATCH_VOLUME)));
        Check(h, 4035, f & BATCH_NORMALIZE);
        Check(h, 4034, f & BATCH_VOLUME);
        Check(h, 4040, f & BATCH_FADE_IN);
        Check(h, 4041, f & BATCH_FADE_OUT);
        Check(h, 4066, f & BATCH_STRETCH);
        Check(h, 4088, f & BATCH_DECLIP);
        Check(h, 4091, f & BATCH_DC);
        Check(h, 4092, f & BATCH_NOISE);
        Enable(h, 4036, f & BATCH_NORMALIZE);
        Enable(h, 4037, f & BATCH_NORMALIZE);
        Enable(h, 102, f & BATCH_VOLUME);
        Enable(h, 103, f & BATCH_FADE_IN);
        Enable(h, 104, f & BATCH_FADE_OUT);
        // This can add the job's preset to known_ and refill the list, so it runs while
        // refreshing_ is still set.
        SelectMasterPreset(*job);
        refreshing_ = false;
    }

protected:
    bool OnInitDialog() override {
        CBatchPage::OnInitDialog();
        for (const char* v : {"50", "80", "95", "100"})
            pw::SendDlgItemMessage(Handle(), 4036, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(v));
        // The first missing key ends the reading. A preset whose file is gone is skipped without
        // ending it, and so drops out of the settings when the page next writes them.
        for (int i = 0; i < 20; ++i) {
            char key[32];
            std::snprintf(key, sizeof key, "MixerPresetPath%d", i);
            const std::string path = BatchSetting("BatchEffect", key, "");
            if (path.empty()) break;
            if (plat::os::FileExistsWin(path)) known_.push_back(path);
        }
        // The preset list has to be filled before Refresh, which selects a row in it.
        FillMasterPresets();
        FillPresets();
        Refresh(0);
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND control) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return CBatchPage::OnCommand(id, code, control);
        const pw::HWND h = Handle();
        // A reference into the job, so the changes in the switch below take effect in the job at
        // once, and Refresh at the end already sees them.
        uint32_t& f = job->effectFlags;
        if (id == 4036 && (code == pw::CBN_EDITCHANGE || code == pw::CBN_SELCHANGE)) {
            if (refreshing_) return true;
            std::string t = ItemText(h, 4036);
            // At CBN_SELCHANGE the edit part still holds the old text, so the new one is fetched
            // from the chosen list row.
            if (code == pw::CBN_SELCHANGE) {
                const auto row = pw::SendDlgItemMessage(h, 4036, pw::CB_GETCURSEL, 0, 0);
                char buf[64] = "";
                if (row >= 0) pw::SendDlgItemMessage(h, 4036, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(buf));
                t = buf;
            }
            // Percent to factor: "80" gives 0.8. Levels from 0 to just below 10 (1000 %) are
            // taken; others leave the job as it was. Text that is no number reads as 0.
            const double level = std::atof(t.c_str()) * 0.01;
            if (level >= 0 && level < 10) job->normalizeLevel = static_cast<float>(level);
            // The mask is 13, which skips all but the dB field. The percentage being typed is left
            // alone, as rewriting it would replace the user's text after each key.
            Refresh(~2 & 0xF);
            return true;
        }
        // When the field is left nobody is typing any more, so it too is rewritten in its normal
        // form, for instance "80" as "80.0".
        if (id == 4036 && code == pw::CBN_KILLFOCUS) return Refresh(0), true;
        if (id == 4037 && code == pw::EN_CHANGE) {
            if (refreshing_) return true;
            const std::string t = ItemText(h, 4037);
            // An empty field or "off" would be read as 0 dB, which is full level, so the job is
            // left unchanged instead.
            if (t.empty() || t == "off") return true;
            // dB to factor: -6 gives 10^(-0.3), about 0.50. The upper limit of 10 matches the
            // percentage field and corresponds to +20 dB.
            const double level = std::pow(10.0, std::atof(t.c_str()) * 0.05);
            if (level >= 0 && level < 10) job->normalizeLevel = static_cast<float>(level);
            // The mask is 14, which rewrites the percentage and leaves the dB text under the
            // user's cursor alone.
            Refresh(~1 & 0xF);
            return true;
        }
        // The volume is read when the field is left, not at each key, so a full refresh can follow
        // without disturbing the typing. Gains below 10000, that is under +80 dB, are taken;
        // anything else puts the old value back.
        if (id == 102 && code == pw::EN_KILLFOCUS) {
            const std::string t = ItemText(h, 102);
            if (!t.empty() && t != "off") {
                const double gain = std::pow(10.0, std::atof(t.c_str()) * 0.05);
                if (gain >= 0 && gain < 10000) job->volume = static_cast<float>(gain);
            }
            Refresh(0);
            return true;
        }
        if ((id == 103 || id == 104) && code == pw::EN_KILLFOCUS) {
            const long v = std::strtol(ItemText(h, id).c_str(), nullptr, 10);
            // Fade lengths have to fit into 32 bits without a sign. A refused value stays out of
            // the job, and the refresh puts the stored one back into the field; an empty field
            // reads as 0.
            if (v >= 0 && v <= 0x7FFFFFFF) (id == 103 ? job->fadeIn : job->fadeOut) = static_cast<int32_t>(v);
            Refresh(0);
            return true;
        }
        if (id == 4032 && code == pw::CBN_SELCHANGE) {
            const auto row = static_cast<int>(pw::SendDlgItemMessage(h, 4032, pw::CB_GETCURSEL, 0, 0));
            // Row 0 is the entry for no preset, so row n belongs to known_[n - 1]. Row 0 and no
            // selection both clear the job's preset.
            job->masterPreset = row > 0 && row <= static_cast<int>(known_.size()) ? known_[static_cast<size_t>(row - 1)] : "";
            return true;
        }
        if (id == 4030 && code == pw::CBN_SELCHANGE) {
            const auto row = pw::SendDlgItemMessage(h, 4030, pw::CB_GETCURSEL, 0, 0);
            char name[300] = "";
            if (row >= 0) pw::SendDlgItemMessage(h, 4030, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(name));
            // The controls are redrawn only after a result above 0. An empty name means that no
            // row was chosen, and nothing is read.
            if (*name && ReadBatchEffectPreset(GetBatchFolder() + name + ".bte", job) > 0) Refresh(0);
            return true;
        }
        if (!Clicked(code)) return CBatchPage::OnCommand(id, code, control);
        switch (id) {
            case 4033: f &= ~(BATCH_NORMALIZE | BATCH_VOLUME); break;
            case 4035:
            case 4034: {
                // The two steps exclude each other. The state of the clicked button is read first,
                // then both bits are cleared and at most one is set again, so the job can't hold
                // both.
                const bool on = Checked(h, id);
                f &= ~(BATCH_NORMALIZE | BATCH_VOLUME);
                if (on) f |= id == 4035 ? BATCH_NORMALIZE : BATCH_VOLUME;
                break;
            }
            case 4040: f = Checked(h, id) ? f | BATCH_FADE_IN : f & ~BATCH_FADE_IN; break;
            case 4041: f = Checked(h, id) ? f | BATCH_FADE_OUT : f & ~BATCH_FADE_OUT; break;
            case 4066:
                f = Checked(h, id) ? f | BATCH_STRETCH : f & ~BATCH_STRETCH;
                // Turning the step on opens its setup while the job has no block confirmed with
                // OK. Cancel leaves the step on and BATCH_STRETCH_SET clear, so the setup opens
                // again the next time the step is switched on.
                if ((f & BATCH_STRETCH) && !(f & BATCH_STRETCH_SET)) StretchSetup(job);
                break;
            case 4065: StretchSetup(job); break;
            case 4093: NoiseSetup(*job); break;
            case 4090: DcSetup(job); break;
            case 4088: f = Checked(h, id) ? f | BATCH_DECLIP : f & ~BATCH_DECLIP; break;
            case 4091: f = Checked(h, id) ? f | BATCH_DC : f & ~BATCH_DC; break;
            case 4089: DeclipSetup(job); break;
            case 4031: SavePreset(*job); break;
            case 115: {
                const std::string path = AskBatchPresetToLoad(owner_, ".bte");
                if (!path.empty()) ReadBatchEffectPreset(path, job);
                break;
            }
            case 114: DeletePreset(); break;
            case 4038: LoadMasterPreset(job); break;
            case 4039: EditMasterPreset(job); break;
            default: return CBatchPage::OnCommand(id, code, control);
        }
        // Handled clicks end here, so the cases above change just the job and leave the controls
        // to Refresh.
        Refresh(0);
        return true;
    }

private:
    void FillPresets() { FillBatchPresetList(Handle(), ".bte"); }
    // Shortens a preset path for the list: the batch folder is cut off, compared without regard to
    // case, then the extension, then what doesn't fit the control's width. With the batch folder
    // "C:\Batch\", "C:\Batch\Warm.mix" is shown as "Warm"; a path elsewhere keeps its folder.
    std::string PresetShownName(const std::string& path) const {
        const std::string folder = GetBatchFolder();
        std::string shown = path;
        if (path.size() > folder.size() && plat::os::EqualNoCase1252(path.substr(0, folder.size()), folder))
            shown = path.substr(folder.size());
        const size_t dot = shown.rfind('.');
        // A backslash after the last dot means that the dot belongs to a folder name and has to
        // stay.
        if (dot != std::string::npos && shown.find('\\', dot) == std::string::npos) shown.resize(dot);
        FitPathToWindow(Item(4032), &shown);
        return shown;
    }
    void FillMasterPresets() {
        const pw::HWND h = Handle();
        pw::SendDlgItemMessage(h, 4032, pw::CB_RESETCONTENT, 0, 0);
        // The text of row 0, for no preset, is taken from control 4042, so it comes from the
        // dialog resource. The paths follow from row 1 on, in the order of known_.
        const std::string none = ItemText(h, 4042);
        pw::SendDlgItemMessage(h, 4032, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(none.c_str()));
        for (const std::string& p : known_) {
            const std::string shown = PresetShownName(p);
            pw::SendDlgItemMessage(h, 4032, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(shown.c_str()));
        }
    }
    void SelectMasterPreset(const BatchJob& job) {
        int row = 0;
        if (!job.masterPreset.empty()) {
            auto it = std::find_if(known_.begin(), known_.end(),
                                   [&](const std::string& k) { return plat::os::EqualNoCase1252(k, job.masterPreset); });
            // A job can name a preset this page has not met, for example after an effect preset
            // was loaded. It joins the list if its file exists; if not, row 0 is shown while the
            // job still keeps the path.
            if (it == known_.end() && plat::os::FileExistsWin(job.masterPreset)) {
                known_.push_back(job.masterPreset);
                FillMasterPresets();
                // Adding may have moved the vector's storage, so the old iterator can't be used
                // and the position is taken anew from the end.
                it = known_.end() - 1;
            }
            if (it != known_.end()) row = static_cast<int>(it - known_.begin()) + 1;
        }
        // CB_SETCURSEL sends no CBN_SELCHANGE, so selecting a row here does not write back into
        // the job.
        pw::SendDlgItemMessage(Handle(), 4032, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(row), 0);
    }
    void LoadMasterPreset(BatchJob* job) {
        owner_->busy = true;
        std::string path = job->masterPreset;
        std::string folder;
        // With a preset in the job, its full path is the proposal and the folder stays empty;
        // otherwise the dialog starts in the audio folder with a default name.
        if (path.empty()) {
            folder = GetAudioFolder();
            path = folder + "Batch.mix";
        }
        const bool ok = SelectFileTitled(false, "Load Mixer...", LoadResString(20000, "*.mix|*.mix||"), folder, &path);
        owner_->busy = false;
        if (!ok) return;
        // Paths are compared without regard to case, so the same file spelled differently doesn't
        // get a second row.
        if (std::none_of(known_.begin(), known_.end(), [&](const std::string& k) { return plat::os::EqualNoCase1252(k, path); })) {
            known_.push_back(path);
            FillMasterPresets();
        }
        job->masterPreset = path;
    }
    // "Edit Preset...": the master effect order dialog in the batch context on the
    // preview project (a wave project seen through a virtual project) with the job's
    // mixer preset loaded; after OK the changes may be saved to the preset or, under
    // a new name, to a new one that becomes the job's.
    void EditMasterPreset(BatchJob* job) {
        bool opened = false;
        ProjektInfo* pi = BatchPreviewProject(*job, &opened);
        if (!pi) return;
        // A project that is already virtual is used directly. If no view can be made for a wave
        // project, the work goes on with the wave project itself, so `work` is not null from here
        // on.
        ProjektInfo* view = IsVirtualProject(pi) ? nullptr : CreateVirtualProjektFromWave(pi, nullptr, 0);
        ProjektInfo* work = view ? view : pi;
        // The project edited is the active one while the dialog runs.
        ProjektInfo* const wasCurrent = GI ? GI->gi_CurrentProject : nullptr;
        ActivateProjekt(work, 1);
        // The preset is recalled into the project before the dialog opens; without one, the dialog
        // starts from the mixer as the project has it.
        if (!job->masterPreset.empty()) RecallMixerImage(work, job->masterPreset, kSlotSetupFile, nullptr);
        owner_->busy = true;
        const bool ok = EditMasterEffectOrder(work, 0, true) != 0;
        if (ok) {
            const bool hasPreset = !job->masterPreset.empty();
            std::string name;
            if (hasPreset) {
                const std::string& p = job->masterPreset;
                const size_t slash = p.find_last_of("\\/");
                // Quoted and with a leading blank, so that the message reads properly with a name,
                // as in: preset "Warm.mix"?, and without one.
                name = " \"" + (slash == std::string::npos ? p : p.substr(slash + 1)) + "\"";
            }
            char text[1400];
            std::snprintf(text, sizeof text,
                          "Would you like to save your changes to the mixer preset%s?\n\nOnly saved setups can be used in "
                          "the batch processing !",
                          name.c_str());
            // With a preset there are three answers: 1 overwrites it, 5 saves under a new name,
            // any other drops the changes. Without one there is nothing to overwrite, so 1 means
            // saving under a new name.
            const int answer =
                hasPreset ? ThreeChoiceRequester(text, 21281, 21480, 21293) : TwoChoiceRequester(text, 21281, 21480, nullptr, 0);
            if (hasPreset && answer == 1) {
                if (!StoreMixerImage(work, job->masterPreset, kSlotSetupFile, nullptr))
                    ShowMessage("\"" + job->masterPreset + "\" cannot be written.", pw::MB_OK);
            } else if ((hasPreset && answer == 5) || (!hasPreset && answer == 1)) {  // 5: the third caption
                SaveMasterPresetAs(job, work);
            }
        }
        owner_->busy = false;
        // Playback started from the dialog may still run on the preview project, so it is stopped
        // before the view and the project are taken down.
        if (PlaybackActive) StopPlay(0);
        // Ending the view may already close the wave project it showed.
        if (view) DeleteProjekt(view);
        // A project that was open before the step belongs to the user and stays open. The validity
        // check covers the case where deleting the view has already closed it.
        if (opened && IsProjektValid(pi)) CloseProjekt(pi, 0);
        // The project from before comes back only if it still exists as a wave or virtual project,
        // since the clean-up above may have removed it.
        if (GI && wasCurrent && wasCurrent != work && (IsProjektValid(wasCurrent) || IsVirtualProjekt(wasCurrent)))
            GI->gi_CurrentProject = wasCurrent;
        Refresh(0);
    }
    void SaveMasterPresetAs(BatchJob* job, ProjektInfo* work) {
        const std::string folder = GetBatchFolder();
        plat::os::CreateFolderWin(folder);
        std::string path = folder + "Batch.mix";
        if (!SelectFileTitled(true, "Save Mixer...", LoadResString(20000, "*.mix|*.mix||"), folder, &path)) return;
        path = WithExtension(path, ".MIX");
        // The list and the job take the new path only after the file was written; a failure leaves
        // the job with its former preset.
        if (!StoreMixerImage(work, path, kSlotSetupFile, nullptr)) {
            ShowMessage("\"" + path + "\" cannot be written.", pw::MB_OK);
            return;
        }
        if (std::none_of(known_.begin(), known_.end(), [&](const std::string& k) { return plat::os::EqualNoCase1252(k, path); })) {
            known_.push_back(path);
            FillMasterPresets();
        }
        job->masterPreset = path;
    }
    // The time-stretch effect of the offline slot (kind 25) edited in batch mode
    // over the whole preview project (a wave project seen through a virtual
    // project), every object playing through it: it starts from the job's block;
    // OK reads the block back (and marks it set up), Cancel puts the job's block
    // back into the shared effect.
    void StretchSetup(BatchJob* job) {
        bool opened = false;
        ProjektInfo* pi = BatchPreviewProject(*job, &opened);
        if (!pi) return;
        ProjektInfo* view = IsVirtualProject(pi) ? nullptr : CreateVirtualProjektFromWave(pi, nullptr, 0);
        ProjektInfo* work = view ? view : pi;
        // The slot or the chain in it may be missing, and the chain may hold another kind of
        // effect. In these cases no editor opens, and just the preview project is taken down again
        // below.
        void** slot = GetOfflineEffect(25, 1, 0, nullptr);
        auto* chain = static_cast<CAudioEffect*>(slot ? *slot : nullptr);
        CAudioEffect* container = chain ? chain->FindFirst(4, kFindVisibleOnly) : nullptr;
        if (container && container->GetEffectId() == kTempoPitchContainerId) {
            // The shared chain may have been left off or bypassed; it has to be active for the
            // preview to play through it.
            if (!chain->IsOn()) chain->SwitchOn(true, true, false);
            chain->SetBypass(false, true, false);
            ApplyStretchBlockToEffect(job->stretch, container);
            work->pi_RangeInfo.ri_Left = 0;
            work->pi_RangeInfo.ri_Right = work->pi_Length;
            // The effect on every object of the project while its editor runs.
            CAudioEffect* one[1] = {chain};
            // The slot array lives on this stack frame while the objects of the project point to
            // it. Each object's former chain therefore has to be back in place before this block
            // is left.
            EffectSlotArray slots{one, 1};
            std::vector<std::pair<PlayListEntry*, void*>> attached;
            for (SampleInfo* t = HeadOf<SampleInfo>(&work->pi_TrackList); t; t = NextOf(t))
                for (PlayListEntry* o = HeadOf<PlayListEntry>(&t->si_ObjectList); o; o = NextOf(o))
                    if (o->ple_Kind == PLE_OBJECT) {
                        // The former chain is noted together with its object, as the objects may
                        // have different ones or none.
                        attached.emplace_back(o, o->ple_EffectChain);
                        o->ple_EffectChain = &slots;
                    }
            // The editor works on the active project.
            ProjektInfo* const wasCurrent = GI ? GI->gi_CurrentProject : nullptr;
            ActivateProjekt(work, 1);
            EffectEditorContext context;
            context.code = 6;
            context.project = work;
            owner_->busy = true;
            const bool ok = RunEffectDialog(container, nullptr, false, context) != 0;
            owner_->busy = false;
            // Stopped before the chains are put back, so that playback is not still running
            // through the local slot array when it goes away.
            StopPlay(1);
            for (auto& [o, before] : attached) o->ple_EffectChain = before;
            // The job's block changes only on OK. After Cancel it is applied again, because the
            // editor worked directly on the shared effect and would leave the dropped values in
            // it.
            if (ok) {
                ReadStretchBlockFromEffect(container, &job->stretch);
                job->effectFlags |= BATCH_STRETCH_SET;
            } else {
                ApplyStretchBlockToEffect(job->stretch, container);
            }
            if (GI && wasCurrent && wasCurrent != work && (IsProjektValid(wasCurrent) || IsVirtualProjekt(wasCurrent)))
                GI->gi_CurrentProject = wasCurrent;
        }
        // Ending the view may already close the wave project it showed.
        if (view) DeleteProjekt(view);
        if (opened && IsProjektValid(pi)) CloseProjekt(pi, 0);
    }
    // The noise reduction's dialog in batch mode on the preview project: its OK
    // leaves the settings and the noise sample the job's step uses.
    void NoiseSetup(const BatchJob& job) {
        // The job comes in as const: nothing is stored in it here, the result stays with the noise
        // reduction's own settings.
        bool opened = false;
        ProjektInfo* pi = BatchPreviewProject(job, &opened);
        if (!pi) return;
        owner_->busy = true;
        RunOfflineNoiseReduction(pi, 6);
        owner_->busy = false;
        if (opened) CloseProjekt(pi, 0);
    }
    // The DC-removal dialog (measuring the preview project when there is one)
    // with the job's threshold and option; OK stores them back into the job. The
    // dialog's own settings are kept as they were.
    void DcSetup(BatchJob* job) {
        bool opened = false;
        // Unlike the other setups this one goes on without a project; the dialog then gets null
        // and a length of 0.
        ProjektInfo* pi = BatchPreviewProject(*job, &opened);
        SettingsRecord& s = GetSettings();
        const float keptThreshold = s.RemoveDCThreshold;
        const uint8_t keptStereo = s.RemoveDCStereoSeparate;
        // The dialog reads and writes the program's settings, so the job's values are lent to it
        // there. They are read back on OK, and the kept values return in both cases, so a batch
        // job doesn't alter the settings for normal use.
        s.RemoveDCThreshold = job->dcValue;
        s.RemoveDCStereoSeparate = job->dcOption;
        owner_->busy = true;
        if (RunRemoveDCDialog(pi, 0, pi ? pi->pi_Length : 0)) {
            job->dcValue = s.RemoveDCThreshold;
            job->dcOption = s.RemoveDCStereoSeparate;
        }
        owner_->busy = false;
        s.RemoveDCThreshold = keptThreshold;
        s.RemoveDCStereoSeparate = keptStereo;
        if (opened) CloseProjekt(pi, 0);
    }
    // The declipper's dialog in batch mode over the job's four values.
    void DeclipSetup(BatchJob* job) {
        DeclipParameterSet& p = DeclipParameters;
        // The dialog edits one global parameter set. The copy brings back the values used outside
        // the batch once the job has taken its own.
        const DeclipParameterSet kept = p;
        p.Samples = job->declip[0];
        // The four bytes of the dB value are copied into and out of the job's slot as they are,
        // without a number conversion, so no fraction is lost. Both copies have to keep this form.
        std::memcpy(&p.dB, &job->declip[1], 4);
        p.Smooth = job->declip[2];
        p.Flags = job->declip[3];
        owner_->busy = true;
        RunDeclipDialog(nullptr, 6);
        owner_->busy = false;
        job->declip[0] = p.Samples;
        std::memcpy(&job->declip[1], &p.dB, 4);
        job->declip[2] = p.Smooth;
        job->declip[3] = p.Flags;
        p = kept;
    }
    void SavePreset(const BatchJob& job) {
        if (job.effectFlags & BATCH_NOISE) ShowMessageRes(389, pw::MB_OK);
        SaveBatchPreset(owner_, ".bte", [&](const std::string& path) { return WriteBatchEffectPreset(path, job); });
        // The list is filled anew whether or not a file was written; after a cancelled dialog it
        // comes out the same.
        FillPresets();
    }
    void DeletePreset() {
        DeleteChosenBatchPreset(Handle(), ".bte");
        FillPresets();
    }
    // Full paths of the mixer presets, newest last. The position is tied to the rows of list 4032
    // (row = index + 1), so the list has to be refilled whenever a path is added.
    std::vector<std::string> known_;
    // True while Refresh sets the controls; the level handlers then ignore the change messages
    // this causes.
    bool refreshing_ = false;
};

// ---- destination format ----

class CBatchFormatPage : public CBatchPage {
public:
    explicit CBatchFormatPage(CBatchDialog* owner) : CBatchPage(2191, owner) {}

    void Refresh(int) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return;
        const pw::HWND h = Handle();
        const uint32_t f = job->formatFlags;
        const bool format = (f & BATCH_FORMAT) != 0;
        // Says whether this page decides the sample format: either no format change is wanted, or
        // it is a wave file whose exporter has not been set up. With a configured exporter, the
        // bit controls here are switched off.
        const bool own = !format || (job->exportKind == 0 && !job->exporter);
        const bool bits = (f & BATCH_BITS) && own;
        // AIFF (kind 5) without a configured exporter also lets the channels be chosen here,
        // though not the bits.
        const bool channels = (f & BATCH_CHANNELS) && (own || (job->exportKind == 5 && !job->exporter));
        Check(h, 4019, !bits);
        // The order matters: control i belongs to BATCH_BITS_8 shifted left by i, and OnCommand
        // maps the ids back in the same way.
        const int bitIds[4] = {106, 105, 1168, 1169};
        for (int i = 0; i < 4; ++i) {
            Check(h, bitIds[i], bits && (f & (BATCH_BITS_8 << i)));
            Enable(h, bitIds[i], bits);
        }
        Check(h, 4020, !channels);
        const int chIds[4] = {107, 964, 965, 108};
        for (int i = 0; i < 4; ++i) {
            Check(h, chIds[i], channels && job->channelMode == i);
            Enable(h, chIds[i], channels);
        }
        Check(h, 4016, !format);
        Enable(h, 4015, format);
        Enable(h, 659, format);
        int row = -1;
        for (int i = 0; i < 7; ++i)
            if (kFormatKinds[i] == job->exportKind) row = i;
        // Row -1 clears the selection. It is used when no format change is wanted and when the
        // job's kind is not in the table.
        pw::SendDlgItemMessage(h, 4015, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(format ? row : -1), 0);
        std::string description = FormatKindName(job->exportKind);
        {
            // Without a configured exporter one is made just to ask for its description, and it
            // goes away with this block. Storing it in the job would make the job look configured
            // and switch off the bit choice above.
            std::unique_ptr<VideoExport2> temporary;
            VideoExport2* e = job->exporter.get();
            if (!e) temporary.reset(CreateExporter(static_cast<uint32_t>(job->exportKind))), e = temporary.get();
            StreamInfo info{};
            if (e && e->GetDescription(&info, nullptr) == READER_S_OK && info.description[0]) description = info.description;
        }
        pw::SetDlgItemText(h, 4018, description.c_str());
        const bool rate = (f & BATCH_RATE) != 0;
        Check(h, 4017, !rate);
        // An empty field stands for keeping the source's rate; the job's number is kept and comes
        // back when the change is switched on again.
        pw::SetDlgItemText(h, 3816, rate ? std::to_string(job->sampleRate).c_str() : "");
        Enable(h, 3816, rate);
        const int qIds[4] = {472, 473, 474, 481};
        for (int i = 0; i < 4; ++i) {
            // The quality bits are 0x10000, 0x20000, 0x40000 and 0x80000. The choice stays visible
            // without a rate change, but can't be altered.
            Check(h, qIds[i], (f & (0x10000u << i)) != 0);
            Enable(h, qIds[i], rate);
        }
    }

protected:
    bool OnInitDialog() override {
        CBatchPage::OnInitDialog();
        const pw::HWND h = Handle();
        // Rows are added in the order of kFormatKinds, which lets OnCommand use the chosen row as
        // an index into that table.
        for (int32_t kind : kFormatKinds)
            pw::SendDlgItemMessage(h, 4015, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(FormatKindName(kind)));
        for (const char* r : {"96000", "88200", "48000", "44100", "32000", "22050", "16000", "11025"})
            pw::SendDlgItemMessage(h, 3816, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(r));
        FillPresets();
        Refresh(0);
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND control) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return CBatchPage::OnCommand(id, code, control);
        const pw::HWND h = Handle();
        uint32_t& f = job->formatFlags;
        if (id == 4015 && code == pw::LBN_SELCHANGE) {
            const auto row = pw::SendDlgItemMessage(h, 4015, pw::LB_GETCURSEL, 0, 0);
            if (row >= 0 && row < 7) {
                job->exportKind = kFormatKinds[row];
                // The exporter with its settings belongs to the former kind, so it is dropped;
                // FormatSettings makes one for the new kind when it is needed.
                job->exporter.reset();
            }
            Refresh(0);
            return true;
        }
        if (id == 3816 && code == pw::CBN_KILLFOCUS) {
            const long rate = std::strtol(ItemText(h, 3816).c_str(), nullptr, 10);
            // Rates from 8000 to 999999 are taken. Anything else, an empty field included, leaves
            // the job's rate, and the refresh shows it again.
            if (rate > 7999 && rate < 1000000) job->sampleRate = static_cast<int32_t>(rate);
            Refresh(0);
            return true;
        }
        if (id == 4030 && code == pw::CBN_SELCHANGE) {
            const auto row = pw::SendDlgItemMessage(h, 4030, pw::CB_GETCURSEL, 0, 0);
            char name[300] = "";
            if (row >= 0) pw::SendDlgItemMessage(h, 4030, pw::CB_GETLBTEXT, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(name));
            if (*name && ReadBatchFormatPreset(GetBatchFolder() + name + ".btf", job) > 0) Refresh(0);
            return true;
        }
        if (!Clicked(code)) return CBatchPage::OnCommand(id, code, control);
        // These boxes mean "leave as it is", so they work the other way round: a checked box
        // clears the bit and an unchecked one sets it.
        auto noChange = [&](uint32_t bit) { f = Checked(h, id) ? f & ~bit : f | bit; };
        switch (id) {
            case 4019: noChange(BATCH_BITS); break;
            case 4020: noChange(BATCH_CHANNELS); break;
            case 4016: noChange(BATCH_FORMAT); break;
            case 4017: noChange(BATCH_RATE); break;
            case 106: case 105: case 1168: case 1169: {
                const int index = id == 106 ? 0 : id == 105 ? 1 : id == 1168 ? 2 : 3;
                // The four depths share one mask that is cleared first, so a single bit remains:
                // id 1168 gives index 2 and sets BATCH_BITS_8 << 2.
                f = (f & ~BATCH_BITS_MASK) | (BATCH_BITS_8 << index);
                break;
            }
            // The mode is the control's position in the chIds table of Refresh, so the two have to
            // be changed together.
            case 107: job->channelMode = 0; break;
            case 964: job->channelMode = 1; break;
            case 965: job->channelMode = 2; break;
            case 108: job->channelMode = 3; break;
            case 472: case 473: case 474: case 481: {
                const int index = id == 472 ? 0 : id == 473 ? 1 : id == 474 ? 2 : 3;
                f = (f & ~BATCH_QUALITY_MASK) | (0x10000u << index);
                break;
            }
            case 659: FormatSettings(job); break;
            case 4031: SavePreset(*job); break;
            case 115: {
                const std::string path = AskBatchPresetToLoad(owner_, ".btf");
                if (!path.empty()) ReadBatchFormatPreset(path, job);
                break;
            }
            case 114: DeletePreset(); break;
            default: return CBatchPage::OnCommand(id, code, control);
        }
        Refresh(0);
        return true;
    }

private:
    void FillPresets() { FillBatchPresetList(Handle(), ".btf"); }
    // The exporter's own dialog over a 16-bit stereo 44100 Hz source.
    void FormatSettings(BatchJob* job) {
        // Remembers whether the exporter is made here, as a failure below treats a new one
        // differently from one the user had already set up.
        const bool created = !job->exporter;
        if (created) job->exporter.reset(CreateExporter(static_cast<uint32_t>(job->exportKind)));
        if (!job->exporter) return;
        // The figures have to agree with each other: 2 channels of 16 bits make 4 bytes per frame,
        // and 44100 frames make 176400 bytes per second.
        const ReaderWaveFormat src{1, 2, 44100, 176400, 4, 16, 0};
        job->exporter->SetFormat(&src, 0);
        owner_->busy = true;
        const int32_t r = job->exporter->Configure(nullptr, 0, EXPORT_OPT_NO_PCM_LIST);
        owner_->busy = false;
        // Result 1 drops the exporter in any case, so the job counts as not configured. A failure
        // drops just one made here; an exporter from before stays in the job.
        if (r == 1 || (created && r == READER_E_FAIL)) job->exporter.reset();
    }
    void SavePreset(const BatchJob& job) {
        SaveBatchPreset(owner_, ".btf", [&](const std::string& path) { return WriteBatchFormatPreset(path, job); });
        FillPresets();
    }
    void DeletePreset() {
        DeleteChosenBatchPreset(Handle(), ".btf");
        FillPresets();
    }
};

// ---- destination files ----

class CBatchExportPage : public CBatchPage {
public:
    explicit CBatchExportPage(CBatchDialog* owner) : CBatchPage(2189, owner) {}
    // Runs when the tab is left or the dialog closed, and stores the export choices of the job
    // current then.
    ~CBatchExportPage() override {
        if (const BatchJob* job = GetCurrentBatchJob()) WriteBatchExportSettings(*job);
    }

    void Refresh(int) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return;
        const pw::HWND h = Handle();
        const uint32_t f = job->exportFlags;
        const bool replace = (f & BATCH_REPLACE) != 0;
        Check(h, 4020, replace);
        Check(h, 4023, f & BATCH_SOURCE_FOLDER);
        Check(h, 4024, f & BATCH_TO_FOLDER);
        // Replacing the sources implies this box and the next one, so they are shown checked
        // although the job's own bits may be clear. The stored bits are not touched and show again
        // once replacing is switched off.
        Check(h, 4022, (f & BATCH_DELETE_SOURCES) || replace);
        Check(h, 4087, (f & BATCH_SUB_FOLDERS) || replace || (f & BATCH_SOURCE_FOLDER));
        Check(h, 4021, BatchDeleteJobsAfterRun());
        std::string folder = job->targetFolder;
        // The backslash is added to the copy for display; the job may hold the folder without it.
        if (!folder.empty() && folder.back() != '\\') folder += '\\';
        // The folder as this machine names it; what is typed there is read back below.
        pw::SetDlgItemText(h, 4019, folder.empty() ? "" : plat::os::ShownPath(folder).c_str());
        // With replacing on, the fields are blank but the job keeps its texts, so they return when
        // another target is chosen.
        pw::SetDlgItemText(h, 288, replace ? "" : job->prefix.c_str());
        pw::SetDlgItemText(h, 105, replace ? "" : job->suffix.c_str());
        // A live example of the resulting name: the prefix "New_" shows as "New_Name.wav".
        pw::SetDlgItemText(h, 289, ("e.g. \"" + (replace ? std::string() : job->prefix) + "Name.wav\"").c_str());
        pw::SetDlgItemText(h, 106, ("e.g. \"Name" + (replace ? std::string() : job->suffix) + ".wav\"").c_str());
        Enable(h, 4019, f & BATCH_TO_FOLDER);
        Enable(h, 114, f & BATCH_TO_FOLDER);
        Enable(h, 288, !replace);
        Enable(h, 105, !replace);
        Enable(h, 4022, !replace);
        Enable(h, 4087, f & BATCH_TO_FOLDER);
    }

protected:
    bool OnInitDialog() override {
        CBatchPage::OnInitDialog();
        for (const std::string& folder : RecentFolders())
            pw::SendDlgItemMessage(Handle(), 4019, pw::CB_ADDSTRING, 0,
                                   reinterpret_cast<pw::LPARAM>(plat::os::ShownPath(folder).c_str()));
        Refresh(0);
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND control) override {
        BatchJob* job = GetCurrentBatchJob();
        if (!job) return CBatchPage::OnCommand(id, code, control);
        const pw::HWND h = Handle();
        uint32_t& f = job->exportFlags;
        if (id == 4019 && code == pw::CBN_KILLFOCUS) {
            // A folder typed or chosen from the list (both as this machine names them)
            // is kept in the program's form; the field left as shown keeps the stored one.
            std::string stored = job->targetFolder;
            // Has to be done exactly as in Refresh, or a field left as shown would differ from the
            // stored folder and be taken for typed text.
            if (!stored.empty() && stored.back() != '\\') stored += '\\';
            const std::string typed = ItemText(h, 4019);
            // A field with nothing but blanks and tabs clears the target folder.
            if (typed.find_first_not_of(" \t") == std::string::npos) job->targetFolder.clear();
            else if (typed != plat::os::ShownPath(stored))
                job->targetFolder = plat::os::TypedPathToWindows(typed, plat::os::ProgramFolderWin()).substr(0, 259);
            WriteBatchSetting("BatchExport", "ExportPath", job->targetFolder);
            return true;
        }
        if ((id == 288 || id == 105) && code == pw::EN_KILLFOCUS) {
            // The fields are blank while sources are replaced; storing them then would wipe the
            // job's prefix and suffix.
            if (f & BATCH_REPLACE) return true;
            std::string& field = id == 288 ? job->prefix : job->suffix;
            field = ItemText(h, id).substr(0, 255);
            WriteBatchSetting("BatchExport", id == 288 ? "Prefix" : "Suffix", field);
            Refresh(0);
            return true;
        }
        if (!Clicked(code)) return CBatchPage::OnCommand(id, code, control);
        switch (id) {
            case 4020: case 4023: case 4024:
                // The low three bits hold the choice of target, of which one is valid at a time,
                // so they are cleared together before the new one is set. The other export flags
                // stay.
                f = (f & ~7u) | (id == 4020 ? BATCH_REPLACE : id == 4023 ? BATCH_SOURCE_FOLDER : BATCH_TO_FOLDER);
                break;
            // Applies to the whole run and not to a job: the function returns a reference, and the
            // value is not part of the flags saved below.
            case 4021: BatchDeleteJobsAfterRun() = Checked(h, id); break;
            case 4022: f = Checked(h, id) ? f | BATCH_DELETE_SOURCES : f & ~BATCH_DELETE_SOURCES; break;
            case 4087: f = Checked(h, id) ? f | BATCH_SUB_FOLDERS : f & ~BATCH_SUB_FOLDERS; break;
            case 114: {
                owner_->busy = true;
                std::string folder = job->targetFolder;
                if (BrowseForFolder(std::string("Save files to this directory:"), &folder, nullptr, owner_->Handle())) {
                    // The chosen folder goes to the job, to the recent folders and to the
                    // settings; Refresh then shows it in the field.
                    job->targetFolder = folder;
                    AddRecentFolder(folder);
                    WriteBatchSetting("BatchExport", "ExportPath", folder);
                }
                owner_->busy = false;
                break;
            }
            default: return CBatchPage::OnCommand(id, code, control);
        }
        WriteBatchSetting("BatchExport", "Flags", std::to_string(f));
        Refresh(0);
        return true;
    }
};

// ---- the run ----

// 682: the files a run would overwrite or delete; IDOK to go on.
class CBatchConfirmDialog : public pw::DialogWindow {
public:
    CBatchConfirmDialog(std::vector<std::string> files, pw::HWND parent) : DialogWindow(682, parent), files_(std::move(files)) {}

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        for (const std::string& f : files_)
            pw::SendDlgItemMessage(Handle(), 1000, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(f.c_str()));
        return true;
    }

private:
    std::vector<std::string> files_;
};

// 683: the file in work, the bar, the counter and "Abort".
class CBatchProgressWindow : public pw::DialogWindow {
public:
    // Runs without a modal loop of its own: ExecuteJobs creates it, feeds it through Show, and
    // destroys it when the run is over.
    explicit CBatchProgressWindow(pw::HWND parent) : DialogWindow(683, parent) {}
    // Set by the window's commands and read by the run's abort callback; nothing sets it back, so
    // a new run takes a new window.
    bool aborted = false;
    // The index counts from 0. For index 2 of 8 the text says "3 of 8" while the bar stands at 25,
    // as two files are done. A total of 0 is caught before the division.
    void Show(const std::string& file, int index, int total) {
        pw::SetDlgItemText(Handle(), 1001, plat::os::ShownPath(file).c_str());
        char text[64];
        std::snprintf(text, sizeof text, "%d of %d  files", index + 1, total);
        pw::SetDlgItemText(Handle(), 1003, text);
        pw::SendDlgItemMessage(Handle(), 1002, pw::PBM_SETRANGE, 0, pw::MAKELPARAM(0, 100));
        pw::SendDlgItemMessage(Handle(), 1002, pw::PBM_SETPOS, static_cast<pw::WPARAM>(total > 0 ? index * 100 / total : 0), 0);
    }

protected:
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        pw::ShowWindow(Handle(), pw::SW_SHOW);
        return true;
    }
    bool OnCommand(int id, int code, pw::HWND control) override {
        // Just the wish to stop is noted; the run ends when it next asks for it. The window stays
        // open with the message, and the disabled button shows that the click was taken.
        if (id == pw::IDABORT || id == pw::IDCANCEL) {
            aborted = true;
            pw::SetDlgItemText(Handle(), 1001, LoadResString(283, "Action was aborted by the user !"));
            pw::EnableWindow(Item(pw::IDABORT), false);
            return true;
        }
        return DialogWindow::OnCommand(id, code, control);
    }
    // Does nothing, so that the Enter key can't close the window in the middle of a run.
    void OnOK() override {}
    // Closing counts as aborting; the window itself stays until ExecuteJobs destroys it.
    void OnCancel() override { aborted = true; }
};

// The run keeps this thread busy, so without this neither the repaints nor the click on "Abort"
// would get through. At most 1000 messages are handled per call, so a steady stream of them can't
// hold up the work.
void PumpBatchMessages() {
    pw::MSG m;
    for (int i = 0; i < 1000 && pw::PeekMessage(&m, nullptr, 0, 0, pw::PM_REMOVE); ++i) {
        pw::TranslateMessage(&m);
        pw::DispatchMessage(&m);
    }
}

}  // namespace

// One switch for the program's run time, off at first. The returned reference is both read and
// assigned through.
bool& BatchDeleteJobsAfterRun() {
    static bool on = false;
    return on;
}

// Empty unless someone sets it; ExecuteJobs tests it before calling. It gets the progress window
// and the index of the file in work.
std::function<void(pw::HWND, int)>& BatchProgressObserver() {
    static std::function<void(pw::HWND, int)> observer;
    return observer;
}

// A page lies inside the tab control (over its own painting), in the place of frame 4009.
CBatchPage::CBatchPage(int templateId, CBatchDialog* owner)
    : DialogWindow(templateId, pw::GetDlgItem(owner->Handle(), kTab)), owner_(owner) {}

// Posted and not called directly, because closing the main dialog destroys this page, which must
// first have returned from its own handler.
void CBatchPage::OnCancel() { pw::PostMessage(owner_->Handle(), pw::WM_COMMAND, pw::IDCANCEL, 0); }

CBatchDialog::CBatchDialog(pw::HWND parent) : DialogWindow(679, parent) {}

CBatchDialog::~CBatchDialog() = default;

bool CBatchDialog::OnInitDialog() {
    DialogWindow::OnInitDialog();
    const pw::HWND tab = Item(kTab);
    for (int i = 0; i < 4; ++i) {
        pw::TCITEM item;
        item.text = ItemText(Handle(), kTabTexts[i]);
        pw::SendMessage(tab, pw::TCM_INSERTITEM, static_cast<pw::WPARAM>(i), reinterpret_cast<pw::LPARAM>(&item));
    }
    // The jobs are kept outside the dialog, so some may be there already. A job and a valid index
    // have to exist before ShowPage, as the pages fill themselves from the current job.
    if (BatchJobs().empty()) NewBatchJob();
    if (!GetCurrentBatchJob()) CurrentBatchJobIndex() = 0;
    FillJobList();
    ShowPage(0);
    return true;
}

// The names come from the position, so after a removal the jobs behind it move up: the former
// "Job3" becomes "Job2".
void CBatchDialog::FillJobList() {
    const pw::HWND h = Handle();
    pw::SendDlgItemMessage(h, kJobList, pw::LB_RESETCONTENT, 0, 0);
    for (size_t i = 0; i < BatchJobs().size(); ++i) {
        const std::string row = "Job" + std::to_string(i + 1);
        pw::SendDlgItemMessage(h, kJobList, pw::LB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(row.c_str()));
    }
    pw::SendDlgItemMessage(h, kJobList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(CurrentBatchJobIndex()), 0);
}

void CBatchDialog::ShowPage(int tab) {
    // The old page's window goes first, then the object, whose destructor may still write
    // settings; only then is the next page made.
    if (page_) page_->DestroyWindow();
    page_.reset();
    // Also covers a -1 from the tab control, which leads to the first page.
    tab_ = std::clamp(tab, 0, 3);
    // The tab control sends no notification for TCM_SETCURSEL, so this does not call ShowPage
    // again.
    pw::SendMessage(Item(kTab), pw::TCM_SETCURSEL, static_cast<pw::WPARAM>(tab_), 0);
    switch (tab_) {
        case 0: page_ = std::make_unique<CBatchImportPage>(this); break;
        case 1: page_ = std::make_unique<CBatchEffectPage>(this); break;
        case 2: page_ = std::make_unique<CBatchFormatPage>(this); break;
        default: page_ = std::make_unique<CBatchExportPage>(this); break;
    }
    if (!page_->Create()) return;
    pw::RECT r{};
    // The page is a child of the tab control, so the frame's screen position is turned into the
    // tab's client coordinates: a frame at (110, 140) with the tab's client area at (100, 100)
    // puts the page at (10, 40). The size comes from the page's template.
    pw::GetWindowRect(Item(kFrame), &r);
    pw::POINT tl{r.left, r.top};
    pw::ScreenToClient(Item(kTab), &tl);
    pw::SetWindowPos(page_->Handle(), nullptr, tl.x, tl.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    pw::ShowWindow(page_->Handle(), pw::SW_SHOW);
}

intptr_t CBatchDialog::OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) {
    if (msg == pw::WM_NOTIFY) {
        auto* hdr = reinterpret_cast<pw::NMHDR*>(l);
        if (hdr && hdr->hwndFrom == Item(kTab)) {
            if (hdr->code == pw::TCN_SELCHANGING) {
                *handled = true;
                // A result other than 0 makes the tab control stay on its tab. This keeps a page
                // from being destroyed while one of its dialogs is still running.
                return busy ? 1 : 0;
            }
            if (hdr->code == pw::TCN_SELCHANGE) {
                *handled = true;
                // When this notification comes the control has already changed its tab, so the
                // current selection is the new one.
                ShowPage(static_cast<int>(pw::SendMessage(Item(kTab), pw::TCM_GETCURSEL, 0, 0)));
                return 0;
            }
        }
    }
    return DialogWindow::OnMessage(msg, w, l, handled);
}

bool CBatchDialog::OnCommand(int id, int code, pw::HWND control) {
    if (id == kJobList && code == pw::LBN_SELCHANGE) {
        const auto row = static_cast<int>(pw::SendDlgItemMessage(Handle(), kJobList, pw::LB_GETCURSEL, 0, 0));
        if (!busy && row >= 0 && row < static_cast<int>(BatchJobs().size())) {
            CurrentBatchJobIndex() = row;
            if (page_) page_->Refresh(0);
        } else {
            // The list has moved its mark before this message arrives; when the change is refused,
            // the mark goes back to the current job.
            pw::SendDlgItemMessage(Handle(), kJobList, pw::LB_SETCURSEL, static_cast<pw::WPARAM>(CurrentBatchJobIndex()), 0);
        }
        return true;
    }
    // While a page's dialog or a run is active, the buttons for adding, removing and executing
    // jobs do nothing of their own.
    if (!Clicked(code) || busy) return DialogWindow::OnCommand(id, code, control);
    switch (id) {
        case kAddJob:
            NewBatchJob();
            // New jobs are added at the end, and the new one becomes current, so the page
            // refreshed below shows its values.
            CurrentBatchJobIndex() = static_cast<int>(BatchJobs().size()) - 1;
            FillJobList();
            if (page_) page_->Refresh(0);
            return true;
        case kRemoveJob:
            RemoveCurrentBatchJob();
            FillJobList();
            if (page_) page_->Refresh(0);
            return true;
        case kExecute:
            ExecuteJobs();
            return true;
        default: return DialogWindow::OnCommand(id, code, control);
    }
}

void CBatchDialog::OnCancel() {
    // The run and the pages' dialogs still use this object and the page, so closing has to wait
    // until they are done.
    if (busy) return;
    // The page is taken down before the dialog ends, which also makes its destructor store its
    // settings.
    if (page_) page_->DestroyWindow();
    page_.reset();
    DialogWindow::OnCancel();
}

void CBatchDialog::ExecuteJobs() {
    // A page's pending edits count: its controls lose the focus first.
    pw::SetFocus(Item(kExecute));
    // Asked after the focus change, because a prefix, suffix or folder still being edited decides
    // which files are at risk.
    const std::vector<std::string> risk = BatchFilesAtRisk();
    if (!risk.empty()) {
        CBatchConfirmDialog confirm(risk, Handle());
        // Leaves before busy is set, so a refused run needs nothing undone.
        if (confirm.DoModal() != pw::IDOK) return;
    }
    // The run handles messages while it works, so the user can still reach this dialog; the flag
    // keeps the jobs and the page from changing under it.
    busy = true;
    CBatchProgressWindow progress(Handle());
    progress.Create();
    const BatchRunResult r = RunBatchJobs(
        [&](const std::string& file, int index, int total) {
            progress.Show(file, index, total);
            PumpBatchMessages();
            if (BatchProgressObserver()) BatchProgressObserver()(progress.Handle(), index);
        },
        [&] {
            // Messages are handled here as well as at each progress report, so that a click on
            // "Abort" is already counted in the answer.
            PumpBatchMessages();
            return progress.aborted;
        });
    // Destroyed only after RunBatchJobs has returned, since both callbacks refer to it.
    progress.DestroyWindow();
    busy = false;
    // An aborted run keeps its jobs so that it can be repeated; reported problems alone don't keep
    // them. A fresh job follows at once, because the pages need one to show.
    if (BatchDeleteJobsAfterRun() && !r.aborted) {
        ClearBatchJobs();
        NewBatchJob();
    }
    FillJobList();
    if (page_) page_->Refresh(0);
    if (!r.problems.empty()) {
        std::string text = "Batch Processing:\n";
        // Keeps the message box to a readable height: of 15 problems 12 are listed, followed by
        // "... (3 more)".
        const size_t shown = std::min<size_t>(r.problems.size(), 12);
        for (size_t i = 0; i < shown; ++i) text += r.problems[i] + "\n";
        if (shown < r.problems.size()) text += "... (" + std::to_string(r.problems.size() - shown) + " more)\n";
        ShowMessage(text, pw::MB_OK);
    }
}

void RunBatchProcessing() {
    CBatchDialog dialog;
    dialog.DoModal();
}
