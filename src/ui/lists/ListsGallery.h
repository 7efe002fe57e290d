// The developer page of the list pieces and small shared controls
// (`qor_gallery --gallery=lists --snapshot=DIR`): a manager-style tree list with
// columns and check icons, an editable list with a time column, an etched frame around two level meters, the point
// control with three points, a latched and a plain icon button, and a rich
// tooltip with a link.
#pragma once

#include <memory>
#include <string>

#include "platform/win/windows/Window.h"
#include "ui/lists/BKTLCView.h"
#include "ui/lists/BaseListbox.h"

// Writes DIR/gallery-lists.png and DIR/gallery-lists-tip.png when dir is given.
int RunListsGallery(const std::string& dir);

// One row of the gallery's manager list: a name, a length and a position column.
class CGalleryListItem : public CBKTLCViewItem {
public:
    CGalleryListItem(const std::string& name, const std::string& length, const std::string& position, bool group);
    int DrawIcon(plat::win::HDC dc, int x, int y, int right, int bottom, int, plat::win::RECT* out) override;
    int CanFocus() override { return 1; }
    void GetIconSize(plat::win::SIZE* out) override;
    std::string GetColumnText(int key) override;
    unsigned GetColumnFormat(int key) override;
    int IsExpandable() override { return group ? 1 : 0; }

    std::string length, position;
    bool group;
};

// Column keys of the manager list.
constexpr int kListKeyName = 1, kListKeyLength = 2, kListKeyPosition = 3, kListKeyGroup = 4;

// The manager list's window: a column chooser for Length, Position and Group.
class CGalleryListBox : public CMyBaseListBox {
public:
    plat::win::HMENU GetColumnMenu() override;
};

// The page's manager list as a manager page: its view, list window and what the
// list reported (for the developer and the tests).
class CListsManagerPage : public IManagerPage {
public:
    CListsManagerPage();
    ~CListsManagerPage() override;
    // Builds the list on the placeholder control `placeholder` of `dialog`.
    bool Create(plat::win::HWND dialog, int placeholder);

    int OnListBeginEdit(CBKTLCViewItem* item, plat::win::POINT pt, int key, const plat::win::RECT& cell) override;
    int OnListQueryDrop(CDropContainer* c) override;
    void OnListDrop(CDropContainer* c) override;

    CBKTLCView view;
    CGalleryListBox list;
    CImageList checkImages, expandImages;
    int queryDrops = 0, drops = 0;
    int edits = 0, lastEditExit = -1;
    unsigned editArrowExits = 0;
};

// The page as a modeless window (tests drive it with the harness).
struct ListsGalleryPage;
ListsGalleryPage* OpenListsGalleryPage(plat::win::HWND owner);
void CloseListsGalleryPage(ListsGalleryPage* page);
plat::win::HWND ListsGalleryWindow(ListsGalleryPage* page);
CListsManagerPage* ListsGalleryManager(ListsGalleryPage* page);
class CVXListCtrl;
CVXListCtrl* ListsGalleryEditList(ListsGalleryPage* page);
