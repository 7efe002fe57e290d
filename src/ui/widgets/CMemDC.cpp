// The double-buffering context.
#include "ui/widgets/CMemDC.h"

namespace pg = plat::gfx;

// Collects the painting of one clip box in a memory bitmap and shows it in a single copy on
// destruction, so the target must outlive this object; an empty clip box leaves no memory context.
CMemDC::CMemDC(pg::HDC target) : target_(target) {
    if (!target_) return;
    target_->GetClipBox(&clip_);
    const int w = clip_.right - clip_.left, h = clip_.bottom - clip_.top;
    if (w <= 0 || h <= 0) return;
    mem_ = pg::CreateCompatibleDC(target_);
    bitmap_ = pg::CreateCompatibleBitmap(target_, w, h);
    old_ = mem_->SelectObject(bitmap_);
    mem_->SetWindowOrg(clip_.left, clip_.top);
    mem_->FillSolidRect(&clip_, target_->GetBkColor());
}

CMemDC::~CMemDC() {
    if (!mem_) return;
    target_->BitBlt(clip_.left, clip_.top, clip_.right - clip_.left, clip_.bottom - clip_.top, mem_, clip_.left,
                    clip_.top, pg::SRCCOPY);
    // A bitmap should not be deleted while selected, so the old one goes back first.
    mem_->SelectObject(old_);
    pg::DeleteObject(bitmap_);
    pg::DeleteDC(mem_);
}
