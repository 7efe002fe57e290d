// The CD-TEXT editor (dialog 490): each page shows the texts of the disc or of one CD
// track; changing the page, saving and OK store the page into the project's records.
#include "app/cd/CdTextEditor.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/shell/MainFrame.h"
#include "cd/CdMarkers.h"
#include "cd/CdTextPacks.h"
#include "cd/CdTextRecord.h"
#include "engine/base/Messages.h"
#include "engine/memory/Pools.h"
#include "engine/projects/Projekt.h"
#include "mixer/MixerWindow.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/DialogClass.h"
#include "platform/win/windows/Messages.h"
#include "platform/win/windows/Window.h"
#include "ui/time/TimeText.h"
#include "view/arrangement/ProjectCaption.h"
#include "view/draw/ProjectDraw.h"

namespace pw = plat::win;

namespace {

constexpr int kCteSelection = 1001, kCteGroup = 1002, kCteTitleLabel = 1003, kCteArtistLabel = 1004, kCteTitle = 1010,
              kCteArtist = 1011, kCteSongWriter = 1012, kCteComposer = 1013, kCteArranger = 1014, kCteMessage = 1015,
              kCteClosed = 1016, kCteUpcEan = 1017, kCteGenre = 1018, kCteId3Genre = 1019, kCteDiscId = 1020,
              kCteSuppGenre = 1021, kCtePrevious = 1030, kCteNext = 1031, kCteLoad = 1032, kCteSave = 1033;
// With this bit set in pi_Flags, StorePage does not count its change.
constexpr uint32_t kCteViewFlag = 0x4000000;

// The record fields behind the page's text fields.
constexpr struct {
    // The title is not in this table because it lives elsewhere: in the project's CD title for the
    // disc and in the marker name for a track.
    int id;
    CdTextField field;
} kCteTextFields[] = {{kCteArtist, CdTextField::Performer},  {kCteSongWriter, CdTextField::SongWriter},
                      {kCteComposer, CdTextField::Composer},  {kCteArranger, CdTextField::Arranger},
                      {kCteMessage, CdTextField::Message},    {kCteClosed, CdTextField::Closed},
                      {kCteUpcEan, CdTextField::UpcEan}};

pw::HWND CteOwner() { return GetMainFrame() ? GetMainFrame()->Handle() : nullptr; }

// One set of controls serves all pages: page_ 0 is the disc and n the nth track marker. Edits sit
// in the controls until StorePage writes them to the project, and ShowPage fills the controls from
// there. Pages already stored are not taken back here on Cancel.
class CCDText : public pw::DialogWindow {
public:
    CCDText(ProjektInfo* pi, int page) : DialogWindow(490, CteOwner()), pi_(pi), page_(page) {}

protected:
    // The lists are filled before ShowPage runs, because it selects rows in them.
    bool OnInitDialog() override {
        DialogWindow::OnInitDialog();
        const pw::HWND h = Handle();
        // The CD-TEXT genres 1 to 28 (code 0, "Not used", is not offered).
        for (int i = 1; i <= 28; ++i) {
            uint16_t code = 0;
            std::string name;
            if (!GetCdTextGenre(i, &code, &name)) continue;
            const auto row = pw::SendDlgItemMessage(h, kCteGenre, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(name.c_str()));
            // The code is attached to the row that CB_ADDSTRING returned; SelectByData and
            // SelectedData work with the code and not with the row number.
            pw::SendDlgItemMessage(h, kCteGenre, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(row), code);
        }
        const std::vector<std::string>& id3 = Id3GenreNames();
        for (size_t i = 0; i < id3.size(); ++i) {
            const auto row = pw::SendDlgItemMessage(h, kCteId3Genre, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(id3[i].c_str()));
            // ShowPage and StorePage use the row itself as the genre number, so this list has to
            // keep the order of the names.
            pw::SendDlgItemMessage(h, kCteId3Genre, pw::CB_SETITEMDATA, static_cast<pw::WPARAM>(row), static_cast<pw::LPARAM>(i));
        }
        // The disc takes row 0 and the tracks follow in marker order, so a row number is also a
        // page number.
        pw::SendDlgItemMessage(h, kCteSelection, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>("Disc / Album"));
        int n = 0;
        for (MarkerListEntry* m : CdTextTrackMarkers(pi_)) {
            char pos[TIME_TEXT_SIZE] = {};
            FormatPosition(pi_, m->mle_Start, pos, 0, 0, 0);
            char line[128];
            std::snprintf(line, sizeof line, "Track %02d  -  %s", ++n, pos);
            pw::SendDlgItemMessage(h, kCteSelection, pw::CB_ADDSTRING, 0, reinterpret_cast<pw::LPARAM>(line));
        }
        // Text limits of the record fields.
        pw::SendDlgItemMessage(h, kCteTitle, pw::EM_LIMITTEXT, 127, 0);
        // One less than the field's size leaves room for the terminating zero.
        for (const auto& f : kCteTextFields)
            pw::SendDlgItemMessage(h, f.id, pw::EM_LIMITTEXT, static_cast<pw::WPARAM>(CdTextFieldSize(f.field) - 1), 0);
        pw::SendDlgItemMessage(h, kCteDiscId, pw::EM_LIMITTEXT, 127, 0);
        pw::SendDlgItemMessage(h, kCteSuppGenre, pw::EM_LIMITTEXT, 127, 0);
        for (int id : {kCteTitleLabel, kCteArtistLabel})
            pw::SendDlgItemMessage(h, id, pw::WM_SETFONT, reinterpret_cast<pw::WPARAM>(plat::gfx::GetStockObject(plat::gfx::SYSTEM_FONT)), 0);
        ShowPage(page_);
        return true;
    }

    // Previous, Next and the selection list all go through ChangePage, so no page is left without
    // being stored.
    bool OnCommand(int id, int code, pw::HWND control) override {
        switch (id) {
            case kCteNext:
                if (code == pw::BN_CLICKED && page_ < TrackCount()) ChangePage(page_ + 1);
                return true;
            case kCtePrevious:
                if (code == pw::BN_CLICKED && page_ > 0) ChangePage(page_ - 1);
                return true;
            case kCteSelection:
                if (code == pw::CBN_SELCHANGE) {
                    const auto row = pw::SendDlgItemMessage(Handle(), kCteSelection, pw::CB_GETCURSEL, 0, 0);
                    if (row >= 0) ChangePage(static_cast<int>(row));
                }
                return true;
            case kCteSave:
                if (code == pw::BN_CLICKED) OnSave();
                return true;
            case kCteLoad:
                if (code == pw::BN_CLICKED) OnLoad();
                return true;
            default:
                return DialogWindow::OnCommand(id, code, control);
        }
    }

    // The page is stored first, so that the undo copy holds the final texts.
    void OnOK() override {
        StorePage();
        UpdateProjectCaption(pi_);
        CreateUndoProjekt(pi_, 599, 0, 0);
        DialogWindow::OnOK();
    }

private:
    // Counted from the markers at each call, so there is no cached number to keep up to date.
    int TrackCount() const { return static_cast<int>(CdTextTrackMarkers(pi_).size()); }
    MarkerListEntry* TrackMarker(int n) const {
        // n counts from 1. Page 0 and numbers past the last track give null.
        const std::vector<MarkerListEntry*> t = CdTextTrackMarkers(pi_);
        return n >= 1 && n <= static_cast<int>(t.size()) ? t[static_cast<size_t>(n - 1)] : nullptr;
    }
    std::string Text(int id) const { return pw::GetDlgItemString(Handle(), id); }

    // Leaves the selection alone when no row carries the value. ShowPage clears the genre list
    // beforehand, so an unknown code shows as blank.
    void SelectByData(int combo, uint32_t value) {
        const pw::HWND h = Handle();
        const auto count = pw::SendDlgItemMessage(h, combo, pw::CB_GETCOUNT, 0, 0);
        for (pw::LRESULT i = 0; i < count; ++i)
            if (static_cast<uint32_t>(pw::SendDlgItemMessage(h, combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(i), 0)) == value) {
                pw::SendDlgItemMessage(h, combo, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(i), 0);
                return;
            }
    }
    uint16_t SelectedData(int combo) const {
        const auto row = pw::SendDlgItemMessage(Handle(), combo, pw::CB_GETCURSEL, 0, 0);
        // No selection gives 0, the code for "Not used".
        if (row < 0) return 0;
        return static_cast<uint16_t>(pw::SendDlgItemMessage(Handle(), combo, pw::CB_GETITEMDATA, static_cast<pw::WPARAM>(row), 0));
    }

    void ShowPage(int page) {
        const pw::HWND h = Handle();
        // A page past the end becomes the last one: with 5 tracks, page 9 shows track 5. A project
        // without tracks can show only the disc.
        page_ = std::clamp(page, 0, TrackCount());
        pw::EnableWindow(Item(kCtePrevious), page_ > 0);
        pw::EnableWindow(Item(kCteNext), page_ < TrackCount());
        pw::SendDlgItemMessage(h, kCteSelection, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(page_), 0);
        pw::SendDlgItemMessage(h, kCteGenre, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(-1), 0);
        const auto* disc = static_cast<const uint8_t*>(pi_->pi_CdInfo);
        const uint8_t* record = disc;
        std::string title = ProjectCdTitle(pi_);
        if (page_ > 0) {
            MarkerListEntry* m = TrackMarker(page_);
            record = m ? m->mle_CdText : nullptr;
            // A track's title is its marker name; the record's own title field is not read here.
            title = m ? MarkerNameOf(m) : "";
        }
        pw::SetDlgItemText(h, kCteTitle, title.c_str());
        for (const auto& f : kCteTextFields) pw::SetDlgItemText(h, f.id, CdTextGet(record, f.field).c_str());
        // These three belong to the disc. On a track page they are locked but still show the
        // disc's values, which are read from `disc` below and not from `record`.
        for (int id : {kCteDiscId, kCteSuppGenre, kCteGenre}) pw::EnableWindow(Item(id), page_ == 0);
        char caption[32];
        std::snprintf(caption, sizeof caption, "Track %d", page_);
        pw::SetDlgItemText(h, kCteGroup, page_ == 0 ? "Disc / Album" : caption);
        pw::EnableWindow(Item(kCteId3Genre), true);
        pw::SendDlgItemMessage(h, kCteId3Genre, pw::CB_SETCURSEL, static_cast<pw::WPARAM>(CdTextU16(record, kCdTextId3GenreAt)), 0);
        pw::SetDlgItemText(h, kCteDiscId, CdTextGet(disc, CdTextField::DiscId).c_str());
        pw::SetDlgItemText(h, kCteSuppGenre, CdTextGet(disc, CdTextField::SuppGenre).c_str());
        if (disc) SelectByData(kCteGenre, CdTextU16(disc, kCdTextGenreAt));
    }

    // Builds the page as a complete record in r and copies it over the old one, so no field of the
    // old record survives by accident.
    void StorePage() {
        uint8_t r[kCdTextBytes] = {};
        const std::string title = Text(kCteTitle).substr(0, 127);
        CdTextSet(r, CdTextField::Title, title);
        for (const auto& f : kCteTextFields) CdTextSet(r, f.field, Text(f.id));
        // On a track page the locked list still holds the disc's genre, so the track's record gets
        // that code too.
        CdTextSetU16(r, kCdTextGenreAt, SelectedData(kCteGenre));
        const auto id3 = pw::SendDlgItemMessage(Handle(), kCteId3Genre, pw::CB_GETCURSEL, 0, 0);
        CdTextSetU16(r, kCdTextId3GenreAt, static_cast<uint16_t>(id3 < 0 ? 0 : id3));
        // Tested before a track number is written. An empty page clears a record that exists but
        // does not create one; a title alone is enough to create it.
        const bool empty = std::all_of(std::begin(r), std::end(r), [](uint8_t b) { return b == 0; });
        if (page_ == 0) {
            SetProjectCdTitle(pi_, title);
            uint8_t* disc = empty ? static_cast<uint8_t*>(pi_->pi_CdInfo) : EnsureDiscCdText(pi_);
            if (disc) {
                std::memcpy(disc, r, kCdTextBytes);
                // Has to follow the copy, which has just overwritten the number with r's zero.
                CdTextSetTrackNumber(disc, 0);
                CdTextSet(disc, CdTextField::DiscId, Text(kCteDiscId));
                CdTextSet(disc, CdTextField::SuppGenre, Text(kCteSuppGenre));
            }
        } else if (MarkerListEntry* m = TrackMarker(page_)) {
            SetMarkerName(m, title.c_str());
            uint8_t* t = empty ? m->mle_CdText : EnsureTrackCdText(m);
            if (t) {
                std::memcpy(t, r, kCdTextBytes);
                CdTextSetTrackNumber(t, static_cast<uint32_t>(page_));
                // The title went into the marker name above, so the record's copy is blanked and
                // the two cannot differ.
                CdTextSet(t, CdTextField::Title, "");
            }
        }
        if (!empty) {
            pi_->pi_Flags |= PF_CDTEXT;
            if (pi_->pi_Kind == 2 && !(pi_->pi_Flags & kCteViewFlag)) pi_->pi_ChangeCount++;
        }
    }

    // Storing comes first because ShowPage changes page_ and overwrites the controls.
    void ChangePage(int page) {
        StorePage();
        ShowPage(page);
    }

    std::string ProjectFolder() const {
        // strnlen stops at the end of the array, so a folder that fills it without a terminating
        // zero is still read correctly.
        std::string folder(pi_->pi_Folder, strnlen(pi_->pi_Folder, sizeof pi_->pi_Folder));
        if (folder.size() > 1 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
        return folder;
    }

    void OnSave() {
        pw::FileDialogRequest req;
        req.save = true;
        req.owner = Handle();
        req.title = LoadResString(21293, "Project save as...");
        req.folder = ProjectFolder();
        std::string name(pi_->pi_Name, strnlen(pi_->pi_Name, sizeof pi_->pi_Name));
        // The project's ending gives way to the file's own: "Album.abc" is offered as "Album.cdt".
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) name.erase(dot);
        req.fileName = name + ".cdt";
        req.filter = "*.cdt|*.cdt||";
        if (!pw::RunFileDialog(req)) return;
        std::string path = req.path;
        const size_t slash = path.find_last_of("\\/");
        const size_t pdot = path.rfind('.');
        // Cuts an ending only when the dot lies behind the last separator, then adds ".cdt". A
        // typed "disc.txt" is thus saved as "disc.cdt".
        if (pdot != std::string::npos && (slash == std::string::npos || pdot > slash)) path.erase(pdot);
        path += ".cdt";
        const std::string local = plat::os::ToLocalPath(path);
        // The question is asked here because the ending may have changed after the file dialog
        // closed, so the name tested is the final one.
        if (plat::os::FileExistsWin(path)) {
            char text[1024];
            std::snprintf(text, sizeof text, LoadResString(607, "The project\n%s\nalready exists!"), path.c_str());
            if (TwoChoiceRequester(text, 333, 21368, nullptr, 0) != 1) return;
        }
        // The file is written from the project, so the visible page has to be in it first. Leaving
        // at the question above stores nothing.
        StorePage();
        // The texts go into a new file beside the target, which then replaces the old one
        // whole: nothing of an old file survives in it, and a failed write keeps the old
        // file as it was.
        const std::string fresh = local + ".new";
        // Removes what an interrupted save may have left under this name.
        std::remove(fresh.c_str());
        if (!SaveCdTextFile(pi_, fresh) || std::rename(fresh.c_str(), local.c_str()) != 0) {
            std::remove(fresh.c_str());
            ShowMessage("The file\n" + path + "\ncannot be written.", pw::MB_ICONERROR);
        }
    }

    void OnLoad() {
        pw::FileDialogRequest req;
        req.owner = Handle();
        req.title = LoadResString(203, "Name for Effect Setup File...");
        req.folder = ProjectFolder();
        req.filter = "*.cdt|*.cdt||";
        req.flags = pw::OFN_FILEMUSTEXIST | pw::OFN_HIDEREADONLY;
        if (!pw::RunFileDialog(req)) return;
        LoadCdTextFile(pi_, plat::os::ToLocalPath(req.path));
        // The page is not stored before loading: the controls are filled again from the project,
        // and text typed but not yet stored is lost.
        ShowPage(page_);
        DrawTimeRulers(pi_);
    }

    ProjektInfo* pi_;
    int page_;
};

}  // namespace

// A null project gives false, the same answer as ending without OK.
bool RunCdTextEditor(ProjektInfo* pi, int page) {
    if (!pi) return false;
    CCDText dlg(pi, page);
    return dlg.DoModal() == pw::IDOK;
}

void RunCdTextEditorForMixerProject() {
    // Does nothing when the mixer shows no project.
    if (ProjektInfo* pi = GetMixerProject()) RunCdTextEditor(pi, 0);
}
