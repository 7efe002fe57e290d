// Writes JPEG video container files (.bkv) for the tests and the fuzz corpus: a
// "BKRIFF64" file chunk of form "BKJVID64" with a video header, a frame table and one
// chunk per JPEG picture. Options damage or rearrange it on purpose.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace qortest {

struct BkvOptions {
    double fps = 25.0;
    int32_t width = 64, height = 48;
    std::vector<int> emptyFrames;     // frames whose table entry equals the next one
    bool headerInList = false;        // the header chunk sits inside a "BKLIST64"
    const char* form = "BKJVID64";
    int64_t frameCountOverride = -1;  // a header count that differs from the frames
};

inline void BkvPut64(std::vector<uint8_t>* b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void BkvPut32(std::vector<uint8_t>* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void BkvId(std::vector<uint8_t>* b, const char* id) {
    for (int i = 0; i < 8; ++i) b->push_back(static_cast<uint8_t>(id[i]));
}

inline std::vector<uint8_t> MakeBkv(const std::vector<std::string>& jpegs, const BkvOptions& o) {
    const int64_t n = static_cast<int64_t>(jpegs.size());
    uint32_t largest = 0;
    for (const auto& j : jpegs) largest = std::max<uint32_t>(largest, static_cast<uint32_t>(j.size() + 16));
    std::vector<uint8_t> header;
    BkvId(&header, "BKJVHD64");
    BkvPut64(&header, 64);
    BkvPut64(&header, 0);  // not read
    BkvPut64(&header, 0);  // table flag
    BkvPut64(&header, static_cast<uint64_t>(o.frameCountOverride >= 0 ? o.frameCountOverride : n));
    BkvPut32(&header, largest);
    header.resize(header.size() + 12, 0);
    uint64_t fpsBits;
    std::memcpy(&fpsBits, &o.fps, 8);
    BkvPut64(&header, fpsBits);
    BkvPut32(&header, static_cast<uint32_t>(o.width));
    BkvPut32(&header, static_cast<uint32_t>(o.height));
    header.resize(header.size() + 8, 0);
    std::vector<uint8_t> headerPart;
    if (o.headerInList) {
        BkvId(&headerPart, "BKLIST64");
        BkvPut64(&headerPart, header.size());
        BkvId(&headerPart, "BKJVFL64");
        headerPart.insert(headerPart.end(), header.begin(), header.end());
    } else {
        headerPart = header;
    }
    // Layout: file header (24), header part, table chunk (16 + (n + 1) x 8), frames.
    const uint64_t tableAt = 24 + headerPart.size();
    const uint64_t framesAt = tableAt + 16 + static_cast<uint64_t>(n + 1) * 8;
    std::vector<uint64_t> offsets;
    std::vector<uint8_t> frames;
    uint64_t at = framesAt;
    for (int64_t i = 0; i < n; ++i) {
        offsets.push_back(at);
        bool empty = false;
        for (int e : o.emptyFrames) empty = empty || e == i;
        if (empty) continue;
        BkvId(&frames, "BKJVVF64");
        BkvPut64(&frames, jpegs[static_cast<size_t>(i)].size());
        frames.insert(frames.end(), jpegs[static_cast<size_t>(i)].begin(), jpegs[static_cast<size_t>(i)].end());
        at = framesAt + frames.size();
    }
    offsets.push_back(at);
    std::vector<uint8_t> table;
    BkvId(&table, "BKJVFT64");
    BkvPut64(&table, static_cast<uint64_t>(n + 1) * 8);
    for (uint64_t v : offsets) BkvPut64(&table, v);
    std::vector<uint8_t> file;
    BkvId(&file, "BKRIFF64");
    BkvPut64(&file, headerPart.size() + table.size() + frames.size());
    BkvId(&file, o.form);
    file.insert(file.end(), headerPart.begin(), headerPart.end());
    file.insert(file.end(), table.begin(), table.end());
    file.insert(file.end(), frames.begin(), frames.end());
    return file;
}

inline bool WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

}  // namespace qortest
