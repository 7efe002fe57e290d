// Small images in a report list view's first column: the list keeps a pointer to
// an image list (the owner keeps it alive) and each row an image index (-1 none);
// magenta pixels are transparent and the row text moves right of the image.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win/controls/Controls.h"

namespace plat::win {

// LVM_SETIMAGELIST: lParam the list (null removes it). LVM_SETITEMIMAGE: wParam the
// row, lParam the image index. LVM_GETITEMIMAGE: wParam the row; the index or -1.
constexpr UINT LVM_SETIMAGELIST = 0x1003, LVM_SETITEMIMAGE = 0x10F3, LVM_GETITEMIMAGE = 0x10F4;

struct ListImageList {
    std::vector<gfx::HBITMAP> images;
    int32_t cx = 16, cy = 16;
};

}  // namespace plat::win
