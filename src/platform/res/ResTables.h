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

namespace plat::res {

// A file of res/ui/ or res/bitmaps/ compiled in; name relative to res/ ("ui/undo.rc").
struct ResourceFile {
    const char* name;
    const unsigned char* data;
    unsigned size;
};

extern const ResourceFile kResourceFiles[];
extern const int kResourceFileCount;

}  // namespace plat::res
