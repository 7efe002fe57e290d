// The compiled resource tables of the program (generated from res/).
#pragma once

namespace plat::res {

struct StringEntry {
    int id;
    const char* text;  // Windows-1252 bytes
};

extern const StringEntry kStringTable[];
extern const int kStringTableSize;

}  // namespace plat::res
