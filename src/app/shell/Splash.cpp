// The splash window shown while the program starts and before the about box.
#include "app/shell/Splash.h"

#include <cctype>

#include "platform/gfx/DC.h"
#include "platform/gfx/Objects.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"

using namespace plat::win;

namespace {
bool g_splashEnabled = true;
// Two pointers with separate jobs: g_shown owns the splash made by ShowSplash, while g_current
// names the live one, whoever made it. Step works through g_current and frees the object only when
// g_shown holds it.
std::unique_ptr<CSplashWnd> g_shown;
CSplashWnd* g_current = nullptr;
constexpr const char* kSplashClass = "QorSplashWnd";
}  // namespace

bool LoadDibFile(const std::string& name, plat::gfx::Dib* out, bool relative, std::string* error) {
    std::string path = name;
    for (char& c : path)
        if (c == '\\') c = '/';
    if (relative) {
        path = plat::os::ProgramFolder() + path;
        // The program's folders are spelt in lower case ("Bitmaps" is "bitmaps").
        if (!plat::os::FileExists(path)) {
            // Only the first folder below the program folder is tried in lower case:
            // "Bitmaps/Logo.bmp" becomes "bitmaps/Logo.bmp". A name without a folder is left
            // alone, as the loop then ends where it begins.
            const size_t base = plat::os::ProgramFolder().size(), slash = path.find('/', base);
            std::string lower = path;
            for (size_t i = base; i < (slash == std::string::npos ? base : slash); ++i)
                lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[i])));
            if (plat::os::FileExists(lower)) path = lower;
        }
    }
    *out = plat::gfx::Dib{};
    std::string why;
    // A picture without width or rows counts as a failure too. The DIB is emptied again, so the
    // caller never sees half a picture.
    if (!plat::gfx::ReadBmp(path, out, &why) || out->Width() <= 0 || out->Rows() <= 0) {
        *out = plat::gfx::Dib{};
        if (error) *error = path + ": " + (why.empty() ? "no picture" : why);
        return false;
    }
    return true;
}

CSplashWnd::CSplashWnd() { g_current = this; }

CSplashWnd::~CSplashWnd() {
    // Cleared before the window goes, so that a Step arriving meanwhile finds no splash. A newer
    // splash that has taken the pointer keeps it.
    if (g_current == this) g_current = nullptr;
    if (Handle()) DestroyWindow(Handle());
}

bool CSplashWnd::Create(HWND frame) {
    // The picture comes first because its size is the window's size, and a failure here leaves
    // nothing to undo.
    if (!LoadDibFile(kSplashPicture, &picture_, true)) return false;
    WNDCLASS wc;
    wc.hCursor = LoadCursor(IDC_ARROW);
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = kSplashClass;
    // No background brush, and WM_ERASEBKGND reports the work as done: the picture covers the
    // whole window, and erasing first would only flicker.
    wc.hbrBackground = nullptr;
    RegisterClass(&wc);
    return WindowHook::Create(0, kSplashClass, "", WS_POPUP | WS_VISIBLE, 0, 0, picture_.Width(), picture_.Rows(), frame, 0) !=
           nullptr;
}

LRESULT CSplashWnd::WindowProc(UINT msg, WPARAM w, LPARAM l) {
    switch (msg) {
        case WM_CREATE:
            if (Default(msg, w, l) < 0) return -1;
            SetTimer(Handle(), kTimerId, 1000, nullptr);
            return 0;
        case WM_TIMER:
            if (w == kTimerId) {
                // The timer repeats by nature; it is stopped so that the second is reported once.
                KillTimer(Handle(), kTimerId);
                // Step can delete this very object through g_shown, so nothing of it may be
                // touched afterwards.
                Step(4);
                return 0;
            }
            break;
        case WM_ERASEBKGND: return 1;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(Handle(), &ps);
            std::vector<uint8_t> block;
            dc->SetDIBitsToDevice(0, 0, static_cast<uint32_t>(picture_.Width()), static_cast<uint32_t>(picture_.Rows()), 0, 0, 0,
                                  static_cast<uint32_t>(picture_.Rows()), picture_.bits.data(), picture_.Info(block),
                                  plat::gfx::DIB_RGB_COLORS);
            EndPaint(Handle(), &ps);
            return 0;
        }
        default: break;
    }
    return Default(msg, w, l);
}

// Collects the bits until all three are there: 1 and 2 give 3 and the splash stays, then 4 from
// the timer gives 7 and it closes. With 0 the test is skipped.
void CSplashWnd::Step(uint32_t bits) {
    CSplashWnd* s = g_current;
    if (!s) return;
    if (bits) {
        s->steps_ |= bits;
        if ((s->steps_ & 7u) != 7u) return;
    }
    // The owner must be asked for while the window still exists; it is needed below to repaint
    // what the splash covered.
    HWND owner = s->Handle() ? GetWindow(s->Handle(), GW_OWNER) : nullptr;
    if (s->Handle()) DestroyWindow(s->Handle());
    g_current = nullptr;
    if (g_shown.get() == s) g_shown.reset();
    if (owner && IsWindow(owner)) UpdateWindow(owner);
}

void EnableSplash(bool enabled) { g_splashEnabled = enabled; }

void ShowSplash(HWND frame) {
    if (!g_splashEnabled || g_current) return;
    auto splash = std::make_unique<CSplashWnd>();
    if (!splash->Create(frame)) return;  // the object clears the current pointer as it goes
    // Centred over the frame (over the screen while the frame is not placed yet).
    RECT r{}, f{};
    GetWindowRect(splash->Handle(), &r);
    if (frame && IsWindowVisible(frame)) GetWindowRect(frame, &f);
    else f = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    // Half of the spare room goes on each side: a picture 400 wide over a frame from 100 to 1100
    // starts at 400.
    SetWindowPos(splash->Handle(), nullptr, f.left + (f.right - f.left - w) / 2, f.top + (f.bottom - f.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Paints at once instead of waiting for the message loop, which start-up may not reach for a
    // while.
    UpdateWindow(splash->Handle());
    g_shown = std::move(splash);
}

CSplashWnd* GetSplashWindow() { return g_current; }
