// The MIDI editor's zoom bars.
#include "midi/editor/widgets/ZoomBar.h"

#include <algorithm>

namespace {
// Keeps three forms of one visible range in step: the thumb in pixels, visStart_ and visLen_ in
// range units, and the attached view record. Drags move the thumb and go through ValuesFromThumb,
// while paging, range changes and view changes set the values and go through ThumbFromValues; both
// end by writing the view and notifying. unitsPerPixel_ links pixels to units, so it must be
// recomputed after a change of extent_ or track length and before either conversion. drag_ carries
// a press on the thumb through the moves that follow until the button is released.
constexpr int kZoomMinThumb = 20;
enum ZoomDrag { kZoomNone = 0, kZoomPageBack = 1, kZoomLead = 2, kZoomMove = 3, kZoomTrail = 4, kZoomPageFwd = 5 };
}  // namespace

int ZoomControl::Create(CDrumBitmap* passive, CDrumBitmap* active, int normalCursor, int hoverCursor,
                        int pressedCursor, const pg::RECT* box, const pg::RECT* second) {
    CDrumControl::Create(passive, active, normalCursor, hoverCursor, pressedCursor, box, second);
    trackStart_ = vertical_ ? box_.top : box_.left;
    // At least one pixel, because unitsPerPixel_ divides by this length.
    trackLen_ = std::max(1, vertical_ ? box_.bottom - box_.top : box_.right - box_.left);
    thumbPos_ = trackStart_;
    thumbLen_ = trackLen_;
    minimum_ = 0;
    unitsPerPixel_ = extent_ / trackLen_;
    ValuesFromThumb(false, false);
    return 1;
}

// A visible length that no longer fits, or resetVisible, shows the whole new range. The extent is
// held at 1.0 or more, so an empty or inverted range can't give a zero unitsPerPixel_.
void ZoomControl::SetRange(double minimum, double maximum, bool resetVisible) {
    minimum_ = minimum;
    extent_ = std::max(maximum - minimum, 1.0);
    unitsPerPixel_ = extent_ / trackLen_;
    if (visLen_ > extent_ || resetVisible) visLen_ = extent_;
    visStart_ = std::min(visStart_, minimum_ + extent_ - visLen_);
    // Applied after the upper limit so that the minimum wins if the two conflict.
    visStart_ = std::max(visStart_, minimum_);
    ThumbFromValues(false);
}

void ZoomControl::Attach(MidiEditorView* view, double extent, double minimum, bool reversed) {
    view_ = view;
    extent_ = std::max(extent, 1.0);
    minimum_ = minimum;
    reversed_ = reversed;
    unitsPerPixel_ = extent_ / trackLen_;
    SyncFromView();
}

void ZoomControl::ReadView() {
    if (!view_) return;
    if (vertical_) {
        // A reversed bar counts from the top: with extent 128 and topPitch 96 the start is 32.
        // WriteView does the opposite, 128 - 32 = 96.
        visStart_ = reversed_ ? extent_ - view_->topPitch : view_->bottomPitch;
        visLen_ = view_->topPitch - view_->bottomPitch;
    } else {
        visStart_ = view_->start;
        visLen_ = view_->end - view_->start;
    }
    Clamp();
}

void ZoomControl::Clamp() {
    visLen_ = std::min(visLen_, extent_);
    visStart_ = std::min(visStart_, minimum_ + extent_ - visLen_);
    visStart_ = std::max(visStart_, minimum_);
}

void ZoomControl::WriteView() {
    if (!view_) return;
    if (vertical_) {
        if (reversed_) {
            const double top = std::min(extent_, extent_ - visStart_);
            view_->topPitch = static_cast<float>(top);
            view_->bottomPitch = static_cast<float>(std::max(minimum_, top - visLen_));
        } else {
            view_->bottomPitch = static_cast<float>(std::max(visStart_, minimum_));
            view_->topPitch = static_cast<float>(std::min(extent_, visStart_ + visLen_));
        }
    } else {
        view_->start = visStart_;
        view_->end = visStart_ + visLen_;
    }
    view_->changed = 1;
}

// With minimum 0, 0.5 units per pixel, start 32 and length 64, the thumb begins 64 pixels into the
// track and is 128 long. Callers pass notifyValue true for user actions and false for changes made
// by the program.
void ZoomControl::ThumbFromValues(bool notifyValue) {
    thumbPos_ = trackStart_ + static_cast<int>((visStart_ - minimum_) / unitsPerPixel_);
    const double len = visLen_ / unitsPerPixel_;
    // A short range still gets a thumb that can be grabbed, so thumbLen_ may stand for more than
    // visLen_; visLen_ itself stays exact.
    thumbLen_ = len > kZoomMinThumb ? static_cast<int>(len) : kZoomMinThumb;
    if (thumbPos_ + kZoomMinThumb > TrackEnd()) thumbPos_ = TrackEnd() - kZoomMinThumb;
    if (thumbPos_ + thumbLen_ > TrackEnd()) thumbPos_ = std::max(trackStart_, TrackEnd() - thumbLen_);
    WriteView();
    if (notifyValue)
        NotifyValue(id);
    else
        NotifyChanged();
}

// keepLength is for scrolling. A length of 5 units at 0.5 per pixel is drawn as 20 pixels, and
// reading it back from the thumb would turn it into 10, so a plain move would zoom.
void ZoomControl::ValuesFromThumb(bool notifyValue, bool keepLength) {
    thumbLen_ = std::max(thumbLen_, kZoomMinThumb);
    visStart_ = (thumbPos_ - trackStart_) * unitsPerPixel_ + minimum_;
    if (!keepLength) visLen_ = unitsPerPixel_ * thumbLen_;
    if (visStart_ + visLen_ > minimum_ + extent_) {
        if (keepLength) {
            visStart_ = minimum_ + extent_ - visLen_;
        } else {
            visLen_ = minimum_ + extent_ - visStart_;
            // The start lies at or beyond the end of the range, so a tiny length is forced (0.0064
            // of 128) to keep the view from being empty.
            if (visLen_ <= 0) {
                visLen_ = extent_ * 0.00005;
                visStart_ = minimum_ + extent_ - visLen_;
            }
        }
    }
    if (thumbPos_ + thumbLen_ > TrackEnd()) thumbPos_ = std::max(trackStart_, TrackEnd() - thumbLen_);
    WriteView();
    if (notifyValue)
        NotifyValue(id);
    else
        NotifyChanged();
}

void ZoomControl::SyncFromView() {
    ReadView();
    ThumbFromValues(false);
    // While an end is being dragged, the pointer is carried along to where that end now lies; the
    // coordinate across the bar is passed as -1.
    if ((drag_ == kZoomLead || drag_ == kZoomTrail) && movePointer) {
        const int end = drag_ == kZoomLead ? thumbPos_ : thumbPos_ + thumbLen_;
        if (vertical_)
            movePointer(-1, end);
        else
            movePointer(end, -1);
    }
}

void ZoomControl::Page(int direction, double fraction) {
    const double step = static_cast<double>(fraction * visLen_);
    visStart_ += direction == kZoomPageBack ? -step : step;
    Clamp();
    ThumbFromValues(true);
}

// For a thumb from 100 to 150, positions up to 95 page back, 96 to 104 take the leading end, 105
// to 144 the middle, 145 to 153 the trailing end, and 154 on page forward. Paging sets no drag_.
int ZoomControl::OnLButtonDown(uint32_t, int32_t x, int32_t y) {
    if (drag_ != kZoomNone) return 0;
    if (!visible || !Inside(x, y)) return 0;
    const int pos = Pos(x, y);
    if (pos < trackStart_ || pos >= TrackEnd()) return 1;
    armed_ = false;
    const int end = thumbPos_ + thumbLen_;
    if (pos < thumbPos_ - 4) {
        Page(kZoomPageBack, 1.0);
    } else if (pos <= thumbPos_ + 4) {
        drag_ = kZoomLead;
        SetCursorOf(resizeCursor);
    } else if (pos < end - 5) {
        drag_ = kZoomMove;
        grab_ = pos - thumbPos_;
        // Only a press on the middle arms the double click that shows the whole range.
        armed_ = true;
    } else if (pos <= end + 3) {
        drag_ = kZoomTrail;
        SetCursorOf(resizeCursor);
    } else {
        Page(kZoomPageFwd, 1.0);
    }
    return 1;
}

int ZoomControl::OnMouseMove(uint32_t, int32_t x, int32_t y) {
    const int pos = Pos(x, y);
    const int end = thumbPos_ + thumbLen_;
    switch (drag_) {
        case kZoomLead: {
            // The trailing end stays put and the thumb keeps 20 pixels: with the end at 150, a
            // pointer at 140 gives 130. The inner max keeps the upper bound from falling below the
            // lower one, which std::clamp requires.
            const int p = std::clamp(pos, trackStart_, std::max(trackStart_, end - kZoomMinThumb));
            thumbLen_ = std::min(end, TrackEnd()) - p;
            thumbPos_ = p;
            ValuesFromThumb(true, false);
            SetCursorOf(resizeCursor);
            return 1;
        }
        case kZoomMove:
            thumbPos_ = std::clamp(pos - grab_, trackStart_, std::max(trackStart_, TrackEnd() - thumbLen_));
            ValuesFromThumb(true, true);
            return 1;
        case kZoomTrail: {
            const int e = std::clamp(pos, thumbPos_ + kZoomMinThumb, std::max(thumbPos_ + kZoomMinThumb, TrackEnd()));
            thumbLen_ = e - thumbPos_;
            ValuesFromThumb(true, false);
            SetCursorOf(resizeCursor);
            return 1;
        }
        default: break;
    }
    // Tested after the switch, so a running drag goes on when the pointer leaves the bar.
    if (!visible || !Inside(x, y)) return 0;
    const bool nearEnd = (pos >= thumbPos_ - 4 && pos <= thumbPos_ + 4) || (pos >= end - 5 && pos <= end + 3);
    SetCursorOf(nearEnd ? resizeCursor : kCursorNormal);
    return 1;
}

int ZoomControl::OnLButtonUp(uint32_t, int32_t, int32_t) {
    const bool was = drag_ == kZoomLead || drag_ == kZoomMove || drag_ == kZoomTrail;
    drag_ = kZoomNone;
    return was ? 1 : 0;
}

int ZoomControl::OnLButtonDblClk(uint32_t flags, int32_t x, int32_t y) {
    if (drag_ != kZoomNone || !visible || !Inside(x, y)) return 0;
    if (!armed_) return 1;
    armed_ = false;
    const int pos = Pos(x, y);
    if (pos <= thumbPos_ + 4 || pos >= thumbPos_ + thumbLen_ - 5) {
        // Windows sends a double click in place of the second press, so near or beyond an end it
        // is handled as that press and can start a drag.
        OnLButtonDown(flags, x, y);
        return 1;
    }
    visStart_ = minimum_;
    visLen_ = extent_;
    ThumbFromValues(true);
    return 1;
}

void ZoomControl::Draw(CDrumBitmap* target, const pg::RECT* clip) {
    if (!visible || !target) return;
    CopyFrom(passive_, target, clip);
    if (!active_) return;
    const pg::RECT thumb = vertical_ ? pg::RECT{box_.left, thumbPos_, box_.right, thumbPos_ + thumbLen_}
                                     : pg::RECT{thumbPos_, box_.top, thumbPos_ + thumbLen_, box_.bottom};
    const pg::RECT c = clip ? *clip : box_;
    // Nothing of the thumb falls inside the clip rectangle, or inside the bar when no clip is
    // given.
    if (c.right <= thumb.left || c.left >= thumb.right || c.bottom <= thumb.top || c.top >= thumb.bottom) return;
    const pg::RECT img = second_;
    const int imgLen = vertical_ ? img.bottom - img.top : img.right - img.left;
    if (imgLen <= 0) return;
    auto slice = [&](int from, int to, int at) {
        // Image slice [from, to) along the bar drawn at bar position `at`.
        pg::RECT src = img;
        pg::POINT d{};
        if (vertical_) {
            src.top = img.top + from, src.bottom = img.top + to;
            d = {box_.left, at};
        } else {
            src.left = img.left + from, src.right = img.left + to;
            d = {at, box_.top};
        }
        active_->Blit(target, &d, &src);
    };
    const int start = vertical_ ? thumb.top : thumb.left, end = vertical_ ? thumb.bottom : thumb.right;
    if (imgLen > 9) {
        const int mid = imgLen - 10;
        for (int p = start; p < end; p += mid) slice(5, 5 + std::min(mid, end - p), p);
        // The five-pixel ends go on last, because the repeated middle runs under the whole thumb.
        slice(0, 5, start);
        slice(imgLen - 5, imgLen, end - 5);
    } else {
        // A small image is repeated whole and its last copy cut: 8 pixels fill a thumb of 20 as 8,
        // 8 and 4.
        for (int p = start; p < end; p += imgLen) slice(0, std::min(imgLen, end - p), p);
    }
}
