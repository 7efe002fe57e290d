// Page 3 of the manager (template 2228): the markers of the bound project's marker
// list 0 with a type filter, in-place editing of position, name and ISRC, marker
// types for CD authoring, a text export and "Play marker".
#pragma once

#include "cd/CdMarkers.h"

#include <string>

#include "app/manager/Manager.h"

constexpr uint32_t MLE_STATE_SOURCE = 0x08;

// The type code shown as a marker's label ("T:01", "S:01-1", "P:", "E:", "Src:",
// tempo texts, else empty) and its rank for sorting by type (1 to 7).
std::string MarkerTypeLabel(const MarkerListEntry* m, int* rank = nullptr);
// Whether the filter flags let the marker through (the filter being active).
bool MarkerPassesFilter(const MarkerListEntry* m, uint32_t flags);
// Moves a marker: a position outside 0 .. 0x77FFFFFF becomes 0, a virtual project
// grows to hold it, a CD marker lands on a CD frame; the marker is re-sorted, CD
// markers renumbered, the tempo map updated for a tempo marker, the rulers redrawn,
// the marker made current, and "Move Markers" recorded for a virtual project.
void SetMarkerPosition(ProjektInfo* pi, MarkerListEntry* m, int64_t position);

class CMarkerItem : public CBKTLCViewItem {
public:
    CMarkerItem(ProjektInfo* pi, MarkerListEntry* m);
    int DrawIcon(plat::win::HDC, int, int, int, int, int, plat::win::RECT*) override { return 0; }
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override { *out = plat::win::SIZE{0, 0}; }
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return 0; }
    int HasCheckBox() override { return 0; }
    // The marker while it still belongs to the project, else none.
    MarkerListEntry* Marker() const;

    ProjektInfo* project;
    MarkerListEntry* marker;
};

class CMarkerManager : public CProjectPage {
public:
    explicit CMarkerManager(CManager* m) : CProjectPage(m) {}

    void Bind() override;
    void Refresh() override;
    void OnProjectEvent(ProjektInfo* pi, int code) override;
    void OnMarkerChanged(MarkerListEntry* m, int code) override;
    bool OnCommand(int id, int code) override;
    void SaveSettings() override;
    int SearchColumn() const override { return 3; }
    const char* Prefix() const override { return "Marker"; }
    const char* DefaultColData() const override { return "0,1,2,3,4"; }
    const char* DefaultColWidths() const override { return "0,40,70,200,100"; }
    void OnInit() override;
    void Rebuild(bool selectCurrent) override;

    void OnListItemActivate(CBKTLCViewItem* item) override;
    int OnListBeginEdit(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell) override;
    int OnListCompare(CBKTLCViewItem* a, CBKTLCViewItem* b, int key, int descending) override;
    void ShowItemMenu(CBKTLCViewItem* item, plat::win::POINT screen) override;

    // The page's actions (also for tests).
    int EditItem(CBKTLCViewItem* item, int column);
    void DeleteSelected();
    void DeleteAll();
    void SetSelectedType(int command);
    void PlayMarker();
    int ExportText();
    void SetFilter(bool active, uint32_t flags);

    bool filterActive = false;
    uint32_t filterFlags = 7;
};
