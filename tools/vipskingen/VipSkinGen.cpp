// The arrangement skin generator: paints the default arrangement skin's picture
// (ruler strip, head column, corners) from a text description and writes its
// "vip.ini". Run at build time; the same description always gives the same bytes.
//
// Description (one statement a line, '#' comments, colours as RRGGBB):
//   size W H                     picture size
//   base RRGGBB                  colour of everything no piece covers
//   bitmap NAME                  the picture's file name (beside vip.ini)
//   piece NAME L T R B TOP BOTTOM [edge]
//                                a vertical gradient from TOP to BOTTOM; with
//                                "edge" a light first and a dark last row
//   glyph X Y RRGGBB ROW/ROW/... pixels drawn over the pieces: '#' sets the
//                                pixel at (X + column, Y + row), other characters
//                                leave it (button faces, marker glyphs)
//   ini TEXT                     a line of vip.ini as it stands; "@NAME" becomes
//                                "BITMAP,L,T,R,B" of that piece
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/gfx/Image.h"
#include "platform/gfx/Surface.h"

namespace pg = plat::gfx;

namespace {
struct Glyph {
    int x = 0, y = 0;
    unsigned colour = 0;
    std::vector<std::string> rows;
};

struct Piece {
    int l = 0, t = 0, r = 0, b = 0;
    unsigned top = 0, bottom = 0;
    bool edge = false;
};

bool Colour(const std::string& s, unsigned* out) {
    if (s.size() != 6) return false;
    char* end = nullptr;
    *out = static_cast<unsigned>(std::strtoul(s.c_str(), &end, 16));
    return *end == 0;
}

pg::COLORREF Rgb(unsigned v) { return pg::RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF); }

unsigned Mix(unsigned a, unsigned b, int i, int n) {
    unsigned out = 0;
    for (int shift : {16, 8, 0}) {
        const int ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        const int c = n > 1 ? ca + (cb - ca) * i / (n - 1) : ca;
        out |= static_cast<unsigned>(c) << shift;
    }
    return out;
}

unsigned Scale(unsigned v, int num, int den) {
    unsigned out = 0;
    for (int shift : {16, 8, 0}) {
        int c = static_cast<int>((v >> shift) & 0xFF) * num / den;
        if (c > 255) c = 255;
        out |= static_cast<unsigned>(c) << shift;
    }
    return out;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "qor_vipskingen: %s\n", what.c_str());
    return 1;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return Fail("usage: qor_vipskingen DESCRIPTION OUTPUT_FOLDER");
    std::ifstream in(argv[1]);
    if (!in) return Fail(std::string("cannot read ") + argv[1]);
    int w = 0, h = 0;
    unsigned base = 0;
    std::string bitmap = "vip_arrange.bmp";
    std::map<std::string, Piece> pieces;
    std::vector<std::string> ini;
    std::vector<Glyph> glyphs;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::istringstream ls(line);
        std::string cmd;
        ls >> cmd;
        if (cmd == "size") {
            ls >> w >> h;
        } else if (cmd == "base") {
            std::string c;
            ls >> c;
            if (!Colour(c, &base)) return Fail("bad colour in line " + std::to_string(number));
        } else if (cmd == "bitmap") {
            ls >> bitmap;
        } else if (cmd == "piece") {
            std::string name, top, bottom, edge;
            Piece p;
            ls >> name >> p.l >> p.t >> p.r >> p.b >> top >> bottom >> edge;
            if (!Colour(top, &p.top) || !Colour(bottom, &p.bottom) || p.r <= p.l || p.b <= p.t)
                return Fail("bad piece in line " + std::to_string(number));
            p.edge = edge == "edge";
            pieces[name] = p;
        } else if (cmd == "glyph") {
            Glyph g;
            std::string c, rows;
            ls >> g.x >> g.y >> c >> rows;
            if (!ls || !Colour(c, &g.colour) || rows.empty()) return Fail("bad glyph in line " + std::to_string(number));
            std::istringstream rs(rows);
            for (std::string row; std::getline(rs, row, '/');) g.rows.push_back(row);
            glyphs.push_back(g);
        } else if (cmd == "ini") {
            const size_t at = line.find("ini ");
            ini.push_back(line.substr(at + 4));
        } else {
            return Fail("unknown statement in line " + std::to_string(number));
        }
    }
    if (w <= 0 || h <= 0) return Fail("no size");
    pg::Surface s(w, h, Rgb(base));
    for (const auto& [name, p] : pieces) {
        const int rows = p.b - p.t;
        for (int y = p.t; y < p.b && y < h; ++y) {
            unsigned c = Mix(p.top, p.bottom, y - p.t, rows);
            if (p.edge && y == p.t) c = Scale(c, 5, 4);
            if (p.edge && y == p.b - 1) c = Scale(c, 2, 3);
            for (int x = p.l; x < p.r && x < w; ++x) s.SetColor(x, y, Rgb(c));
        }
    }
    for (const Glyph& g : glyphs)
        for (size_t r = 0; r < g.rows.size(); ++r)
            for (size_t c = 0; c < g.rows[r].size(); ++c) {
                const int x = g.x + static_cast<int>(c), y = g.y + static_cast<int>(r);
                if (g.rows[r][c] == '#' && x >= 0 && y >= 0 && x < w && y < h) s.SetColor(x, y, Rgb(g.colour));
            }
    const std::string folder = argv[2];
    std::string error;
    const std::string bmpPath = folder + "/" + bitmap;
    if (!pg::WriteBmp(bmpPath + ".tmp", pg::DibFromSurface(s, 24), &error) ||
        std::rename((bmpPath + ".tmp").c_str(), bmpPath.c_str()) != 0)
        return Fail("cannot write " + bmpPath + " " + error);
    std::string text;
    for (std::string l : ini) {
        for (size_t at = l.find('@'); at != std::string::npos; at = l.find('@')) {
            size_t end = at + 1;
            while (end < l.size() && (std::isalnum(static_cast<unsigned char>(l[end])) || l[end] == '_')) ++end;
            const auto it = pieces.find(l.substr(at + 1, end - at - 1));
            if (it == pieces.end()) return Fail("unknown piece in: " + l);
            const Piece& p = it->second;
            l.replace(at, end - at, bitmap + "," + std::to_string(p.l) + "," + std::to_string(p.t) + "," +
                                        std::to_string(p.r) + "," + std::to_string(p.b));
        }
        text += l + "\r\n";
    }
    const std::string iniPath = folder + "/vip.ini";
    {
        std::ofstream out(iniPath + ".tmp", std::ios::binary);
        out << text;
        if (!out) return Fail("cannot write " + iniPath);
    }
    if (std::rename((iniPath + ".tmp").c_str(), iniPath.c_str()) != 0) return Fail("cannot write " + iniPath);
    return 0;
}
