// Drum map files: writing the "MAP" section of a map and reading one back into a new
// map of a project.
#include "midi/editor/DrumMapFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "midi/editor/DrumMap.h"
#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/os/files/Profile.h"

namespace {

// The keys of section "MAP", folded to lower case; the first of equal keys wins.
std::map<std::string, std::string> MapSectionOf(const std::string& text) {
    // One pass over the lines. Sections other than MAP are skipped, and a second MAP section adds
    // to the same keys.
    std::map<std::string, std::string> keys;
    bool inMap = false;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        line.erase(0, first);
        if (line[0] == '[') {
            const size_t close = line.find(']');
            // "[MAP]" has the closing bracket at 4, so three characters are taken; without a
            // bracket the rest of the line is the name.
            std::string name = line.substr(1, close == std::string::npos ? std::string::npos : close - 1);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
            inMap = plat::os::EqualNoCase1252(name, "MAP");
            continue;
        }
        if (!inMap) continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.pop_back();
        const size_t v0 = value.find_first_not_of(" \t");
        value = v0 == std::string::npos ? std::string() : value.substr(v0);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        // The length test keeps a lone quote from being taken as both ends of a pair.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        for (char& c : key) c = static_cast<char>(plat::os::FoldCase1252(static_cast<unsigned char>(c)));
        keys.emplace(key, value);  // the first one stays
    }
    return keys;
}

// A name as a save writes it and a load reads it back: line breaks are blanks, and
// blanks and one pair of quotes around it are what the reader takes off; repeated
// until nothing changes, so that a loaded name saves and loads as itself.
std::string NameAsSaved(std::string name) {
    // Each pass replaces breaks or shortens the name until one leaves it as it was, so the loop
    // ends. A name "'Kick'" in both kinds of quotes loses the outer pair in the first pass and the
    // inner in the second; the third finds nothing to do.
    for (std::string before; before != name;) {
        before = name;
        for (char& c : name)
            if (c == '\r' || c == '\n') c = ' ';
        while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
        while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.erase(0, 1);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '\'') && name.back() == name.front())
            name = name.substr(1, name.size() - 2);
    }
    return name;
}

// The keys of MapSectionOf are stored folded, so a lookup has to fold too: row 5 of Pitch is
// sought as pitch5.
std::string Folded(const char* key, int row) {
    std::string k = std::string(key) + std::to_string(row);
    for (char& c : k) c = static_cast<char>(plat::os::FoldCase1252(static_cast<unsigned char>(c)));
    return k;
}

// Decimal as the profile reader reads it: blanks, a sign, the leading digits (wrapping
// as 32 bits); no digits give 0.
int32_t Number(const std::map<std::string, std::string>& keys, const char* key, int row) {
    auto it = keys.find(Folded(key, row));
    if (it == keys.end() || it->second.empty()) return 0;
    const std::string& v = it->second;
    size_t i = 0;
    bool negative = false;
    // Blanks are already gone, taken off by MapSectionOf. "-12abc" gives -12, and the unsigned
    // arithmetic wraps where signed overflow would be undefined: 4294967297 gives 1.
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) negative = v[i++] == '-';
    uint32_t n = 0;
    for (; i < v.size() && v[i] >= '0' && v[i] <= '9'; ++i) n = n * 10u + static_cast<uint32_t>(v[i] - '0');
    if (negative) n = 0u - n;
    return static_cast<int32_t>(n);
}

// A missing key gives "0", while a key with an empty value gives an empty text.
std::string Text(const std::map<std::string, std::string>& keys, const char* key, int row) {
    auto it = keys.find(Folded(key, row));
    return it == keys.end() ? std::string("0") : it->second;
}

}  // namespace

// Writes the map by display row, with Pitch naming the slot shown there. Map name, velocity
// factor, group, colour, mute and solo are not written; LoadDrumMapFile takes the name from the
// file name, and the others keep the values of a new map.
std::string DrumMapFileText(const DrumMap* map) {
    std::string t = "[MAP]\r\n";
    if (!map) return t;
    char line[256];
    for (int r = 0; r < 128; ++r) {
        const int32_t slot = DrumMapSlotOfRow(map, r);
        const DrumMapEntry* e = slot >= 0 && slot < 128 ? map->entries[slot] : nullptr;
        if (!e) continue;
        const QuantizeSettings& q = e->quantize;
        std::string name = e->name;
        for (char& c : name)
            if (c == '\r' || c == '\n') c = ' ';
        t += "Pitch" + std::to_string(r) + "=" + std::to_string(slot) + "\r\n";
        t += "InstrName" + std::to_string(r) + "=" + name + "\r\n";
        // Channels are counted from 1 in the file, so 9 is written as 10. The name is kept out of
        // this fixed buffer, since its length is not limited here.
        std::snprintf(line, sizeof line,
                      "Raster%d=%d\r\nLength%d=%d\r\nDisplayWidth%d=%d\r\nLengthDot%d=%d\r\nRasterDot%d=%d\r\n"
                      "DisplayWidthDot%d=%d\r\nUsingGlobal%d=%d\r\nOutPitch%d=%d\r\nOutChan%d=%d\r\n",
                      r, GetGridIndex(q, kGridRaster), r, GetGridIndex(q, kGridLength), r, GetGridIndex(q, kGridWidth),
                      r, q.dotted[kGridLength] ? 1 : 0, r, q.dotted[kGridRaster] ? 1 : 0, r,
                      q.dotted[kGridWidth] ? 1 : 0, r, e->usesGlobal ? 1 : 0, r, e->outputPitch, r,
                      e->outputChannel < 0 ? -1 : e->outputChannel + 1);
        t += line;
    }
    return t;
}

bool SaveDrumMapFile(const DrumMap* map, const std::string& path, std::string* error) {
    if (!map) return false;
    if (!plat::os::WriteFileReplacingWin(path, DrumMapFileText(map), false)) {
        if (error) *error = path + ": the drum map file could not be written";
        return false;
    }
    return true;
}

// Places each pitch in its row and fills the entry from that row's keys. A row without a Pitch key
// is passed over silently; a pitch out of range or used before skips the row, and the count
// returned also includes names cut to 63 characters. The map's rowOrder must be a permutation on
// entry, as CreateDrumMap leaves it.
int32_t ApplyDrumMapFileText(DrumMap* map, const std::string& text) {
    if (!map) return 0;
    const std::map<std::string, std::string> keys = MapSectionOf(text);
    int32_t problems = 0;
    std::set<int32_t> placed;
    for (int r = 0; r < 128; ++r) {
        if (keys.find(Folded("Pitch", r)) == keys.end()) continue;
        const int32_t p = Number(keys, "Pitch", r);
        if (p < 0 || p > 127 || !placed.insert(p).second) {
            ++problems;
            continue;
        }
        // The rows stay a permutation of the pitches: the pitch that held row r takes
        // p's old row (a row shown twice would lose a pitch from the map).
        for (int q = 0; q < 128; ++q)
            if (q != p && map->rowOrder[q] == r) {
                // In a new map, Pitch0=36 gives pitch 0 the row 36 and then pitch 36 the row 0. A
                // pitch placed by an earlier row is not moved, because it holds that earlier row
                // and not r.
                map->rowOrder[q] = map->rowOrder[p];
                break;
            }
        map->rowOrder[p] = static_cast<uint8_t>(r);
        DrumMapEntry* e = map->entries[p];
        if (!e) continue;
        std::string name = Text(keys, "InstrName", r);
        if (name.size() > 63) {
            name.resize(63);
            ++problems;
        }
        // Cutting may leave a blank or a quote at the end, so the name is cleaned after it.
        e->name = NameAsSaved(name);
        SetGridIndex(e->quantize, Number(keys, "Raster", r), kGridRaster);
        SetGridIndex(e->quantize, Number(keys, "Length", r), kGridLength);
        SetGridIndex(e->quantize, Number(keys, "DisplayWidth", r), kGridWidth);
        e->quantize.dotted[kGridLength] = Number(keys, "LengthDot", r) != 0;
        e->quantize.dotted[kGridRaster] = Number(keys, "RasterDot", r) != 0;
        e->quantize.dotted[kGridWidth] = Number(keys, "DisplayWidthDot", r) != 0;
        e->usesGlobal = Number(keys, "UsingGlobal", r) != 0;
        e->outputPitch = static_cast<uint8_t>(Number(keys, "OutPitch", r) & 0x7F);
        // Undoes the count from 1: 10 gives channel 9. The stored -1 gives -2, which the clamp
        // turns back into -1, and a missing key or 0 gives -1 as well.
        const int32_t c = Number(keys, "OutChan", r) - 1;
        e->outputChannel = static_cast<int8_t>(c < -1 ? -1 : c > 15 ? 15 : c);
    }
    return problems;
}

// "C:\Kits\Rock.map" gives Rock; a name without the ending stays whole.
std::string DrumMapNameOfFile(const std::string& fileName) {
    const size_t slash = fileName.find_last_of("\\/");
    std::string name = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    size_t cut = name.find(".map");
    if (cut == std::string::npos) cut = name.find(".MAP");
    if (cut != std::string::npos) name.resize(cut);
    return name;
}

// The map is made only after the file has opened, so a failed open leaves no empty map in the
// project. The result decides success: error may also be set beside a returned map, when rows were
// skipped or cut.
DrumMap* LoadDrumMapFile(ProjektInfo* project, const std::string& path, std::string* error) {
    if (!project) return nullptr;
    const std::string local = plat::os::ToLocalPath(path);
    const std::string problem = plat::os::InputFileProblem(local);
    std::ifstream in(local, std::ios::binary);
    if (!problem.empty() || !in) {
        if (error) *error = path + ": " + (problem.empty() ? std::string("cannot be read") : problem);
        return nullptr;
    }
    // A drum map file is a few kilobytes: more than a megabyte is not one.
    std::string text;
    text.resize(1 << 20);
    // The read stops at 1 << 20 bytes and gcount tells how much arrived; anything beyond that is
    // ignored.
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    DrumMap* map = CreateDrumMap(project);
    if (!map) {
        if (error) *error = path + ": no memory for the drum map";
        return nullptr;
    }
    std::snprintf(map->name, sizeof map->name, "%s", DrumMapNameOfFile(path).c_str());
    const int32_t problems = ApplyDrumMapFileText(map, text);
    if (problems && error) *error = path + ": " + std::to_string(problems) + " rows were skipped or cut";
    map->flags &= ~kDrumMapChanged;
    return map;
}
