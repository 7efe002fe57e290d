// Page 2 of the manager (template 2864): the tracks of the bound virtual project
// with their mute, solo, record, arrangement and mixer switches as icons; renaming
// in place, making a track current, inserting and deleting tracks.
#pragma once

#include "app/manager/Manager.h"

class CTrackItem : public CBKTLCViewItem {
public:
    CTrackItem(ProjektInfo* pi, SampleInfo* t, int number);
    int DrawIcon(plat::win::HDC, int, int, int, int, int, plat::win::RECT*) override { return 0; }
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override { *out = plat::win::SIZE{0, 0}; }
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return 0; }
    int HasCheckBox() override { return 0; }
    int DrawColumnText(plat::win::HDC dc, plat::win::RECT* r, int key) override;
    // The track while it still belongs to the project, else none; its number.
    SampleInfo* Track(int32_t* index = nullptr) const;
    // Whether the switch of icon column `key` (3 to 7) is on.
    bool SwitchOn(int key) const;

    ProjektInfo* project;
    SampleInfo* track;
};

class CTrackManager : public CProjectPage {
public:
    explicit CTrackManager(CManager* m) : CProjectPage(m) {}

    void Bind() override;
    void Refresh() override;
    void OnTrackChanged(SampleInfo* t, int code) override;
    bool OnCommand(int id, int code) override;
    int SearchColumn() const override { return 2; }
    const char* Prefix() const override { return "Track"; }
    const char* DefaultColData() const override { return "0,1,2,3,4,5,6,7"; }
    const char* DefaultColWidths() const override { return "0,30,100,40,40,40,40,40"; }
    void OnInit() override {
        AddTip(kPageSearchEdit, 1578);
        AddTip(kPageSearchButton, 1578);
        Rebuild(false);
    }
    void Rebuild(bool selectCurrent) override;

    int OnItemClick(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell,
                        int click) override;
    void OnListItemActivate(CBKTLCViewItem* item) override;
    int OnListBeginEdit(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell) override;
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    void ShowItemMenu(CBKTLCViewItem* item, plat::win::POINT screen) override;

    // Flips switch `key` (3 to 7) of the row, or of every selected row when it is selected.
    void ClickSwitch(CBKTLCViewItem* item, int key);
    int EditItem(CBKTLCViewItem* item);
    void DeleteSelected();
};
