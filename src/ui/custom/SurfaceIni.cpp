// Sub-forms, Surface.ini readers and the bitmap cut.
#include "ui/custom/SurfaceIni.h"

#include <cstdlib>
#include <cstring>

#include "platform/os/files/Profile.h"
#include "ui/controls/ControlsGallery.h"

namespace pw = plat::win;

// The collection owns its forms, so they go with it.
CSubFormCollection::~CSubFormCollection() { RemoveAll(); }

bool CSubFormCollection::AddForm(pw::DialogWindow* form, int, HWND) {
    if (!form) return false;
    // From here on the collection owns the form, even when its window cannot be created; the
    // caller must not delete it. Only a null form gives false.
    forms_.push_back(form);
    if (!form->Create()) return true;
    RECT w{};
    pw::GetWindowRect(form->Handle(), &w);
    // The distance from the form's present place to its target: the area's top left corner, or its
    // middle when centring. A form 100 wide in an area from 0 to 400 ends up at 150.
    POINT p;
    if (!centre) p = {left - w.left, top - w.top};
    else
        p = {left + ((right - left) - (w.right - w.left)) / 2 - w.left,
             top + ((bottom - top) - (w.bottom - w.top)) / 2 - w.top};
    RECT cur{};
    pw::GetWindowRect(form->Handle(), &cur);
    POINT origin{cur.left + p.x, cur.top + p.y};
    // SetWindowPos places a child window in its parent's client coordinates, while the values so
    // far are screen coordinates.
    if (HWND parent = pw::GetParent(form->Handle())) pw::ScreenToClient(parent, &origin);
    pw::SetWindowPos(form->Handle(), nullptr, origin.x, origin.y, 0, 0, pw::SWP_NOSIZE | pw::SWP_NOZORDER);
    return true;
}

bool CSubFormCollection::ShowForm(int index) {
    if (index >= static_cast<int>(forms_.size())) return false;
    // -1 shows the current form again, or the first one if none has been shown yet; another index
    // hides the current form before switching.
    if (index != -1) {
        if (current_ >= 0) {
            if (!forms_[current_]->Handle()) return false;
            pw::ShowWindow(forms_[current_]->Handle(), pw::SW_HIDE);
        }
        current_ = index;
    } else if (current_ < 0) {
        current_ = 0;
    }
    if (current_ < 0 || current_ >= static_cast<int>(forms_.size()) || !forms_[current_]->Handle()) return false;
    HWND h = forms_[current_]->Handle();
    pw::ShowWindow(h, pw::SW_SHOW);
    pw::RedrawWindow(h, nullptr, nullptr, pw::RDW_UPDATENOW | pw::RDW_ERASE | pw::RDW_INVALIDATE);
    return true;
}

pw::DialogWindow* CSubFormCollection::GetAt(int index) const {
    return (index >= 0 && index < static_cast<int>(forms_.size())) ? forms_[index] : nullptr;
}

void CSubFormCollection::RemoveAll() {
    for (pw::DialogWindow* f : forms_) {
        if (!f) continue;
        // The window is destroyed while its object still exists to receive the closing messages.
        f->DestroyWindow();
        delete f;
    }
    forms_.clear();
    current_ = -1;
}

namespace {
std::string gSurfaceIniFile;
}

void SetSurfaceIniFile(const std::string& path) { gSurfaceIniFile = path; }

std::string GetSurfaceIniPath() { return gSurfaceIniFile.empty() ? GetBitmapsFolder() + "Surface.ini" : gSurfaceIniFile; }

int ReadIniRect(const char* file, const char* section, const char* key, RECT* rect) {
    if (!file || !section || !key || !rect) return 0;
    // A default that starts with a control character tells a missing key from an empty value. A
    // missing key returns 0 and leaves the rectangle as it was.
    const std::string absent = "\001absent";
    std::string value;
    plat::os::GetPrivateProfileString(section, key, absent.c_str(), value, 128, file);
    if (value == absent) return 0;
    if (value.size() > 127) value.resize(127);
    // Numbers that are not given stay 0, so "10,20" becomes {10, 20, 0, 0}.
    long n[4] = {0, 0, 0, 0};
    const char* p = value.c_str();
    for (int i = 0; i < 4 && *p; ++i) {
        char* end = nullptr;
        n[i] = std::strtol(p, &end, 10);
        const char* comma = std::strchr(p, ',');
        if (!comma) break;
        p = comma + 1;
    }
    *rect = RECT{static_cast<int32_t>(n[0]), static_cast<int32_t>(n[1]), static_cast<int32_t>(n[2]), static_cast<int32_t>(n[3])};
    return 1;
}

int ReadSurfaceRect(const char* section, const char* key, RECT* rect) {
    const int found = ReadIniRect(GetSurfaceIniPath().c_str(), section, key, rect);
    // A missing key still gives the caller a usable 1 by 1 rectangle, with 0 as the result.
    if (!found && rect) *rect = RECT{0, 0, 1, 1};
    return found;
}

int ReadSurfaceRectWithOffset(const char* section, const char* key, RECT* rect) {
    RECT offset{};
    const std::string path = GetSurfaceIniPath();
    // Without a SectionOffset key the offset stays zero. Only its first two numbers are used.
    ReadIniRect(path.c_str(), section, "SectionOffset", &offset);
    const int found = ReadSurfaceRect(section, key, rect);
    // A rectangle whose bottom is 0 or less is not shifted. With an offset of 100,50 the entry
    // 10,10,30,30 becomes 110,60,130,80.
    if (found && rect->bottom > 0) {
        rect->left += offset.left, rect->right += offset.left;
        rect->top += offset.top, rect->bottom += offset.top;
    }
    return found;
}

int ReadSurfaceColor(const char* section, const char* key, COLORREF* colour) {
    if (!colour) return 0;
    RECT r{};
    const int found = ReadIniRect(GetSurfaceIniPath().c_str(), section, key, &r);
    if (!found) return 0;
    auto ok = [](int v) { return v >= 0 && v <= 255; };
    // A colour is written as three numbers, so the fourth must have stayed 0. Values outside 0 to
    // 255 leave the caller's colour unchanged, while the result still says that the key was found.
    if (ok(r.left) && ok(r.top) && ok(r.right) && r.bottom == 0) *colour = plat::gfx::RGB(r.left, r.top, r.right);
    return found;
}

int CopyDibRect(CBK_DIB* target, const CBK_DIB* source, int left, int top, int right, int bottom) {
    // Right and bottom are exclusive, so they may equal the source's width and rows. A rectangle
    // reaching outside the source is refused, not trimmed.
    if (!target || !source || source->IsEmpty() || right < left || bottom < top || left < 0 || top < 0 ||
        right > source->Width() || bottom > source->Rows())
        return 0;
    RECT r{left, top, right, bottom};
    return target->CopyFrom(source, &r) ? 1 : 0;
}
