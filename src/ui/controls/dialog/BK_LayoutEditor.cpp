// The dialog layout edit mode.
#include "ui/controls/dialog/BK_LayoutEditor.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Profile.h"
#include "platform/win/dialogs/CommonDialogs.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/controls/dialog/BK_BeautyDialog.h"
#include "ui/controls/input/BK_Fader.h"
#include "ui/controls/input/BK_Knob.h"
#include "ui/controls/input/BK_Pads.h"
#include "ui/controls/display/BK_PeakMeter.h"
#include "ui/controls/display/BK_Static.h"
#include "ui/controls/input/BK_UniButton.h"

namespace pw = plat::win;
namespace pg = plat::gfx;

namespace {
// A key held down now (the message-time state, or the device state).
bool Held(int vk) { return pw::GetKeyState(vk) < 0 || pw::GetAsyncKeyState(vk) < 0; }

// Probes the window for one control type after another and returns the name of the first whose
// hook is found. A window with none of these hooks reads as "CWnd". The text is used only for the
// caption that DrawOverlay builds.
const char* ClassName(HWND w) {
    if (pw::FindWindowHook<CBK_UniButton>(w)) return "CBK_UniButton";
    if (pw::FindWindowHook<CBK_Fader>(w)) return "CBK_Fader";
    if (pw::FindWindowHook<CBK_PeakMeterCtrl>(w)) return "CBK_PeakMeterCtrl";
    if (pw::FindWindowHook<CBK_Knob>(w)) return "CBK_Knob";
    if (pw::FindWindowHook<CBK_Static>(w)) return "CBK_Static";
    if (pw::FindWindowHook<CBK_Monitor>(w)) return "CBK_Monitor";
    if (pw::FindWindowHook<CBK_DualRingCtrl>(w)) return "CBK_DualRingCtrl";
    if (pw::FindWindowHook<CBK_FarbTafelCtrl>(w)) return "CBK_FarbTafelCtrl";
    return "CWnd";
}
}  // namespace

// One popup menu serves the editor's whole life: ShowMenu empties and refills it, and the
// destructor destroys it. The program folder is only the starting value; SetFolder can replace it
// later.
CBK_LayoutEditor::CBK_LayoutEditor() : menu(pw::CreatePopupMenu()) { SetFolder(plat::os::ProgramFolder()); }

CBK_LayoutEditor::~CBK_LayoutEditor() {
    if (menu) pw::DestroyMenu(menu);
}

// The folder is kept with a trailing '/' so that file names can simply be appended: "skins"
// becomes "skins/" and iniPath "skins/" plus iniName. An empty folder stays empty, which leaves
// iniPath as the bare file name, relative to the current folder.
void CBK_LayoutEditor::SetFolder(const std::string& folder) {
    resourceFolder = folder;
    if (!resourceFolder.empty() && resourceFolder.back() != '/') resourceFolder += '/';
    iniPath = resourceFolder + iniName;
}

// Only stores the values, so the dialog's window need not exist yet. The window, rectangle and
// name of dialogEntry are filled in when SetEditMode(true) runs.
void CBK_LayoutEditor::Attach(CBK_BeautyDialog* dlg, int resourceId, int opts) {
    dialog = dlg;
    dialogEntry.controlId = resourceId;
    options = opts;
}

// Entering takes a fresh snapshot of the dialog and its children; leaving only puts the caption
// back. Nothing is written to the ini file on leaving, so SaveLayout has to run before that: the
// dialog's change bits are cleared here, and the entries are rebuilt on the next start.
void CBK_LayoutEditor::SetEditMode(bool on) {
    if (!dialog || !dialog->Handle()) return;
    HWND d = dialog->Handle();
    editMode = on;
    if (on) {
        dialogEntry.window = d;
        pw::GetWindowRect(d, &dialogEntry.rect);
        CBK_ResourceReader reader(resourceFolder);
        reader.FindDialogName(dialogEntry.controlId, &dialogEntry.name);
        entries.clear();
        // focused points into `entries`, so it must be dropped together with the old elements.
        focused = nullptr;
        // DrawOverlay uses the caption as a status line, so the real text is kept here for the way
        // out.
        savedCaption = pw::GetWindowString(d);
        for (HWND c : pw::GetChildren(d)) {
            Entry e;
            e.window = c;
            e.controlId = pw::GetDlgCtrlID(c);
            RECT r{};
            pw::GetWindowRect(c, &r);
            // Child rectangles are converted from screen to dialog client coordinates, which
            // MoveWindow expects for a child and which HitTest compares with the mouse point. The
            // dialog's own rectangle above stays in screen coordinates.
            POINT tl{r.left, r.top}, br{r.right, r.bottom};
            pw::ScreenToClient(d, &tl);
            pw::ScreenToClient(d, &br);
            e.rect = RECT{tl.x, tl.y, br.x, br.y};
            entries.push_back(e);
        }
        std::vector<std::string> names;
        // Names are looked up by the dialog name found above, so FindDialogName has to come first.
        // They are paired with the children purely by position: the third name goes to the third
        // child. Children beyond the end of the list keep an empty name and are shown by their ID
        // instead.
        reader.ReadControlNames(dialogEntry.name, &names);
        for (size_t i = 0; i < names.size() && i < entries.size(); ++i) entries[i].name = names[i];
    } else {
        pw::SetWindowText(d, savedCaption.c_str());
    }
    dialogEntry.changed = 0;
    dialogEntry.undoKind = 0;
}

// Returns the entry under a point in dialog client coordinates, or null. Where several overlap,
// the smallest width plus height wins, so a 60 x 20 button (80) is picked before the 200 x 100
// frame (300) around it. On a tie the later entry wins, because the loop runs backwards and a
// rival must be strictly smaller. The right and bottom edges do not belong to a control.
CBK_LayoutEditor::Entry* CBK_LayoutEditor::HitTest(POINT p) {
    Entry* best = nullptr;
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        Entry& e = entries[static_cast<size_t>(i)];
        if (p.x < e.rect.left || p.x >= e.rect.right || p.y < e.rect.top || p.y >= e.rect.bottom) continue;
        if (!best || e.rect.Width() + e.rect.Height() < best->rect.Width() + best->rect.Height()) best = &e;
    }
    return best;
}

// Keeps the selection marks: 0 is unselected, 1 the focused entry that Align measures against, 2
// the others selected with it. Adding B after A turns A from 1 to 2 and gives B the 1, so there is
// at most one focused entry. Adding an entry that is already selected does not deselect it; it
// becomes the focused one. With `add` and no entry the marks stay, but nothing is focused.
void CBK_LayoutEditor::SelectEntry(Entry* entry, bool add) {
    focused = nullptr;
    for (Entry& e : entries) {
        if (!add) e.selection = 0;
        else if (entry && e.selection) e.selection = 2;
    }
    if (entry) {
        entry->selection = 1;
        focused = entry;
    }
}

// Undo reaches back one step. A step may touch many entries, so the old records are cleared once
// before it starts and not inside ApplyEdit; otherwise Undo would mix entries of different steps.
void CBK_LayoutEditor::ClearUndo() {
    dialogEntry.undoKind = 0;
    for (Entry& e : entries) e.undoKind = 0;
}

void CBK_LayoutEditor::ApplyToWindow(Entry* e) {
    pw::MoveWindow(e->window, e->rect.left, e->rect.top, e->rect.Width(), e->rect.Height(), true);
}

// Single place where moves and size changes are made and recorded. For kind 1, `v` holds dx, dy,
// dw, dh; for kind 4, v[0] is a mask of background option bits to toggle, accepted for the dialog
// entry only. Other kinds do nothing.
void CBK_LayoutEditor::ApplyEdit(Entry* e, int kind, const int v[4]) {
    if (!e) return;
    if (kind == 1) {
        // The right and bottom edges take both the move and the growth: {10, 10, 60, 30} with v =
        // {5, 0, 10, 0} becomes {15, 10, 75, 30}, which is 5 to the right and 10 wider.
        e->rect = RECT{e->rect.left + v[0], e->rect.top + v[1], e->rect.right + v[0] + v[2], e->rect.bottom + v[1] + v[3]};
        // The image placement moves with docked images and always takes the size change.
        if (!e->files[0].empty() || !e->files[1].empty()) {
            for (RECT* pl : {&e->placement, &e->placement2}) {
                if (imagesDocked) *pl = RECT{pl->left + v[0], pl->top + v[1], pl->right + v[0], pl->bottom + v[1]};
                pl->right += v[2];
                pl->bottom += v[3];
            }
            if (v[2] || v[3] || imagesDocked) e->changed |= 64;
        }
        // The inverse deltas are stored, here {-5, 0, -10, 0} for the example above. Undo sends
        // them through this same function, which stores their inverse in turn, so a second Undo
        // brings the change back. The change bit stays set either way, and the rectangle is still
        // saved.
        e->undoKind = 1;
        for (int i = 0; i < 4; ++i) e->undo[i] = -v[i];
        e->changed |= 1;
        ApplyToWindow(e);
    } else if (kind == 4 && e == &dialogEntry) {
        // Toggling by exclusive or: options 1 (stretch) with mask 2 (tile X) give 3, and the same
        // mask again gives 1. No undo record is made for this kind.
        backgroundOptions ^= v[0];
        e->changed |= 4;
    }
}

void CBK_LayoutEditor::MoveSelection(int dx, int dy, int dw, int dh) {
    // Each call is its own undo step, so a repeated arrow key or a mouse drag can be undone only
    // by its last increment.
    ClearUndo();
    bool any = false;
    if (focused) {
        for (Entry& e : entries) {
            if (!e.selection) continue;
            int d[4] = {dx, dy, 0, 0};
            if (dw && e.rect.Width() == focused->rect.Width()) d[2] = dw;
            if (dh && e.rect.Height() == focused->rect.Height()) d[3] = dh;
            if (!d[0] && !d[1] && !d[2] && !d[3]) continue;
            ApplyEdit(&e, 1, d);
            any = true;
        }
    }
    // Without a focused control the step goes to the dialog itself, so the arrow keys move or
    // resize the whole dialog when nothing is selected.
    if (!any) {
        const int d[4] = {dx, dy, dw, dh};
        ApplyEdit(&dialogEntry, 1, d);
    }
}

// Brings the other selected entries in line with the focused one, which itself stays put. Cases 1
// to 4 produce a pure move and cases 5 and 6 a pure size change that keeps the top left corner.
// With the focused left edge at 20 and another at 35, case 1 gives dx = -15.
void CBK_LayoutEditor::Align(int how) {
    if (!focused) return;
    ClearUndo();
    const RECT f = focused->rect;
    for (Entry& e : entries) {
        if (!e.selection || &e == focused) continue;
        int d[4] = {0, 0, 0, 0};
        switch (how) {
            case 1: d[0] = f.left - e.rect.left; break;
            case 2: d[0] = f.right - e.rect.right; break;
            case 3: d[1] = f.top - e.rect.top; break;
            case 4: d[1] = f.bottom - e.rect.bottom; break;
            case 5: d[2] = f.Width() - e.rect.Width(); break;
            case 6: d[3] = f.Height() - e.rect.Height(); break;
            default: break;
        }
        ApplyEdit(&e, 1, d);
    }
}

void CBK_LayoutEditor::Hide() {
    if (!focused) return;
    const bool docked = imagesDocked;
    imagesDocked = false;
    for (Entry& e : entries) {
        if (!e.selection) continue;
        // Hiding mirrors the rectangle through the dialog's origin, which puts it outside the
        // client area without losing its size: {10, 20, 110, 50} becomes {-110, -50, -10, -20},
        // still 100 x 30. The same formula applied again restores the original, so no separate
        // hidden flag or old position is needed.
        e.rect = RECT{-e.rect.right, -e.rect.bottom, -e.rect.left, -e.rect.top};
        e.changed |= 1;
        ApplyToWindow(&e);
    }
    imagesDocked = docked;
    // The hidden controls leave the selection, so later arrow keys and alignments do not shift
    // them out of sight.
    SelectEntry(nullptr, false);
}

// A negative `which` shows every hidden control, otherwise only the one with that index among the
// hidden ones. Counting follows the order of `entries` and the same negative-edge test as the menu
// in ShowMenu; both must stay alike, or a menu item would bring back the wrong control.
void CBK_LayoutEditor::Unhide(int which) {
    int n = 0;
    for (Entry& e : entries) {
        if (e.rect.left >= 0 && e.rect.top >= 0) continue;
        if (which < 0 || which == n) {
            e.rect = RECT{-e.rect.right, -e.rect.bottom, -e.rect.left, -e.rect.top};
            e.changed |= 1;
            ApplyToWindow(&e);
        }
        ++n;
    }
}

// Replays the stored inverse deltas of the last step. Entries that step did not touch have
// undoKind 0 and are skipped.
void CBK_LayoutEditor::Undo() {
    for (int i = static_cast<int>(entries.size()) - 1; i >= 0; --i) {
        Entry& e = entries[static_cast<size_t>(i)];
        if (e.undoKind == 1) {
            const int d[4] = {e.undo[0], e.undo[1], e.undo[2], e.undo[3]};
            ApplyEdit(&e, 1, d);
        }
    }
    if (dialogEntry.undoKind == 1) {
        const int d[4] = {dialogEntry.undo[0], dialogEntry.undo[1], dialogEntry.undo[2], dialogEntry.undo[3]};
        ApplyEdit(&dialogEntry, 1, d);
    }
}

// Writes one ini section per dialog, such as [DIALOG_101], with control keys such as
// "ctrl_1001.movewindow". The change bits select what is written: 1 rectangle, 2 color, 4 options,
// 8, 16 and 32 the three image files, 64 and 128 the two placements. kLayoutSaveAll forces the
// dialog's values and the control rectangles, while a control's files and placements still depend
// on their bits. Saving does not clear the bits, so a later save writes the same values again.
void CBK_LayoutEditor::SaveLayout() {
    if (!dialog) return;
    const bool all = options & kLayoutSaveAll;
    CBK_ResourceReader reader(resourceFolder);
    char section[64], text[256];
    std::snprintf(section, sizeof section, "DIALOG_%d", dialogEntry.controlId);
    auto write = [&](const char* key, const char* value) { plat::os::WritePrivateProfileString(section, key, value, iniPath); };
    write("ID", dialogEntry.name.c_str());
    if ((dialogEntry.changed & 1) || all) {
        // The dialog is stored by size alone, so its place on the screen is not part of the
        // layout. Controls below are stored with four edges.
        std::snprintf(text, sizeof text, "%d %d", static_cast<int>(dialogEntry.rect.Width()), static_cast<int>(dialogEntry.rect.Height()));
        write("movewindow", text);
        const RECT du = reader.PixelsToDialogUnits(dialog->Handle(), dialogEntry.rect, true);
        std::snprintf(text, sizeof text, "%d %d", static_cast<int>(du.Width()), static_cast<int>(du.Height()));
        write("dialogunits", text);
    }
    if ((dialogEntry.changed & 2) || all) {
        const COLORREF c = dialog->GetBackgroundColor();
        // An empty value stands for no background color of its own.
        if (c == pg::CLR_NONE) text[0] = 0;
        else std::snprintf(text, sizeof text, "%d %d %d", pg::GetRValue(c), pg::GetGValue(c), pg::GetBValue(c));
        write("ctlcolor", text);
    }
    if ((dialogEntry.changed & 8) || all) write("background", dialogEntry.files[0].c_str());
    if ((dialogEntry.changed & 4) || all) {
        std::string o;
        if (backgroundOptions & 1) o += "STRETCH ";
        if (backgroundOptions & 2) o += "TILE_X ";
        if (backgroundOptions & 4) o += "TILE_Y ";
        write("options", o.c_str());
    }
    int unnamed = 0;
    for (const Entry& e : entries) {
        char prefix[64], key[96];
        // Controls whose ID is 65535 or -1 share it with others, so their keys carry a running
        // number: "ctrl_65535(1)", "ctrl_65535(2)". The counter advances for unchanged controls
        // too; otherwise the number of a control would depend on which others were edited.
        if (e.controlId == 65535 || e.controlId == -1) std::snprintf(prefix, sizeof prefix, "%s%d(%d)", "ctrl_", 65535, ++unnamed);
        else std::snprintf(prefix, sizeof prefix, "ctrl_%d", e.controlId);
        // Returns the shared `key` buffer, which the next call overwrites, so each result has to
        // be written at once. rectText below fills `text` instead, which lets both be used in one
        // write call.
        auto ckey = [&](const char* k) {
            std::snprintf(key, sizeof key, "%s.%s", prefix, k);
            return key;
        };
        write(ckey("ID"), e.name.c_str());
        if ((e.changed & 1) || all) {
            const RECT& r = e.rect;
            // A rectangle of four zeros is written as an empty value. Hidden controls are written
            // with their negative, mirrored edges and so stay hidden in the saved layout.
            if (!r.left && !r.top && !r.right && !r.bottom) text[0] = 0;
            else std::snprintf(text, sizeof text, "%d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right), static_cast<int>(r.bottom));
            write(ckey("movewindow"), text);
            const RECT du = reader.PixelsToDialogUnits(dialog->Handle(), r, false);
            std::snprintf(text, sizeof text, "%d %d %d %d", static_cast<int>(du.left), static_cast<int>(du.top), static_cast<int>(du.right), static_cast<int>(du.bottom));
            write(ckey("dialogunits"), text);
        }
        const char* fileKeys[3] = {"background", "thumb", "hilite"};
        // Bit 8 << i belongs to files[i]: 8 for "background", 16 for "thumb", 32 for "hilite".
        // SetImageFile sets the bits by the same formula.
        for (int i = 0; i < 3; ++i)
            if (e.changed & (8 << i)) write(ckey(fileKeys[i]), e.files[i].c_str());
        auto rectText = [&](const RECT& r) {
            std::snprintf(text, sizeof text, "%d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top),
                          static_cast<int>(r.right), static_cast<int>(r.bottom));
            return text;
        };
        if (e.changed & 64) write(ckey("placement"), rectText(e.placement));
        if (e.changed & 128) write(ckey("hiplacement"), rectText(e.placement2));
    }
}

// Carries out the item numbers handed out by ShowMenu and AppendClassEntries, so a number changed
// there must be changed here as well. Whatever the outcome, the closing Repaint refreshes the
// overlay; after item 19 it wipes it, because DrawOverlay draws nothing outside edit mode.
void CBK_LayoutEditor::Command(int id) {
    switch (id) {
        case 10: Undo(); break;
        case 1: case 2: case 3: case 4: case 5: case 6: Align(id); break;
        case 7: Hide(); break;
        case 8: gridShown = !gridShown; break;
        case 9: SaveLayout(); break;
        case 11:
            if (dialog) {
                COLORREF c = pg::RGB(0, 0, 0);
                // Cancelling the color dialog leads to the question about the default color.
                // Answering no leaves the switch before the change bit is set, so the color is
                // neither altered nor marked for saving.
                if (pw::ChooseColor(dialog->Handle(), &c)) dialog->SetBackgroundColor(c);
                else if (pw::MessageBox(dialog->Handle(), "Use default dialog color?", nullptr, pw::MB_YESNO) == pw::IDYES)
                    dialog->SetBackgroundColor(pg::CLR_NONE);
                else break;
                dialogEntry.changed |= 2;
            }
            break;
        case 12: ChooseImageFile(0); break;
        case 13: ChooseImageFile(1); break;
        case 15: ChooseImageFile(2); break;
        case 14: imagesDocked = !imagesDocked; break;
        case 16: case 17: case 18: {
            // Items 16, 17 and 18 map to the option bits 1, 2 and 4, which SaveLayout writes as
            // STRETCH, TILE_X and TILE_Y.
            const int v[4] = {id == 16 ? 1 : id == 17 ? 2 : 4, 0, 0, 0};
            ApplyEdit(&dialogEntry, 4, v);
            break;
        }
        case 19: SetEditMode(false); break;
        case 20: Unhide(-1); break;
        default:
            // Items 21 to 30 are hidden controls 0 to 9, so item 23 shows the third one.
            if (id >= 21 && id <= 30) Unhide(id - 21);
            break;
    }
    Repaint();
}

// Offers the image items that fit the control's type. Items 12, 13 and 15 stand for picture index
// 0, 1 and 2 in SetImageFile, whatever their wording. A control of another type gets neither items
// nor a separator.
void CBK_LayoutEditor::AppendClassEntries(HWND w) {
    auto add = [&](UINT id, const char* text) { pw::AppendMenu(menu, pw::MF_STRING, id, text); };
    if (pw::FindWindowHook<CBK_UniButton>(w)) {
        add(12, "Image Standard...");
        add(13, "Image Pressed...");
        add(15, "Image Hilite...");
    } else if (pw::FindWindowHook<CBK_Fader>(w)) {
        add(12, "Background image...");
        add(13, "Thumb image...");
    } else if (pw::FindWindowHook<CBK_PeakMeterCtrl>(w)) {
        add(12, "Background image...");
        add(13, "Peak meter image...");
    } else if (pw::FindWindowHook<CBK_DualRingCtrl>(w)) {
        add(12, "Background...");
        add(13, "Foreground...");
    } else if (pw::FindWindowHook<CBK_Static>(w) || pw::FindWindowHook<CBK_Knob>(w) || pw::FindWindowHook<CBK_Monitor>(w) ||
               pw::FindWindowHook<CBK_FarbTafelCtrl>(w)) {
        add(12, "Background...");
    } else {
        return;
    }
    pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
}

void CBK_LayoutEditor::ChooseImageFile(int which) {
    if (!dialog) return;
    pw::FileDialogRequest req;
    req.owner = dialog->Handle();
    req.fileName = "*.*";
    req.filter = "All Files (*.*)|*.*||";
    req.flags = pw::OFN_HIDEREADONLY | pw::OFN_FILEMUSTEXIST;
    std::error_code ec;
    // A file dialog can change the process's current folder. It is noted here and set again after
    // a choice, before SetImageFile loads the file, because a shortened path is resolved against
    // it.
    const std::string current = std::filesystem::current_path(ec).string();
    if (!pw::RunFileDialog(req)) return;
    std::filesystem::current_path(current, ec);
    std::string file = req.path;
    // A file below the current folder is given relative to it.
    std::string base = current;
    // The trailing '/' keeps a sibling folder from matching: below "/app/skins/",
    // "/app/skins/btn/ok.bmp" becomes "btn/ok.bmp", while "/app/skins2/ok.bmp" keeps its full
    // path. If the current folder could not be read, the base is empty and the path stays as
    // chosen.
    if (!base.empty() && base.back() != '/') base += '/';
    if (file.compare(0, base.size(), base) == 0) file = file.substr(base.size());
    SetImageFile(which, file);
}

// Loads a picture and hands it to the focused control, or to the dialog when none is focused.
// `which` is 0 for the standard picture, 1 for the second and 2 for the highlighted one. The file
// name and change bits are recorded only once the target has accepted the picture, so a failed
// load or a refused picture never reaches the saved layout.
bool CBK_LayoutEditor::SetImageFile(int which, const std::string& file) {
    if (!dialog || which < 0 || which > 2) return false;
    Entry* e = focused ? focused : &dialogEntry;
    CBK_DIB image;
    if (!image.Load(file.c_str())) return false;
    // A bitmap may report a negative height when its rows run from top to bottom, hence the
    // absolute value.
    RECT whole{0, 0, image.Width(), std::abs(image.Height())};
    HWND w = e->window ? e->window : dialog->Handle();
    // The placement: the control's current one cut to the image, else the whole image.
    RECT& pl = which == 2 ? e->placement2 : e->placement;
    // A placement that is empty or reaches past the image's right or bottom edge is replaced as a
    // whole: {0, 0, 80, 30} on a 64 x 64 image becomes {0, 0, 64, 64}.
    if (pl.right <= pl.left || pl.bottom <= pl.top || pl.right > whole.right || pl.bottom > whole.bottom) pl = whole;
    bool ok = true;
    if (e == &dialogEntry) {
        const short mode = static_cast<short>(backgroundOptions);
        // The dialog takes the whole image together with the stretch and tile bits, not the
        // placement.
        dialog->SetBackgroundBitmap(&image, &whole, &mode);
    } else if (auto* b = pw::FindWindowHook<CBK_UniButton>(w)) {
        ok = which == 2 ? b->SetHoverPicture(&image, &pl) : b->SetPicture(which, &image, &pl);
    } else if (auto* f = pw::FindWindowHook<CBK_Fader>(w)) {
        // The index is tested first, so a type with two pictures is never asked to set a third.
        ok = which < 2 && f->SetPicture(which, &image, &pl);
    } else if (auto* m = pw::FindWindowHook<CBK_PeakMeterCtrl>(w)) {
        ok = which < 2 && m->SetPicture(which, &image, &pl);
    } else if (auto* r = pw::FindWindowHook<CBK_DualRingCtrl>(w)) {
        r->SetImages(which == 0 ? &image : nullptr, which == 1 ? &image : nullptr, &pl);
    } else if (auto* k = pw::FindWindowHook<CBK_Knob>(w)) {
        k->SetPicture(&image, &pl);
    } else if (auto* st = pw::FindWindowHook<CBK_Static>(w)) {
        ok = st->SetPicture(&image, &pl);
    } else if (auto* mo = pw::FindWindowHook<CBK_Monitor>(w)) {
        ok = mo->SetBackground(&image, &pl);
    } else if (auto* t = pw::FindWindowHook<CBK_FarbTafelCtrl>(w)) {
        ok = t->SetBackground(&image, &pl);
    } else {
        return false;
    }
    if (!ok) return false;
    e->files[which] = file;
    e->changed |= 8 << which;
    // The highlighted picture has its own placement and bit, matching the "hiplacement" key in
    // SaveLayout.
    e->changed |= which == 2 ? 128 : 64;
    if (e != &dialogEntry) {
        // A skinned control is no larger than its image placement.
        const int w2 = std::min(e->rect.Width(), pl.Width()), h2 = std::min(e->rect.Height(), pl.Height());
        e->rect.right = e->rect.left + w2;
        e->rect.bottom = e->rect.top + h2;
        ApplyToWindow(e);
    }
    pw::InvalidateRect(w, nullptr, true);
    return true;
}

// Refills the menu for the current state, shows it at a screen position and runs the choice.
// `hiddenMenu` selects the list of hidden controls instead of the editing commands.
void CBK_LayoutEditor::ShowMenu(POINT screen, bool hiddenMenu) {
    if (!dialog) return;
    while (pw::GetMenuItemCount(menu) > 0) pw::DeleteMenu(menu, 0, pw::MF_BYPOSITION);
    if (hiddenMenu) {
        pw::AppendMenu(menu, pw::MF_STRING, 20, "Unhide all");
        pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        int n = 0;
        for (const Entry& e : entries) {
            // The list stops at ten controls because Command reserves only items 21 to 30 for
            // them. "Unhide all" reaches the rest.
            if ((e.rect.left >= 0 && e.rect.top >= 0) || n >= 10) continue;
            char title[64];
            if (e.name.empty()) std::snprintf(title, sizeof title, "ID %d", e.controlId);
            pw::AppendMenu(menu, pw::MF_STRING, static_cast<uintptr_t>(21 + n++), e.name.empty() ? title : e.name.c_str());
        }
    } else {
        pw::AppendMenu(menu, pw::MF_STRING, 10, "Undo\tCtrl+Z");
        pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        // Alignment, hiding and the type's own images need a focused control; without one the
        // dialog's background items take their place. Item 12 occurs in both menus, and
        // SetImageFile tells the targets apart by `focused`.
        if (focused) {
            const char* align[6] = {"Align left edges", "Align right edges", "Align top edges", "Align bottom edges",
                                    "Align widths", "Align heights"};
            for (int i = 0; i < 6; ++i) pw::AppendMenu(menu, pw::MF_STRING, static_cast<uintptr_t>(i + 1), align[i]);
            pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
            pw::AppendMenu(menu, pw::MF_STRING, 7, "Hide control(s)");
            pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
            AppendClassEntries(focused->window);
        } else {
            pw::AppendMenu(menu, pw::MF_STRING, 11, "Background color...");
            pw::AppendMenu(menu, pw::MF_STRING, 12, "Background image...");
            pw::AppendMenu(menu, pw::MF_STRING | ((backgroundOptions & 1) ? pw::MF_CHECKED : 0), 16, "Stretch");
            pw::AppendMenu(menu, pw::MF_STRING | ((backgroundOptions & 2) ? pw::MF_CHECKED : 0), 17, "Tile X");
            pw::AppendMenu(menu, pw::MF_STRING | ((backgroundOptions & 4) ? pw::MF_CHECKED : 0), 18, "Tile Y");
            pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        }
        pw::AppendMenu(menu, pw::MF_STRING, 14, imagesDocked ? "Undock graphics" : "Dock graphics");
        pw::AppendMenu(menu, pw::MF_STRING, 8, gridShown ? "Hide grid\tG" : "Show grid\tG");
        pw::AppendMenu(menu, pw::MF_SEPARATOR, 0, nullptr);
        pw::AppendMenu(menu, pw::MF_STRING, 9, "Save layout...\tCtrl+S");
        pw::AppendMenu(menu, pw::MF_STRING, 19, "Exit edit mode\tCtrl+Shift+Alt+D");
    }
    // The choice comes back as the return value and no notification is sent, so the dialog's own
    // command handling does not see these numbers. Zero means the menu was closed without a
    // choice.
    const int cmd = pw::TrackPopupMenu(menu, pw::TPM_RETURNCMD | pw::TPM_NONOTIFY, screen.x, screen.y, dialog->Handle());
    if (cmd) Command(cmd);
}

void CBK_LayoutEditor::DrawGrid(pg::HDC dc) {
    if (!editMode || !gridShown || !dialog || !dc) return;
    RECT c{};
    pw::GetClientRect(dialog->Handle(), &c);
    // Four horizontal dialog units are one average character width, so after mapping unit.left
    // holds that width in pixels.
    RECT unit{4, 8, 0, 0};
    pw::MapDialogRect(dialog->Handle(), &unit);
    // Converts gridStep from dialog units to pixels: a step of 5 with a character width of 6 gives
    // 5 * 6 / 4, cut to 7. The lower limit of 2 keeps the dots apart and the loops below
    // advancing. The horizontal step is used in both directions, which makes the grid square.
    const int step = std::max(2, static_cast<int>(gridStep * unit.left / 4));
    for (int y = 0; y < c.bottom; y += step)
        for (int x = 0; x < c.right; x += step) dc->SetPixelV(x, y, pg::RGB(0, 0, 0));
}

// Draws the frames straight onto the dialog and puts the focused control's data, or the dialog's,
// into the caption. It has to run after painting, because later painting would cover the frames.
void CBK_LayoutEditor::DrawOverlay() {
    if (!editMode || !dialog) return;
    HWND d = dialog->Handle();
    pg::HDC dc = pw::GetDC(d);
    if (!dc) return;
    pg::Pen red(pg::PS_SOLID, 1, pg::RGB(255, 0, 0)), dotted(pg::PS_DOT, 1, pg::RGB(0, 0, 0)),
        black(pg::PS_SOLID, 1, pg::RGB(0, 0, 0));
    // The previous pen is remembered and selected again before the context is released, since the
    // three pens here are destroyed at the end of the function.
    pg::HPEN old = dc->SelectObject(&black);
    // With the null brush, Rectangle draws outlines only and leaves the controls visible.
    dc->SelectObject(pg::GetStockObject(pg::NULL_BRUSH));
    for (const Entry& e : entries) {
        // Red marks the focused entry, dotted the others selected with it, solid black the
        // unselected ones.
        dc->SelectObject(e.selection == 1 ? &red : e.selection == 2 ? &dotted : &black);
        dc->Rectangle(e.rect.left, e.rect.top, e.rect.right, e.rect.bottom);
    }
    // With Shift held a drag moves the selection, so the rubber band is shown only without it.
    if (dragging && !Held(pw::VK_SHIFT)) {
        dc->SelectObject(&dotted);
        dc->Rectangle(dragStart.x, dragStart.y, dragNow.x, dragNow.y);
    }
    dc->SelectObject(old);
    pw::ReleaseDC(d, dc);
    const Entry& f = focused ? *focused : dialogEntry;
    char id[64], caption[700];
    if (f.name.empty()) std::snprintf(id, sizeof id, "ID %d", f.controlId);
    CIBK_ControlIdentification* ident = nullptr;
    // Stops at the first hook that can identify itself; if none can, `ident` ends as null and the
    // caption says "Unknown".
    for (plat::win::WindowHook* h : pw::GetWindowHooks(f.window))
        if ((ident = dynamic_cast<CIBK_ControlIdentification*>(h))) break;
    if (f.window == d) ident = dialog;
    const char* identName = ident && *ident->Name() ? ident->Name() : "Unknown";
    // Gives, for example, "IDC_PLAY play::CBK_UniButton (10; 20) [80 x 25]": name or ID,
    // identification, type, position and size.
    std::snprintf(caption, sizeof caption, "%s %s::%s (%d; %d) [%d x %d]",
                  f.name.empty() ? id : f.name.c_str(), identName, f.window == d ? "CBK_BeautyDialog" : ClassName(f.window),
                  static_cast<int>(f.rect.left), static_cast<int>(f.rect.top), static_cast<int>(f.rect.Width()),
                  static_cast<int>(f.rect.Height()));
    pw::SetWindowText(d, caption);
}

// The overlay leaves no record of what lay beneath it, so old frames disappear only through a full
// redraw. That redraw must finish before DrawOverlay, which is why it is forced to happen at once.
void CBK_LayoutEditor::Repaint() {
    if (!dialog || !dialog->Handle()) return;
    // The dialog and every control are painted now; the overlay goes over all of them.
    pw::RedrawWindow(dialog->Handle(), nullptr, nullptr,
                     pw::RDW_INVALIDATE | pw::RDW_ERASE | pw::RDW_ALLCHILDREN | pw::RDW_UPDATENOW);
    DrawOverlay();
}

// Returns 1 when the message is consumed and 0 when it should take its normal way. Mouse points
// are converted to dialog client coordinates, since a message may be addressed to a child control.
int CBK_LayoutEditor::HandleMessage(pw::MSG* msg) {
    if (!dialog || !msg || !dialog->Handle()) return 0;
    HWND d = dialog->Handle();
    POINT p = msg->pt;
    pw::ScreenToClient(d, &p);
    switch (msg->message) {
        case pw::WM_PAINT:
            // The window (the dialog or one of its controls) is painted here, before its
            // dispatch, so that the overlay can go over it; the dispatch then finds
            // nothing left to paint. Never consumed.
            if (editMode && msg->hwnd && (msg->hwnd == d || pw::IsChild(d, msg->hwnd))) {
                pw::UpdateWindow(msg->hwnd);
                DrawOverlay();
            }
            return 0;
        case pw::WM_KEYDOWN:
        case pw::WM_SYSKEYDOWN: {
            const UINT key = static_cast<UINT>(msg->wParam);
            // Bit 29 of lParam is set when Alt was down as the key message was generated.
            const bool alt = (msg->lParam & (1 << 29)) || Held(pw::VK_MENU);
            // Tested before the edit mode check because this key combination also switches the
            // mode on.
            if (key == 'D' && alt && Held(pw::VK_SHIFT)) {
                SetEditMode(!editMode);
                Repaint();
                return 1;
            }
            if (!editMode) return 0;
            const bool shift = Held(pw::VK_SHIFT), ctrl = Held(pw::VK_CONTROL);
            bool handled = true;
            switch (key) {
                // Arrow keys move by one pixel; with Shift they change the size by one pixel and
                // leave the position alone.
                case pw::VK_LEFT: shift ? MoveSelection(0, 0, -1, 0) : MoveSelection(-1, 0, 0, 0); break;
                case pw::VK_RIGHT: shift ? MoveSelection(0, 0, 1, 0) : MoveSelection(1, 0, 0, 0); break;
                case pw::VK_UP: shift ? MoveSelection(0, 0, 0, -1) : MoveSelection(0, -1, 0, 0); break;
                case pw::VK_DOWN: shift ? MoveSelection(0, 0, 0, 1) : MoveSelection(0, 1, 0, 0); break;
                case 'G': gridShown = !gridShown; break;
                case 'S': ctrl ? SaveLayout() : void(handled = false); break;
                case 'Z': ctrl ? Undo() : void(handled = false); break;
                default: handled = false; break;
            }
            // Keys without a function are consumed too, so they cannot operate the controls being
            // edited; they just cause no repaint.
            if (handled) Repaint();
            return 1;
        }
        case pw::WM_LBUTTONDOWN:
        case pw::WM_LBUTTONDBLCLK:
            if (!editMode) return 0;
            dragStart = dragNow = p;
            dragging = true;
            // The capture keeps the move and button-up messages coming when the pointer leaves the
            // dialog during a drag.
            pw::SetCapture(d);
            SelectEntry(HitTest(p), Held(pw::VK_CONTROL));
            Repaint();
            return 1;
        case pw::WM_MOUSEMOVE:
            if (!editMode) return 0;
            // The button state is checked as well, so a button-up that never arrived does not
            // leave the drag running.
            if (dragging && (msg->wParam & pw::MK_LBUTTON)) {
                // Shift moves the selection by the distance since the last message, which is why
                // dragNow is updated only afterwards. A plain drag clears the selection so that
                // the band starts afresh; with Ctrl it is kept and the band adds to it.
                if (Held(pw::VK_SHIFT)) MoveSelection(p.x - dragNow.x, p.y - dragNow.y, 0, 0);
                else if (!Held(pw::VK_CONTROL)) SelectEntry(nullptr, false);
                dragNow = p;
                Repaint();
            }
            return 1;
        case pw::WM_LBUTTONUP:
            if (!editMode) return 0;
            if (pw::GetCapture() == d) pw::ReleaseCapture();
            if (dragging && !Held(pw::VK_SHIFT) && (dragNow.x != dragStart.x || dragNow.y != dragStart.y)) {
                // Every point of the band (end row and column excluded) is hit-tested; a
                // control found there that does not lie around the whole band joins the selection.
                const RECT band{std::min(dragStart.x, dragNow.x), std::min(dragStart.y, dragNow.y),
                                std::max(dragStart.x, dragNow.x), std::max(dragStart.y, dragNow.y)};
                Entry* previous = nullptr;
                for (int y = band.top; y < band.bottom; ++y)
                    for (int x = band.left; x < band.right; ++x) {
                        Entry* e = HitTest(POINT{x, y});
                        // Neighboring points mostly hit the same control, so repeats are skipped.
                        // The last control added in the scan, row by row from left to right, ends
                        // up focused: of two equal buttons side by side, the right one.
                        if (!e || e == previous) continue;
                        previous = e;
                        // A control enclosing the whole band, such as a group frame the drag began
                        // in, is left out; otherwise selecting buttons inside it would select the
                        // frame too.
                        const bool around = e->rect.left <= band.left && e->rect.top <= band.top &&
                                            e->rect.right >= band.right && e->rect.bottom >= band.bottom;
                        if (!around && e->selection != 1) SelectEntry(e, true);
                    }
            }
            // Cleared before the repaint, so the band is no longer drawn.
            dragging = false;
            Repaint();
            return 1;
        case pw::WM_RBUTTONDOWN: {
            if (!editMode) return 0;
            POINT s = msg->pt;
            // The menu takes the unconverted screen position. The selection is left as it is, so
            // the commands apply to what was selected before; Shift opens the list of hidden
            // controls.
            ShowMenu(s, Held(pw::VK_SHIFT));
            return 1;
        }
        default:
            // Other messages are swallowed during editing, so the controls do not react to them.
            return editMode ? 1 : 0;
    }
}
