// The mixer skin generator: paints the default pictures of the mixer and the
// Transport Console and the routing matrix windows (backgrounds, fader, knob and
// button faces, the knobs' film strips, the time display's digits) and copies their
// skin files ("mixer.ini", "transport.ini", "matrix.ini", "matrix_surpan.ini")
// beside them. Run at build time; the same program always gives the same bytes.
//
// Usage: qor_mixerskingen SKIN_TEXT_FOLDER OUTPUT_FOLDER
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <tuple>

#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;

namespace {
using Rgb3 = unsigned;  // 0xRRGGBB

pg::COLORREF C(Rgb3 v) { return pg::RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

Rgb3 Mix(Rgb3 a, Rgb3 b, int i, int n) {
    Rgb3 out = 0;
    for (int shift : {16, 8, 0}) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= static_cast<Rgb3>(n > 1 ? ca + (cb - ca) * i / (n - 1) : ca) << shift;
    }
    return out;
}

// A vertical gradient from `top` to `bottom` over a rectangle.
void Gradient(pg::Surface& s, int l, int t, int r, int b, Rgb3 top, Rgb3 bottom) {
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) s.SetColor(x, y, C(Mix(top, bottom, y - t, b - t)));
}

void Frame(pg::Surface& s, int l, int t, int r, int b, Rgb3 light, Rgb3 dark) {
    for (int x = l; x < r; ++x) s.SetColor(x, t, C(light)), s.SetColor(x, b - 1, C(dark));
    for (int y = t; y < b; ++y) s.SetColor(l, y, C(light)), s.SetColor(r - 1, y, C(dark));
}

bool Save(const std::string& folder, const std::string& name, const pg::Surface& s) {
    std::string error;
    const std::string path = folder + "/" + name;
    if (!pg::WriteBmp(path + ".tmp", pg::DibFromSurface(s, 24), &error) ||
        std::rename((path + ".tmp").c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "qor_mixerskingen: cannot write %s %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

// A button face: a gradient with a raised frame.
pg::Surface Button(int w, int h, Rgb3 top, Rgb3 bottom) {
    pg::Surface s(w, h);
    Gradient(s, 0, 0, w, h, top, bottom);
    Frame(s, 0, 0, w, h, Mix(top, 0xFFFFFF, 1, 3), Mix(bottom, 0x000000, 1, 3));
    return s;
}

bool Copy(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "qor_mixerskingen: cannot read %s\n", from.c_str());
        return false;
    }
    std::stringstream text;
    text << in.rdbuf();
    {
        std::ofstream out(to + ".tmp", std::ios::binary);
        out << text.str();
        if (!out) return false;
    }
    return std::rename((to + ".tmp").c_str(), to.c_str()) == 0;
}

constexpr Rgb3 kSlate = 0x2A2F38, kSlateLight = 0x3A414D, kStripA = 0x353B46, kStripB = 0x2D323C, kPanel = 0x1F232A;
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qor_mixerskingen SKIN_TEXT_FOLDER OUTPUT_FOLDER\n");
        return 2;
    }
    const std::string in = argv[1], out = argv[2];
    bool ok = true;
    // The mixer's background: head, eight strips in pairs, master, tail (see mixer.ini's header).
    {
        const int head = 40, strip = 60, master = 120, tail = 85, w = head + 8 * strip + master + tail, h = 712;
        // Below the input row (22 high): the EQ rows, the delay knob, the AUX sends, the
        // insert band (trim and effect slots) and the switch band above the pan knob;
        // the faders end at 658.
        const int input = 22, below = 382, faderBottom = 658;
        pg::Surface s(w, h, C(kSlate));
        Gradient(s, 0, 0, head, h, kSlateLight, kSlate);
        for (int k = 0; k < 4; ++k) {
            const int l = head + k * 2 * strip;
            Gradient(s, l, 0, l + 2 * strip, h, (k % 2) ? kStripB : kStripA, Mix((k % 2) ? kStripB : kStripA, 0, 1, 4));
            for (int y = 0; y < h; ++y) s.SetColor(l + strip, y, C(0x262A32));
            for (int y = 0; y < h; ++y) s.SetColor(l, y, C(0x4A5261));
            // Panels under the pan knobs and the faders of the pair.
            for (int j = 0; j < 2; ++j) {
                const int x = l + j * strip;
                Gradient(s, x + 2, input + 46, x + 58, input + 180, kPanel, kPanel);
                Gradient(s, x + 2, input + 182, x + 58, input + 272, kPanel, kPanel);
                Gradient(s, x + 2, input + 274, x + 58, input + 334, kPanel, kPanel);
                Gradient(s, x + 2, input + 336, x + 58, input + 410, kPanel, kPanel);
                Gradient(s, x + 6, below + 48, x + 54, below + 100, kPanel, kPanel);
                Gradient(s, x + 6, below + 124, x + 54, faderBottom + 18, kPanel, kPanel);
            }
        }
        const int m = head + 8 * strip;
        Gradient(s, m, 0, m + master, h, kSlateLight, kSlate);
        for (int y = 0; y < h; ++y) s.SetColor(m, y, C(0x4A5261));
        Gradient(s, m + 2, below + 124, m + master - 2, faderBottom + 18, kPanel, kPanel);
        Gradient(s, w - tail, 0, w, h, kSlateLight, kSlate);
        for (int y = 0; y < h; ++y) s.SetColor(w - tail, y, C(0x4A5261));
        ok &= Save(out, "mixer_bg.bmp", s);
    }
    // Fader: the slot with a scale (the strips' fader length), and the handle.
    {
        const int w = 30, h = 148;
        pg::Surface s(w, h, C(kPanel));
        Gradient(s, 13, 10, 17, h - 10, 0x0B0D10, 0x14171C);
        for (int y = 12; y < h - 12; y += 13)
            for (int x : {3, 4, 5, 6, 7, 23, 24, 25, 26, 27}) s.SetColor(x, y, C(0x6A7384));
        ok &= Save(out, "mixer_fader_track.bmp", s);
        pg::Surface handle(30, 24);
        Gradient(handle, 0, 0, 30, 24, 0xE4E7EE, 0x8C93A3);
        Frame(handle, 0, 0, 30, 24, 0xF4F6FA, 0x555B68);
        for (int x = 2; x < 28; ++x) handle.SetColor(x, 11, C(0x1A1C22)), handle.SetColor(x, 12, C(0x1A1C22));
        ok &= Save(out, "mixer_fader_handle.bmp", handle);
        // The handles of a submix or AUX bus (amber) and of the surround bus (green).
        for (const auto& [name, top, bottom, light, grip] :
             {std::tuple{"mixer_fader_handle_bus.bmp", 0xF2D27Au, 0xA0782Au, 0xFFF0C0u, 0x3A2A08u},
              std::tuple{"mixer_fader_handle_surbus.bmp", 0x9CE6A8u, 0x3C8C4Cu, 0xD8FFE0u, 0x0C2A12u}}) {
            pg::Surface look(30, 24);
            Gradient(look, 0, 0, 30, 24, top, bottom);
            Frame(look, 0, 0, 30, 24, light, 0x555B68);
            for (int x = 2; x < 28; ++x) look.SetColor(x, 11, C(grip)), look.SetColor(x, 12, C(grip));
            ok &= Save(out, name, look);
        }
    }
    // Pan knob: a shaded disc on the panel colour.
    {
        pg::Surface s(32, 32, C(kPanel));
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const double dx = x - 15.5, dy = y - 15.5, d2 = dx * dx + dy * dy;
                if (d2 < 14.5 * 14.5) s.SetColor(x, y, C(Mix(0x8A93A6, 0x3C4250, static_cast<int>(dx + dy + 22), 45)));
                else if (d2 < 15.5 * 15.5) s.SetColor(x, y, C(0x15181D));
            }
        ok &= Save(out, "mixer_knob.bmp", s);
    }
    // The EQ and delay knobs: the same disc, smaller.
    {
        pg::Surface s(24, 24, C(kPanel));
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) {
                const double dx = x - 11.5, dy = y - 11.5, d2 = dx * dx + dy * dy;
                if (d2 < 10.5 * 10.5) s.SetColor(x, y, C(Mix(0x8A93A6, 0x3C4250, static_cast<int>(dx + dy + 16), 33)));
                else if (d2 < 11.5 * 11.5) s.SetColor(x, y, C(0x15181D));
            }
        ok &= Save(out, "mixer_knob_small.bmp", s);
    }
    // The knob film strips of the strips' knobs (pan, EQ gain, dynamics, delay, AUX, EQ
    // frequency): 20 frames one below the other, each the knob's disc with a ring lit
    // from the left stop (240 degrees) round to the frame's value, the last frame at the
    // right stop (-60 degrees), in the knob's own colour.
    {
        constexpr int kFrames = 20;
        constexpr double kPi = 3.14159265358979323846;
        static const struct {
            const char* name;
            int size;
            Rgb3 lit;
        } kFilms[] = {{"knob_pan.bmp", 32, 0xFAC83C}, {"knob_equ.bmp", 24, 0x5FB4F0}, {"knob_dyn.bmp", 18, 0xF07850},
                      {"knob_del.bmp", 18, 0x78DC8C}, {"knob_aux.bmp", 20, 0xC88CF0}, {"knob_eqd.bmp", 24, 0x50D2D2}};
        for (const auto& f : kFilms) {
            const int n = f.size;
            pg::Surface s(n, n * kFrames, C(kPanel));
            const double c = (n - 1) / 2.0, outer = n / 2.0 - 0.5, ring = outer - 2.5, disc = outer - 3.5;
            for (int k = 0; k < kFrames; ++k) {
                const double value = static_cast<double>(k) / (kFrames - 1);
                const double to = (4 - 5 * value) * kPi / 3;  // the knob's angle for the value
                for (int y = 0; y < n; ++y)
                    for (int x = 0; x < n; ++x) {
                        const double dx = x - c, dy = c - y, d = std::sqrt(dx * dx + dy * dy);
                        // Angles measured as the knob's: 240 degrees (left stop) down to -60.
                        double a = std::atan2(dy, dx);
                        if (a < -kPi / 3) a += 2 * kPi;
                        Rgb3 px = 0;
                        bool set = true;
                        if (d <= disc) px = Mix(0x8A93A6, 0x3C4250, static_cast<int>(dx - dy + n), 2 * n + 1);
                        else if (d <= outer && d >= ring - 1) px = (a <= 4 * kPi / 3 && a >= to) ? f.lit : 0x15181D;
                        else if (d <= outer) px = 0x15181D;
                        else set = false;
                        if (set) s.SetColor(x, k * n + y, C(px));
                    }
            }
            ok &= Save(out, f.name, s);
        }
    }
    // The time display's digits "0" to "9", ":" and "." side by side, 9 x 14 each, lit
    // segments on the display's ground.
    {
        static const char* const kGlyphs = "0123456789:.";
        // Segments a (top) b c (right) d (bottom) e f (left) g (middle) of each digit.
        static const unsigned char kSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
        const int gw = 9, gh = 14, count = 12;
        pg::Surface s(gw * count, gh, C(0x0E1A14));
        const auto lit = [&](int g, int x, int y) { s.SetColor(g * gw + x, y, C(0x7CF0A0)); };
        for (int g = 0; g < count; ++g) {
            const char ch = kGlyphs[g];
            if (ch == ':') {
                lit(g, 4, 4), lit(g, 4, 9);
                continue;
            }
            if (ch == '.') {
                lit(g, 4, 12);
                continue;
            }
            const unsigned seg = kSegments[ch - '0'];
            for (int x = 2; x <= 6; ++x) {
                if (seg & 0x01) lit(g, x, 1);
                if (seg & 0x40) lit(g, x, 6);
                if (seg & 0x08) lit(g, x, 12);
            }
            for (int y = 2; y <= 5; ++y) {
                if (seg & 0x20) lit(g, 1, y);
                if (seg & 0x02) lit(g, 7, y);
            }
            for (int y = 7; y <= 11; ++y) {
                if (seg & 0x10) lit(g, 1, y);
                if (seg & 0x04) lit(g, 7, y);
            }
        }
        ok &= Save(out, "qor_time.bmp", s);
    }
    // Button faces of the strips and the tail.
    ok &= Save(out, "mixer_name.bmp", Button(56, 18, 0x4B5567, 0x343B48));
    ok &= Save(out, "mixer_name_on.bmp", Button(56, 16, 0x5F9BD3, 0x2F5F8F));
    ok &= Save(out, "mixer_rec.bmp", Button(56, 16, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_rec_on.bmp", Button(56, 16, 0xE0484A, 0x9A2224));
    ok &= Save(out, "mixer_small.bmp", Button(27, 16, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_mute_on.bmp", Button(27, 16, 0xF0A23C, 0xB86A12));
    ok &= Save(out, "mixer_mute_inactive.bmp", Button(27, 16, 0x7A6A58, 0x4C4034));
    ok &= Save(out, "mixer_solo_on.bmp", Button(27, 16, 0x5FD06A, 0x2C8A36));
    ok &= Save(out, "mixer_link.bmp", Button(12, 28, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_link_on.bmp", Button(12, 28, 0x5F9BD3, 0x2F5F8F));
    ok &= Save(out, "mixer_scroll.bmp", Button(36, 20, 0x4B5567, 0x343B48));
    ok &= Save(out, "mixer_wide.bmp", Button(75, 18, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_wide_on.bmp", Button(75, 18, 0x5F9BD3, 0x2F5F8F));
    // The effect-insert slots of the strips and the master (lit while the effect plays),
    // their insert menu buttons, the snapshot buttons and the view slot buttons.
    ok &= Save(out, "mixer_slot.bmp", Button(43, 16, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_slot_on.bmp", Button(43, 16, 0x5FD06A, 0x2C8A36));
    ok &= Save(out, "mixer_mslot.bmp", Button(48, 16, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_mslot_on.bmp", Button(48, 16, 0x5FD06A, 0x2C8A36));
    ok &= Save(out, "mixer_slotmenu.bmp", Button(12, 16, 0x4B5567, 0x343B48));
    ok &= Save(out, "mixer_snap.bmp", Button(20, 18, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_snap_on.bmp", Button(20, 18, 0x5F9BD3, 0x2F5F8F));
    ok &= Save(out, "mixer_view.bmp", Button(17, 18, 0x454C59, 0x30353F));
    ok &= Save(out, "mixer_view_on.bmp", Button(17, 18, 0x5F9BD3, 0x2F5F8F));
    // The Transport Console: background, tape buttons, close box.
    {
        // The main section (380 x 79) and the scrub section right of it.
        const int w = 542, h = 79;
        pg::Surface s(w, h);
        Gradient(s, 0, 0, w, h, kSlateLight, 0x23272E);
        // The start, length and end displays of the range.
        static const int kDisplays[3][2] = {{56, 127}, {144, 215}, {231, 301}};
        for (const auto& b : kDisplays) {
            Gradient(s, b[0], 2, b[1], 18, 0x0E1A14, 0x0E1A14);
            Frame(s, b[0], 2, b[1], 18, 0x15181D, 0x4A5261);
        }
        Gradient(s, 22, 17, 302, 31, kPanel, kPanel);
        // The scrub section beside the switches.
        Gradient(s, 380, 0, w, h, kPanel, 0x23272E);
        for (int y = 0; y < h; ++y) s.SetColor(380, y, C(0x4A5261));
        ok &= Save(out, "transport_bg.bmp", s);
    }
    ok &= Save(out, "transport_button.bmp", Button(43, 29, 0x56606F, 0x343A44));
    ok &= Save(out, "transport_button_on.bmp", Button(43, 29, 0xE0484A, 0x9A2224));
    ok &= Save(out, "transport_play.bmp", Button(49, 29, 0x56606F, 0x343A44));
    ok &= Save(out, "transport_play_on.bmp", Button(49, 29, 0x5FD06A, 0x2C8A36));
    ok &= Save(out, "transport_close.bmp", Button(14, 14, 0x56606F, 0x343A44));
    ok &= Save(out, "transport_small.bmp", Button(24, 14, 0x56606F, 0x343A44));
    ok &= Save(out, "transport_wide.bmp", Button(51, 18, 0x56606F, 0x343A44));
    ok &= Save(out, "transport_wide_on.bmp", Button(51, 18, 0x5FD06A, 0x2C8A36));
    ok &= Save(out, "transport_small_on.bmp", Button(24, 14, 0xE0A848, 0x9A6A22));
    // The faces of the smaller buttons, each as wide as its buttons: the punch
    // markers, the marker row, the monitor switch, the lights and the last range, the
    // snap, metronome and fold switches, the scrub buttons, the preset menus' arrows
    // and the option and record mode buttons.
    static const struct {
        const char* name;
        int w, h;
        bool lit;
    } kFaces[] = {{"transport_punch", 23, 10, true},  {"transport_tiny", 16, 14, true},  {"transport_mon", 20, 14, true},
                  {"transport_light", 21, 12, true},  {"transport_snap", 21, 14, true},  {"transport_click", 30, 12, true},
                  {"transport_fold", 20, 38, true},   {"transport_scrub", 23, 12, true}, {"transport_arrow", 10, 12, false},
                  {"transport_option", 50, 12, false}};
    for (const auto& f : kFaces) {
        ok &= Save(out, std::string(f.name) + ".bmp", Button(f.w, f.h, 0x56606F, 0x343A44));
        if (f.lit) ok &= Save(out, std::string(f.name) + "_on.bmp", Button(f.w, f.h, 0xE0A848, 0x9A6A22));
    }
    // The routing matrix windows: background, grid cell off and lit.
    {
        const int w = 380, h = 370;
        pg::Surface s(w, h);
        Gradient(s, 0, 0, w, h, kSlateLight, 0x23272E);
        Frame(s, 0, 0, w, h, 0x4A5261, 0x15181D);
        ok &= Save(out, "matrix_bg.bmp", s);
    }
    ok &= Save(out, "matrix_cell.bmp", Button(14, 14, 0x56606F, 0x343A44));
    ok &= Save(out, "matrix_cell_on.bmp", Button(14, 14, 0xE0484A, 0x9A2224));
    ok &= Copy(in + "/mixer.ini", out + "/mixer.ini");
    ok &= Copy(in + "/transport.ini", out + "/transport.ini");
    ok &= Copy(in + "/matrix.ini", out + "/matrix.ini");
    ok &= Copy(in + "/matrix_surpan.ini", out + "/matrix_surpan.ini");
    return ok ? 0 : 1;
}
