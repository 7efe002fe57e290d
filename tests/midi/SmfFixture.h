// A small generator of Standard MIDI file bytes for the MIDI tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace smffixture {

using Bytes = std::vector<uint8_t>;

// Appends the low n bytes of v, highest first; bits above them are dropped.
inline void Be(Bytes& b, uint32_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Seven bits a byte, with the top bit set on all but the last. The low group is made first and the
// others go in front: 192 gives 0x40, then 0x81 before it. Zero still gives one byte.
inline void Vlq(Bytes& b, uint32_t v) {
    Bytes tmp{static_cast<uint8_t>(v & 0x7F)};
    while (v >>= 7) tmp.insert(tmp.begin(), static_cast<uint8_t>(0x80 | (v & 0x7F)));
    b.insert(b.end(), tmp.begin(), tmp.end());
}

// A track's event bytes and the file around them.
struct Track {
    Bytes b;
    // The bytes go in unchecked, so leaving out the status byte makes a running-status or a
    // damaged event.
    Track& Ev(uint32_t delta, Bytes bytes) {
        Vlq(b, delta);
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Track& Meta(uint32_t delta, uint8_t type, const Bytes& data) {
        Vlq(b, delta);
        b.push_back(0xFF);
        b.push_back(type);
        Vlq(b, static_cast<uint32_t>(data.size()));
        b.insert(b.end(), data.begin(), data.end());
        return *this;
    }
    // The caller includes the closing 0xF7, which the length counts.
    Track& SysEx(uint32_t delta, const Bytes& afterF0) {
        Vlq(b, delta);
        b.push_back(0xF0);
        Vlq(b, static_cast<uint32_t>(afterF0.size()));
        b.insert(b.end(), afterF0.begin(), afterF0.end());
        return *this;
    }
    Track& End() { return Meta(0, 0x2F, {}); }
};

// A negative `claimed` writes the true track count. Tracks are taken as they are, so End() is up
// to the caller.
inline Bytes SmfBytes(int format, uint16_t division, const std::vector<Track>& tracks, int claimed = -1) {
    Bytes f{'M', 'T', 'h', 'd'};
    Be(f, 6, 4);
    Be(f, static_cast<uint32_t>(format), 2);
    Be(f, static_cast<uint32_t>(claimed < 0 ? static_cast<int>(tracks.size()) : claimed), 2);
    Be(f, division, 2);
    for (const Track& t : tracks) {
        f.insert(f.end(), {'M', 'T', 'r', 'k'});
        Be(f, static_cast<uint32_t>(t.b.size()), 4);
        f.insert(f.end(), t.b.begin(), t.b.end());
    }
    return f;
}

inline void WriteBytes(const std::string& path, const Bytes& b) {
    // The temporary stream closes with this statement, so the file can be read straight after.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()),
                                                static_cast<std::streamsize>(b.size()));
}

inline Bytes ReadBytes(const std::string& path) {
    const std::string s = qortest::ReadWholeFile(path);
    return Bytes(s.begin(), s.end());
}

}  // namespace smffixture
