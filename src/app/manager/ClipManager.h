// Page 1 of the manager (template 2229): the objects of the bound virtual project,
// one group row per track that holds objects and one row per object, with in-place
// editing of position, name, length, end and volume, lock icons, check marks that
// follow the arrangement's selection, and the object editor.
#pragma once

#include "app/manager/Manager.h"

// The volume typed as dB text: -200 .. 200 dB, stored as 10^(dB/20) x 65535
// truncated, at least 1 and at most 2147418112 (a text without a number is 0 dB).
int32_t VolumeFromDbText(const char* text);
std::string VolumeDbText(int32_t volume);

class CClipItem : public CBKTLCViewItem {
public:
    CClipItem(ProjektInfo* pi, SampleInfo* t, PlayListEntry* o, int number);
    int DrawIcon(plat::win::HDC, int, int, int, int, int, plat::win::RECT*) override { return 0; }
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override { *out = plat::win::SIZE{0, 0}; }
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return object ? 0 : 1; }
    int HasCheckBox() override { return object ? 1 : 0; }
    int DrawColumnText(plat::win::HDC dc, plat::win::RECT* r, int key) override;
    // The object while it still belongs to the project's track, else none.
    PlayListEntry* Object() const;
    bool IsGroup() const { return object == nullptr; }

    ProjektInfo* project;
    SampleInfo* track;
    PlayListEntry* object;
};

class CClipManager : public CProjectPage {
public:
    explicit CClipManager(CManager* m) : CProjectPage(m) {}

    void Bind() override;
    void Refresh() override;
    void OnProjectEvent(ProjektInfo* pi, int code) override;
    void OnObjectChanged(PlayListEntry* o, int code) override;
    void OnTrackChanged(SampleInfo* t, int code) override;
    bool OnCommand(int id, int code) override;
    void SaveSettings() override;
    int SearchColumn() const override { return 3; }
    const char* Prefix() const override { return "Clip"; }
    const char* DefaultColData() const override { return "0,1,2,3,4,5,6,7,8,9"; }
    const char* DefaultColWidths() const override { return "0,51,70,100,70,70,51,42,30,300"; }
    void OnInit() override;
    void Rebuild(bool selectCurrent) override;

    int OnItemClick(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell,
                        int click) override;
    void OnListItemActivate(CBKTLCViewItem* item) override;
    int OnListBeginEdit(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell) override;
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    void OnItemExpanded(CBKTLCViewItem* item, int expanded) override;
    void OnItemCheck(CBKTLCViewItem* item) override;
    void ShowItemMenu(CBKTLCViewItem* item, plat::win::POINT screen) override;

    void ClickLock(CBKTLCViewItem* item);
    int EditItem(CBKTLCViewItem* item, int column);
    void DeleteSelected();
    void SyncChecks();
    // The rows' check marks set to `checked`, as a click on the row's check box does.
    void CheckRow(CBKTLCViewItem* item, bool checked);

    bool activeTrackOnly = false;
    CImageList checkImages, expandImages;
};
