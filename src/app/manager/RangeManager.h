// Page 4 of the manager (template 2227): the stored ranges of the bound project
// with the current range checked; recall, in-place editing of name, start, length
// and end, "Define new range" and deletion.
#pragma once

#include "app/manager/Manager.h"

class CRangeItem : public CBKTLCViewItem {
public:
    CRangeItem(ProjektInfo* pi, MarkerListEntry* r);
    int DrawIcon(plat::win::HDC, int, int, int, int, int, plat::win::RECT*) override { return 0; }
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override { *out = plat::win::SIZE{0, 0}; }
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return 0; }
    // The range while it still belongs to the project, else none.
    MarkerListEntry* Range() const;

    ProjektInfo* project;
    MarkerListEntry* range;
};

class CRangeManager : public CProjectPage {
public:
    explicit CRangeManager(CManager* m) : CProjectPage(m) {}

    void Bind() override;
    void Refresh() override;
    void OnProjectEvent(ProjektInfo* pi, int code) override;
    void OnRangeChanged(int code) override;
    bool OnCommand(int id, int code) override;
    int SearchColumn() const override { return 1; }
    const char* Prefix() const override { return "Range"; }
    const char* DefaultColData() const override { return "0,1,2,3,4"; }
    const char* DefaultColWidths() const override { return "0,150,70,70,70"; }
    void OnInit() override;
    void Rebuild(bool selectCurrent) override;

    void OnListItemActivate(CBKTLCViewItem* item) override;
    void OnItemCheck(CBKTLCViewItem* item) override;
    int OnListBeginEdit(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell) override;
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    void ShowItemMenu(CBKTLCViewItem* item, plat::win::POINT screen) override;

    int EditItem(CBKTLCViewItem* item, int column);
    void DeleteSelected();
    // The check marks follow the project's current range.
    void RenewChecks();

    CImageList checkImages;
};
