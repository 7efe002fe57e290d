// The layout edit mode of the skinned dialogs: with the dialog's edit flag
// (0x01) Ctrl+Shift+Alt+D switches it on; the controls stop working and a skin
// designer selects, moves, sizes, aligns, hides and unhides them, with one level
// of undo and a dot grid; "Save layout" writes editmode.ini in the program folder
// with the identifier names of the program's resource header and script.
#pragma once

#include <string>
#include <vector>

#include "platform/win/frame/Menu.h"
#include "ui/controls/BK_Library.h"
#include "ui/controls/dialog/BK_ResourceReader.h"

class CBK_BeautyDialog;

constexpr int kLayoutSaveAll = 2, kLayoutUseDlu = 1;

class CBK_LayoutEditor {
public:
    struct Entry {
        int selection = 0;  // 0 not selected, 1 focused, 2 selected
        HWND window = nullptr;
        int controlId = 0;
        std::string name;
        RECT rect{};
        int changed = 0;
        int undoKind = 0;
        int undo[4] = {0, 0, 0, 0};
        std::string files[3];  // first, second, third image file
        RECT placement{}, placement2{};
    };

    CBK_LayoutEditor();
    ~CBK_LayoutEditor();
    CBK_LayoutEditor(const CBK_LayoutEditor&) = delete;
    CBK_LayoutEditor& operator=(const CBK_LayoutEditor&) = delete;

    void Attach(CBK_BeautyDialog* dialog, int resourceId, int options);
    bool IsAttached() const { return dialog != nullptr; }
    void SetEditMode(bool on);
    bool EditMode() const { return editMode; }
    int HandleMessage(plat::win::MSG* msg);
    void DrawGrid(plat::gfx::HDC dc);
    void SaveLayout();
    void Undo();
    // kind 1: move or size by value[0..3] (dx, dy, dwidth, dheight); 4: toggle a
    // background option bit value[0].
    void ApplyEdit(Entry* entry, int kind, const int value[4]);
    // Runs a context-menu command (the ids of the menu).
    void Command(int id);
    // Gives the focused control (or the dialog) an image file: which 0 first,
    // 1 second, 2 third image (menu 12, 13, 15). False when it does not load.
    bool SetImageFile(int which, const std::string& file);

    // Where editmode.ini is written and resource.h / *.rc are read (the program
    // folder unless set).
    void SetFolder(const std::string& folder);
    const std::string& IniPath() const { return iniPath; }
    std::vector<Entry>& Entries() { return entries; }
    Entry& DialogEntry() { return dialogEntry; }
    Entry* Focused() { return focused; }
    bool GridShown() const { return gridShown; }

private:
    Entry* HitTest(POINT client);
    void SelectEntry(Entry* entry, bool add);
    void MoveSelection(int dx, int dy, int dw, int dh);
    void Align(int how);
    void Hide();
    void Unhide(int which);
    void ClearUndo();
    void ShowMenu(POINT screen, bool hiddenMenu);
    void DrawOverlay();
    void Repaint();
    void ApplyToWindow(Entry* entry);
    void AppendClassEntries(HWND window);
    void ChooseImageFile(int which);

    int options = 0;
    bool editMode = false;
    int gridStep = 5;
    POINT dragStart{}, dragNow{};
    bool dragging = false;
    bool imagesDocked = false;
    bool gridShown = false;
    std::string savedCaption;
    Entry dialogEntry;
    std::vector<Entry> entries;
    plat::win::HMENU menu = nullptr;
    Entry* focused = nullptr;
    std::string iniName = "editmode.ini";
    std::string iniPath;
    std::string resourceFolder;
    CBK_BeautyDialog* dialog = nullptr;
    int backgroundOptions = 0;
};
