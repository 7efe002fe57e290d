// Paints the program's splash picture (bitmaps/SplashScreen.bmp): a dark blue ground
// with a soft gradient, a stylised waveform, the product name and a short line
// under it. Run at build time; writes the file through a temporary name.
#include <cmath>
#include <cstdio>
#include <string>

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qor_splashgen OUTPUT.bmp\n");
        return 2;
    }
    constexpr int32_t W = 420, H = 240;
    pg::Bitmap bm(W, H);
    pg::HDC dc = pg::CreateCompatibleDC(nullptr);
    pg::HBITMAP oldBitmap = dc->SelectObject(&bm);
    // Ground: top to bottom from a deep blue to almost black.
    for (int32_t y = 0; y < H; ++y) {
        const int32_t t = y * 255 / (H - 1);
        dc->FillSolidRect(0, y, W, 1, pg::RGB(0x22 - t * 0x18 / 255, 0x2E - t * 0x20 / 255, 0x48 - t * 0x30 / 255));
    }
    // A waveform across the middle, fading out towards both ends.
    for (int32_t x = 0; x < W; ++x) {
        const double env = std::sin(M_PI * x / (W - 1));
        const double v = env * (0.55 * std::sin(x * 0.19) + 0.3 * std::sin(x * 0.047 + 1.0) + 0.15 * std::sin(x * 0.61));
        const int32_t a = static_cast<int32_t>(std::fabs(v) * 38) + 1;
        dc->FillSolidRect(x, 118 - a, 1, 2 * a, pg::RGB(0x3C, 0x8C + static_cast<int32_t>(env * 60), 0xC8));
    }
    dc->FillSolidRect(0, 0, W, 2, pg::RGB(0x5A, 0x9C, 0xDC));
    dc->FillSolidRect(0, H - 2, W, 2, pg::RGB(0x5A, 0x9C, 0xDC));
    dc->SetBkMode(pg::TRANSPARENT);
    pg::Font title("Arial", -30, pg::FW_BOLD), small("Arial", -13, pg::FW_NORMAL);
    pg::HFONT oldFont = dc->SelectObject(&title);
    dc->SetTextColor(pg::RGB(0xF0, 0xF4, 0xFA));
    pg::RECT r{0, 24, W, 64};
    dc->DrawText("Qorvane", &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    dc->SelectObject(&small);
    dc->SetTextColor(pg::RGB(0xB4, 0xC8, 0xE0));
    r = pg::RECT{0, 178, W, 198};
    dc->DrawText("Audio Workstation", &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    r = pg::RECT{0, 206, W, 224};
    dc->DrawText("Starting...", &r, pg::DT_CENTER | pg::DT_SINGLELINE | pg::DT_NOPREFIX);
    dc->SelectObject(oldFont);
    dc->SelectObject(oldBitmap);
    pg::DeleteDC(dc);
    const std::string out = argv[1];
    std::string error;
    if (!pg::WriteBmp(out + ".tmp", pg::DibFromSurface(bm.surface, 24), &error)) {
        std::fprintf(stderr, "splashgen: %s\n", error.c_str());
        return 1;
    }
    if (std::rename((out + ".tmp").c_str(), out.c_str()) != 0) {
        std::fprintf(stderr, "splashgen: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
