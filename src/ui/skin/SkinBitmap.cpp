// The skin BMP loader, the bitmap stores and the drawing of skin images.
#include "ui/skin/SkinBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/os/files/File.h"
#include "platform/os/files/Path.h"
#include "platform/win/dialogs/Dialog.h"
#include "ui/StringPathUtils.h"

// Decodes BMP data into bottom-up pixel rows, keeps the images in linked stores and paints them
// under one global zoom. A request by file name searches the store first and its folders second;
// the file loader then hands the bytes to the memory decoder. The record's kind steers drawing: 0
// holds nothing, 1 and 2 hold pixel rows (2 with a transparent colour), and 3, 10 and 11 hold a
// device bitmap that is copied unscaled. A store needs its search path before it can load, and it
// owns its records until they are freed. The zoom pair is shared by the drawing functions, so a
// temporary change must be undone.
double g_SkinZoomX = 1.0, g_SkinZoomY = 1.0;

namespace {
// While this is empty, messages go to a message box; once set, it receives them instead.
SkinMessageSink g_Sink;

// Builds the value from single little-endian bytes, so the data needs no alignment. The top byte
// is widened to unsigned first, because a byte of 128 or more shifted by 24 does not fit a signed
// int.
uint32_t U32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24); }
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A warning box of at most 127 characters.
void Warn(const std::string& text) { SkinShowMessage(text.substr(0, 127), "Warning"); }

// Limits for sizes read from a file, checked before pixel memory is allocated. Both are needed: a
// 16384 x 16384 image of 8 bits takes exactly 256 MiB and passes, while the same sides at 24 bits
// take three times that and are refused.
constexpr int32_t kMaxSide = 16384;
constexpr int64_t kMaxPixelBytes = 256ll << 20;

// Decodes run-length rows (bottom-up) into uncompressed rows of 8 or 4 bits. False
// when a run passes a row's end, a jump leaves the image or the data ends early.
bool DecodeRle(const uint8_t* d, size_t n, int bits, int32_t w, int32_t h, std::vector<uint8_t>* out) {
    const int32_t stride = pg::DibStride(w, bits);
    // Starts with index 0 everywhere, so pixels that a jump or an early line end skips keep
    // palette entry 0.
    out->assign(static_cast<size_t>(stride) * h, 0);
    int32_t x = 0, y = 0;
    size_t i = 0;
    // Writes one pixel and moves right; it never wraps to the next row, only the end-of-line and
    // jump codes change y. With 4 bits, even columns use the high half of a byte and odd columns
    // the low half: x = 5 is the low half of byte 2.
    auto put = [&](uint8_t v) -> bool {
        if (x >= w || y >= h) return false;
        uint8_t* row = out->data() + static_cast<size_t>(y) * stride;
        if (bits == 8)
            row[x] = v;
        else if (x & 1)
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (v & 0x0F));
        else
            row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
        ++x;
        return true;
    };
    while (true) {
        if (i + 2 > n) return false;
        const uint8_t count = d[i], value = d[i + 1];
        i += 2;
        if (count > 0) {
            // A 4-bit run alternates between the two halves of its value byte, high half first:
            // count 3 with value 0x12 gives pixels 1, 2, 1.
            for (int k = 0; k < count; ++k)
                if (!put(bits == 8 ? value : ((k & 1) ? (value & 0x0F) : (value >> 4)))) return false;
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            // y may become equal to h, which is the normal state after the last row's end code;
            // the check at the foot of the loop then ends the decoding successfully, even without
            // an end-of-bitmap code.
            if (++y > h) return false;
        } else if (value == 1) {  // end of bitmap
            return true;
        } else if (value == 2) {  // jump
            if (i + 2 > n) return false;
            x += d[i];
            y += d[i + 1];
            i += 2;
            if (x > w || y > h) return false;
        } else {  // absolute run of `value` pixels, padded to a word
            // Five 4-bit pixels need (5 + 1) / 2 = 3 bytes, and the step after the run rounds that
            // to 4 because runs are padded to an even length.
            const size_t bytes = bits == 8 ? value : (value + 1u) / 2u;
            if (i + bytes > n) return false;
            for (int k = 0; k < value; ++k) {
                const uint8_t v = bits == 8 ? d[i + k] : ((k & 1) ? (d[i + k / 2] & 0x0F) : (d[i + k / 2] >> 4));
                if (!put(v)) return false;
            }
            i += (bytes + 1) & ~size_t{1};
        }
        if (y >= h) return true;  // past the last row: nothing more can be drawn
    }
}

// The info block is derived from the header and colours in dib, so it must be rebuilt after either
// changes; drawing passes it to StretchDIBits.
void BuildInfo(SkinBitmap* bm) { bm->info = bm->dib.InfoBlock(); }

// The fixed palette of 24-bit images: red fastest in steps of 32, then green, then blue in steps of 64.
std::vector<pg::RGBQUAD> FixedPalette() {
    std::vector<pg::RGBQUAD> p(256);
    int r = 0, g = 0, b = 0;
    for (auto& e : p) {
        e.rgbRed = static_cast<uint8_t>(r), e.rgbGreen = static_cast<uint8_t>(g), e.rgbBlue = static_cast<uint8_t>(b);
        r += 32;
        if (r > 224) {
            r = 0;
            g += 32;
            if (g > 224) g = 0, b = std::min(b + 64, 255);
        }
    }
    return p;
}

SkinBitmapStore g_Shared;

// Draws 24-bit pixels of the image's part one by one (transparent or grey).
void DrawPixels(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t w, int32_t h,
                uint32_t flags) {
    const pg::Dib& d = bm->dib;
    const int32_t rows = d.Rows(), stride = d.Stride();
    const bool transparent = (flags & kDrawTransparent) || bm->kind == 2;
    const bool grey = flags & kDrawGrey;
    for (int32_t r = h - 1; r >= 0; --r) {  // from the image's bottom row upwards
        // Turns a row counted from the top into its place in the bottom-up rows: with 10 rows, sy
        // = 2 and r = 0, the stored row is 7.
        const int32_t stored = rows - 1 - (sy + r);
        const uint8_t* row = d.bits.data() + static_cast<size_t>(stored) * stride;
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t* px = row + 3 * (sx + c);
            pg::COLORREF col = pg::RGB(px[2], px[1], px[0]);
            // The key colour is compared before the grey conversion, so it means the colour in the
            // file. Pixels are stored blue, green, red, hence the swapped indexes above.
            if (transparent && col == bm->keyColor) continue;
            if (grey) {
                const int v = (px[0] + px[1] + px[2]) / 3;
                col = pg::RGB(v, v, v);
            }
            dc->SetPixelV(x + c, y + r, col);
        }
    }
}
}  // namespace

static std::string g_BitmapsFolder;
// A folder set by SetSkinBitmapsFolder takes precedence; setting an empty one brings back the
// folder from GetBitmapsFolder.
std::string SkinBitmapsFolder() {
    if (!g_BitmapsFolder.empty()) return g_BitmapsFolder;
    char f[260];
    GetBitmapsFolder(f);
    return f;
}
void SetSkinBitmapsFolder(const std::string& folder) {
    g_BitmapsFolder = folder;
    if (!g_BitmapsFolder.empty() && g_BitmapsFolder.back() != '/') g_BitmapsFolder += '/';
}

void SetSkinMessageSink(SkinMessageSink sink) { g_Sink = std::move(sink); }

void SkinShowMessage(const std::string& text, const std::string& title) {
    if (g_Sink) {
        g_Sink(text, title);
        return;
    }
    plat::win::MessageBox(nullptr, text.c_str(), title.c_str(), plat::win::MB_OK | plat::win::MB_ICONEXCLAMATION);
}

// Resets the list without freeing its records, so use it on a new store or after FreeBitmapStore;
// on a filled store the records would be lost. The path is a list of folders separated by
// semicolons.
void InitBitmapStore(SkinBitmapStore* store, const char* searchPath) {
    if (!store) return;
    store->head = store->tail = nullptr;
    store->count = 0;
    SafeStrCopy(store->path, searchPath ? searchPath : "", sizeof store->path);
}

// Returns the record already listed under exactly this name, in which case `key` is ignored and
// the record keeps its first key. Otherwise the first folder of the path holding a readable file
// wins. Null means no name, no store or no such file.
SkinBitmap* FindOrLoadBitmap(SkinBitmapStore* store, const char* fileName, int32_t key) {
    if (!store || !fileName || !*fileName) return nullptr;
    for (SkinBitmap* b = store->head; b; b = b->next)
        if (std::strcmp(b->fileName, fileName) == 0) return b;
    std::string name = fileName;
    // Only the copy used for the search gets forward slashes. The record keeps the name as given,
    // so the same file asked for with the other slash becomes a second record.
    std::replace(name.begin(), name.end(), '\\', '/');
    std::string found;
    const std::string path = store->path;
    size_t start = 0;
    // For a path "a;b", the parts are "a" and "b", after which start is 4, beyond the length of 3.
    // Empty parts are skipped, so an empty path finds nothing.
    while (start <= path.size() && found.empty()) {
        size_t end = path.find(';', start);
        if (end == std::string::npos) end = path.size();
        std::string folder = path.substr(start, end - start);
        start = end + 1;
        if (folder.empty()) continue;
        if (folder.back() != '\\' && folder.back() != '/') folder += '/';
        const std::string candidate = folder + name;
        plat::os::File f;
        if (plat::os::FileExists(candidate) && f.Open(candidate, plat::os::OpenMode::Read)) found = candidate;
    }
    if (found.empty()) return nullptr;
    auto* bm = new SkinBitmap;
    bm->key = key;
    // The record joins the list before loading and stays there if the load fails. Later requests
    // then get the same record with kind 0 instead of reading the file and warning again, so
    // callers must look at the kind and not just for null.
    bm->prev = store->tail;
    if (store->tail) store->tail->next = bm; else store->head = bm;
    store->tail = bm;
    SafeStrCopy(bm->fileName, fileName, sizeof bm->fileName);
    LoadSkinBitmapFile(bm, found.c_str());
    ++store->count;
    return bm;
}

// Returns the first record with this key in the order they were added; the keys are not checked
// for duplicates when records are added.
SkinBitmap* FindBitmapByKey(SkinBitmapStore* store, int32_t key) {
    if (!store) return nullptr;
    for (SkinBitmap* b = store->head; b; b = b->next)
        if (b->key == key) return b;
    return nullptr;
}

// Returns 1 on success and 0 on failure. The old contents are released first, so a failed reload
// leaves the record empty rather than with its former image.
int LoadSkinBitmapFile(SkinBitmap* bm, const char* path) {
    if (!bm) return 0;
    ReleaseSkinBitmap(bm);
    plat::os::File f;
    if (!path || !f.Open(path, plat::os::OpenMode::Read)) {
        Warn(std::string("Can't open bitmapfile ") + (path ? path : ""));
        return 0;
    }
    const int64_t size = f.Size();
    // The size is checked before the buffer is allocated. The extra 4096 bytes leave room for the
    // headers and the colour table, at most 14 + 40 + 256 * 4 = 1078 bytes.
    if (size < 0 || size > (kMaxPixelBytes + 4096)) {
        Warn(std::string(path) + " is not a Legitimate DIB File!");
        return 0;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size));
    if (size > 0 && f.Read(data.data(), size) != size) {
        Warn(std::string(path) + " is not a Legitimate DIB File!");
        return 0;
    }
    return LoadSkinBitmapMemory(bm, data.data(), data.size(), path);
}

// Checks the header and sizes before it reads what they describe, and sets the kind last, so each
// failure leaves kind 0. The key colour survives a reload but the kind returns to 1:
// SetBitmapTransparency must be called again, and with -1 it takes up the former colour.
int LoadSkinBitmapMemory(SkinBitmap* bm, const uint8_t* d, size_t n, const char* path) {
    if (!bm) return 0;
    ReleaseSkinBitmap(bm);
    const std::string name = path ? path : "";
    auto illegitimate = [&] {
        ReleaseSkinBitmap(bm);
        Warn(name + " is not a Legitimate DIB File!");
        return 0;
    };
    // The file header is optional.
    size_t off = 0;
    // Stays 0 when there is no file header; the pixels are then taken to follow the colour table
    // directly.
    uint32_t pixelOffset = 0;
    if (n >= 2 && d[0] == 'B' && d[1] == 'M') {
        if (n < 14) return illegitimate();
        pixelOffset = U32(d + 10);
        off = 14;
    }
    if (n < off + 4) return illegitimate();
    const uint32_t hsize = U32(d + off);
    pg::BITMAPINFOHEADER h;
    size_t entryBytes = 4;
    if (hsize == 40) {
        if (n < off + 40) return illegitimate();
        const uint8_t* p = d + off;
        h.biWidth = static_cast<int32_t>(U32(p + 4));
        h.biHeight = static_cast<int32_t>(U32(p + 8));
        h.biPlanes = U16(p + 12);
        h.biBitCount = U16(p + 14);
        h.biCompression = U32(p + 16);
        h.biSizeImage = U32(p + 20);
        h.biXPelsPerMeter = static_cast<int32_t>(U32(p + 24));
        h.biYPelsPerMeter = static_cast<int32_t>(U32(p + 28));
        h.biClrUsed = U32(p + 32);
        h.biClrImportant = U32(p + 36);
    } else if (hsize == 12) {
        // The older core header: 16-bit sizes and a colour table of 3-byte entries.
        if (n < off + 12) return illegitimate();
        const uint8_t* p = d + off;
        h.biWidth = U16(p + 4);
        h.biHeight = U16(p + 6);
        h.biPlanes = U16(p + 8);
        h.biBitCount = U16(p + 10);
        h.biCompression = pg::BI_RGB;
        entryBytes = 3;
    } else {
        return illegitimate();
    }
    h.biSize = 40;
    const int bits = h.biBitCount;
    const bool rle8 = h.biCompression == pg::BI_RLE8, rle4 = h.biCompression == pg::BI_RLE4;
    if (h.biCompression != pg::BI_RGB && !rle8 && !rle4) return illegitimate();
    if ((rle8 && bits != 8) || (rle4 && bits != 4)) return illegitimate();
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return illegitimate();
    // Top-down rows only for uncompressed images; they are turned bottom-up below.
    const bool topDown = h.biHeight < 0;
    if (topDown && (rle8 || rle4)) return illegitimate();
    // The height is widened before it is turned: INT32_MIN has no positive 32-bit match.
    const int64_t wide = h.biWidth, tall = topDown ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    if (wide <= 0 || tall <= 0 || wide > kMaxSide || tall > kMaxSide) return illegitimate();
    const int32_t w = static_cast<int32_t>(wide), rows = static_cast<int32_t>(tall);
    const int32_t stride = pg::DibStride(w, bits);
    // Checked in 64 bits, because the product of a permitted row length and height can pass the
    // 32-bit range.
    if (static_cast<int64_t>(stride) * rows > kMaxPixelBytes) return illegitimate();
    const uint32_t tableMax = bits <= 8 ? (1u << bits) : 256u;
    if (h.biClrUsed > tableMax) return illegitimate();
    // A count of 0 stands for the full table at up to 8 bits (16 entries for 4 bits) and for no
    // table at higher depths. An older core header with 4 bits thus has 16 * 3 = 48 bytes of
    // colours.
    const uint32_t colorCount = h.biClrUsed ? h.biClrUsed : (bits <= 8 ? (1u << bits) : 0u);
    const size_t tableStart = off + hsize;
    if (tableStart + colorCount * entryBytes > n) return illegitimate();
    bm->dib.colors.resize(colorCount);
    for (uint32_t i = 0; i < colorCount; ++i) {
        const uint8_t* e = d + tableStart + i * entryBytes;
        bm->dib.colors[i] = pg::RGBQUAD{e[0], e[1], e[2], 0};
    }
    if (!h.biSizeImage && !rle8 && !rle4) h.biSizeImage = static_cast<uint32_t>(stride) * rows;
    h.biClrUsed = colorCount;
    size_t pixels = tableStart + colorCount * entryBytes;
    // The offset from the file header is used only when it lies behind the colour table and inside
    // the data. For a usual 8-bit file, the table ends at 14 + 40 + 1024 = 1078.
    if (pixelOffset >= pixels && pixelOffset < n) pixels = pixelOffset;
    bm->width = w;
    bm->height = rows;
    bm->palette = colorCount ? bm->dib.colors : (bits == 24 ? FixedPalette() : std::vector<pg::RGBQUAD>{});
    if (rle8 || rle4) {
        const size_t avail = pixels < n ? n - pixels : 0;
        // The stated size can only shorten the compressed data; a larger one is cut to what is
        // there, so the decoder stays inside the buffer.
        const size_t len = h.biSizeImage && h.biSizeImage < avail ? h.biSizeImage : avail;
        if (!DecodeRle(d + pixels, len, bits, w, rows, &bm->dib.bits)) {
            ReleaseSkinBitmap(bm);
            Warn("Could not load RLE!");
            return 0;
        }
        // The rows are now uncompressed, so the header must say so, or StretchDIBits would read
        // them as run-length codes.
        h.biCompression = pg::BI_RGB;
        h.biSizeImage = static_cast<uint32_t>(stride) * rows;
    } else {
        const size_t need = static_cast<size_t>(stride) * rows;
        if (pixels > n || n - pixels < need) return illegitimate();
        bm->dib.bits.resize(need);
        if (topDown) {
            for (int32_t r = 0; r < rows; ++r)
                std::memcpy(bm->dib.bits.data() + static_cast<size_t>(rows - 1 - r) * stride,
                            d + pixels + static_cast<size_t>(r) * stride, stride);
        } else {
            std::memcpy(bm->dib.bits.data(), d + pixels, need);
        }
    }
    // The rows are now bottom-up whatever their order in the input, so the height is stored as
    // positive.
    h.biHeight = rows;
    bm->dib.header = h;
    BuildInfo(bm);
    bm->kind = 1;
    return 1;
}

// Kind 1 becomes 2 and kind 10 becomes 11; other kinds stay as they are. A colour of -1 keeps the
// key colour already set.
void SetBitmapTransparency(SkinBitmap* bm, int32_t keyColor) {
    if (!bm) return;
    if (bm->kind == 1) bm->kind = 2;
    if (bm->kind == 10) bm->kind = 11;
    if (keyColor != -1) bm->keyColor = static_cast<pg::COLORREF>(keyColor);
}

// Empties the record but keeps its name, key, key colour and list links, so it can be loaded again
// in place.
void ReleaseSkinBitmap(SkinBitmap* bm) {
    if (!bm) return;
    bm->palette.clear();
    bm->dib = pg::Dib{};
    bm->info.clear();
    delete bm->device;
    bm->device = nullptr;
    bm->kind = 0;
    bm->width = bm->height = 0;
}

// Deletes the record whether or not this store lists it, so pass the store that does; another
// store would be left pointing at freed memory.
void FreeSkinBitmap(SkinBitmapStore* store, SkinBitmap* bm) {
    if (!bm) return;
    ReleaseSkinBitmap(bm);
    if (store) {
        bool member = false;
        // Membership is tested first because unlinking a record from outside the list would
        // overwrite this store's head or tail and spoil its count.
        for (SkinBitmap* b = store->head; b; b = b->next) member |= b == bm;
        if (member) {
            if (bm->prev) bm->prev->next = bm->next; else store->head = bm->next;
            if (bm->next) bm->next->prev = bm->prev; else store->tail = bm->prev;
            --store->count;
        }
    }
    delete bm;
}

// Each step removes the head and moves it to the next record until none is left. The search path
// stays, so the store can load again.
void FreeBitmapStore(SkinBitmapStore* store) {
    if (!store) return;
    while (store->head) FreeSkinBitmap(store, store->head);
}

SkinBitmap* NewCacheBitmap(SkinBitmapStore* store, int32_t width, int32_t height, bool filledLater) {
    if (!store || width <= 0 || height <= 0) return nullptr;
    auto* bm = new SkinBitmap;
    bm->device = new pg::Bitmap(width, height);
    bm->width = width;
    bm->height = height;
    bm->kind = filledLater ? 10 : 3;
    bm->prev = store->tail;
    if (store->tail) store->tail->next = bm; else store->head = bm;
    store->tail = bm;
    ++store->count;
    return bm;
}

// Copies part of dc, given in unzoomed coordinates, into a cache of the zoomed size. The old cache
// is reused if its size matches and is otherwise freed, so the caller must replace its pointer
// with the result. With no dc or an empty area the cache comes back unchanged.
SkinBitmap* CaptureToCache(SkinBitmapStore* store, pg::HDC dc, const pg::RECT* rect, SkinBitmap* cache) {
    if (!dc || !rect) return cache;
    // Both edges are scaled and then subtracted, so adjoining areas share an edge: at zoom 1.5,
    // left 3 and right 5 become 4 and 7, a width of 3.
    const int32_t l = static_cast<int32_t>(rect->left * g_SkinZoomX), t = static_cast<int32_t>(rect->top * g_SkinZoomY);
    const int32_t w = static_cast<int32_t>(rect->right * g_SkinZoomX) - l, h = static_cast<int32_t>(rect->bottom * g_SkinZoomY) - t;
    if (w <= 0 || h <= 0) return cache;
    if (!cache || !cache->device || cache->width != w || cache->height != h) {
        if (cache) FreeSkinBitmap(store, cache);
        cache = NewCacheBitmap(store, w, h, false);
        if (!cache) return nullptr;
    }
    pg::DC mem;
    mem.SelectObject(cache->device);
    mem.BitBlt(0, 0, w, h, dc, l, t, pg::SRCCOPY);
    mem.SelectObject(static_cast<pg::HBITMAP>(nullptr));
    cache->kind = 3;
    return cache;
}

// Builds the cache at unzoomed size from the background's part under rect, then the whole overlay
// on top; the order decides what stays visible. As in CaptureToCache, the returned pointer
// replaces the one passed in.
SkinBitmap* ComposeToCache(SkinBitmapStore* store, const pg::RECT* rect, SkinBitmap* cache, const SkinBitmap* background,
                           const SkinBitmap* overlay) {
    if (!rect) return cache;
    const int32_t w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return cache;
    if (!cache || !cache->device || cache->width != w || cache->height != h) {
        if (cache) FreeSkinBitmap(store, cache);
        cache = NewCacheBitmap(store, w, h, false);
        if (!cache) return nullptr;
    }
    pg::DC mem;
    mem.SelectObject(cache->device);
    if (background) DrawSkinBitmapPart(background, &mem, 0, 0, rect, kDrawUnzoomed);
    if (overlay) DrawSkinBitmap(overlay, &mem, 0, 0, nullptr, kDrawUnzoomed);
    mem.SelectObject(static_cast<pg::HBITMAP>(nullptr));
    cache->kind = 3;
    return cache;
}

pg::RECT SkinBitmapRect(const SkinBitmap* bm) { return bm ? pg::RECT{0, 0, bm->width, bm->height} : pg::RECT{}; }

SkinBitmapStore* GetSharedStore() { return &g_Shared; }
SkinBitmap* LoadSharedBitmap(const char* fileName, int32_t key) { return FindOrLoadBitmap(&g_Shared, fileName, key); }
SkinBitmap* GetSharedBitmap(int32_t key) { return FindBitmapByKey(&g_Shared, key); }
// Width and height are written only when the image was drawn, so on false the caller's values are
// unchanged.
bool DrawSharedBitmap(int32_t key, pg::HDC dc, int32_t x, int32_t y, int32_t* width, int32_t* height) {
    SkinBitmap* bm = GetSharedBitmap(key);
    if (!bm || bm->kind == 0) return false;
    DrawSkinBitmapAt(bm, dc, x, y);
    if (width) *width = bm->width;
    if (height) *height = bm->height;
    return true;
}

// ---- Drawing ----

void DrawSkinBitmap(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, const pg::RECT* source, uint32_t flags) {
    if (!bm || !dc) return;
    // A source whose right edge is 0 counts as none, so a zeroed rectangle draws the whole image.
    if (source && source->right != 0) {
        DrawSkinBitmapPart(bm, dc, x, y, source, flags);
        return;
    }
    const pg::RECT all{0, 0, bm->width, bm->height};
    DrawSkinBitmapPart(bm, dc, x, y, &all, flags);
}

void DrawSkinBitmapPart(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, const pg::RECT* source,
                        uint32_t flags) {
    if (!bm || !dc || !source) return;
    const bool unzoomed = (flags & kDrawUnzoomed) || (g_SkinZoomX == 1.0 && g_SkinZoomY == 1.0);
    if (!unzoomed && (g_SkinZoomX < 0.1 || g_SkinZoomY < 0.1)) return;
    if (source->left < 0 || source->top < 0) return;
    const int32_t sx = source->left, sy = source->top;
    // The part is cut at the image's right and bottom edges; one that starts left of or above the
    // image was already refused.
    const int32_t sw = std::min(source->right, bm->width) - sx, sh = std::min(source->bottom, bm->height) - sy;
    if (sw <= 0 || sh <= 0) return;
    const double zx = (flags & kDrawUnzoomed) ? 1.0 : g_SkinZoomX, zy = (flags & kDrawUnzoomed) ? 1.0 : g_SkinZoomY;
    // Zoomed positions: neighbouring parts meet without gaps.
    const int32_t dx = static_cast<int32_t>(x * zx), dy = static_cast<int32_t>(y * zy);
    const int32_t dw = static_cast<int32_t>((x + sw) * zx - x * zx), dh = static_cast<int32_t>((y + sh) * zy - y * zy);
    if (bm->kind == 3 || bm->kind == 10 || bm->kind == 11) {
        if (!bm->device) return;
        pg::DC mem;
        mem.SelectObject(bm->device);
        dc->BitBlt(dx, dy, sw, sh, &mem, sx, sy, pg::SRCCOPY);
        mem.SelectObject(static_cast<pg::HBITMAP>(nullptr));
        return;
    }
    if (bm->kind != 1 && bm->kind != 2 && bm->kind != 4) return;
    if (!bm->HasPixels()) return;
    const pg::Dib& d = bm->dib;
    const bool special = bm->kind == 2 || (flags & (kDrawTransparent | kDrawGrey));
    const bool oneToOne = (flags & kDrawUnzoomed) || (zx > 0.99 && zy > 0.99);
    if (special && oneToOne) {
        if (d.header.biBitCount == 24) DrawPixels(bm, dc, (flags & kDrawUnzoomed) ? x : dx, (flags & kDrawUnzoomed) ? y : dy, sx, sy, sw, sh, flags);
        return;
    }
    const int32_t rows = d.Rows();
    if (unzoomed || (dw == sw && dh == sh)) {
        // StretchDIBits counts source rows from the bottom of a bottom-up image: with 100 rows, a
        // part at sy = 10 of height 20 starts at 70.
        dc->StretchDIBits(unzoomed ? x : dx, unzoomed ? y : dy, sw, sh, sx, rows - sy - sh, sw, sh, d.bits.data(),
                          bm->Info(), pg::DIB_RGB_COLORS, pg::SRCCOPY);
        return;
    }
    if (dw <= 0 || dh <= 0) return;
    if (bm->kind == 4 || d.header.biBitCount != 24) {
        dc->StretchDIBits(dx, dy, dw, dh, sx, rows - sy - sh, sw, sh, d.bits.data(), bm->Info(), pg::DIB_RGB_COLORS,
                          pg::SRCCOPY);
        return;
    }
    // 24-bit images are scaled by our own scaler into a temporary image.
    pg::BITMAPINFOHEADER part = d.header, tmpHeader;
    // The header is narrowed to the part so that the scaler stops at the part's edges and does not
    // blend in pixels of a neighbouring image on the same sheet. The full image's row length is
    // passed separately, as the rows still lie that far apart.
    part.biWidth = sw;
    part.biHeight = sh;
    std::vector<uint8_t> tmp;
    if (!AllocDib24(&tmpHeader, &tmp, dw, dh)) return;
    const uint8_t* first = d.bits.data() + static_cast<size_t>(rows - sy - sh) * d.Stride() + 3 * sx;
    StretchDib24(&part, first, &tmpHeader, tmp.data(), 0, 0, dw, dh, d.Stride());
    pg::BITMAPINFO info{};
    info.bmiHeader = tmpHeader;
    dc->StretchDIBits(dx, dy, dw, dh, 0, 0, dw, dh, tmp.data(), &info, pg::DIB_RGB_COLORS, pg::SRCCOPY);
}

// Stretches a range of columns over a range of positions at full height. The right edge is zoomed
// by itself: at zoom 1.5, x = 10 and range 0 to 5 cover 15 to 22, and a range starting at 5
// continues at 22.
void DrawSkinBitmapColumns(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, int32_t dstFrom, int32_t dstTo,
                           int32_t srcFrom, int32_t srcTo) {
    if (!bm || !dc || !bm->HasPixels() || dstTo <= dstFrom || srcTo <= srcFrom) return;
    const int32_t dx = static_cast<int32_t>((x + dstFrom) * g_SkinZoomX), dy = static_cast<int32_t>(y * g_SkinZoomY);
    const int32_t dw = static_cast<int32_t>((x + dstTo) * g_SkinZoomX) - dx;
    const int32_t dh = static_cast<int32_t>((y + bm->height) * g_SkinZoomY) - dy;
    srcFrom = std::clamp(srcFrom, 0, bm->width);
    srcTo = std::clamp(srcTo, 0, bm->width);
    if (srcTo <= srcFrom || dw <= 0 || dh <= 0) return;
    dc->StretchDIBits(dx, dy, dw, dh, srcFrom, 0, srcTo - srcFrom, bm->height, bm->dib.bits.data(), bm->Info(),
                      pg::DIB_RGB_COLORS, pg::SRCCOPY);
}

void DrawSkinBitmapAt(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y) {
    DrawSkinBitmap(bm, dc, x, y, nullptr, kDrawUnzoomed);
}

// Borrows the global zoom to fit the image to the rectangle's size: an image 100 wide in a
// rectangle 150 wide gives 1.5. Both factors must be restored afterwards, since later drawing
// reads them. Below a factor of 0.1 nothing is drawn.
void StretchSkinBitmap(const SkinBitmap* bm, pg::HDC dc, const pg::RECT* rect) {
    if (!bm || !rect || bm->width <= 0 || bm->height <= 0) return;
    const double sx = g_SkinZoomX, sy = g_SkinZoomY;
    g_SkinZoomX = static_cast<double>(rect->right - rect->left) / bm->width;
    g_SkinZoomY = static_cast<double>(rect->bottom - rect->top) / bm->height;
    DrawSkinBitmap(bm, dc, 0, 0, nullptr, 0);
    g_SkinZoomX = sx, g_SkinZoomY = sy;
}

void TileSkinBitmap(const SkinBitmap* bm, pg::HDC dc, int32_t fromX, int32_t toX, int32_t y, const pg::RECT* source) {
    if (!bm) return;
    pg::RECT src = source && source->right ? *source : pg::RECT{0, 0, bm->width, bm->height};
    const int32_t w = src.right - src.left;
    if (w <= 0) return;
    for (int32_t x = fromX; x < toX; x += w) {
        pg::RECT part = src;
        // The last tile is cut at toX: from 0 to 25 with a width of 10, tiles start at 0, 10 and
        // 20, and the last is 5 wide.
        if (x + w > toX) part.right = part.left + (toX - x);
        DrawSkinBitmapPart(bm, dc, x, y, &part, kDrawUnzoomed);
    }
}

void FillRectColor(pg::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, pg::COLORREF color) {
    if (dc) dc->FillSolidRect(x, y, width, height, color);
}

void Draw3DButtonFrame(pg::HDC dc, const pg::RECT* rect, bool pressed, int32_t faceColor, const char* text) {
    if (!dc || !rect) return;
    pg::RECT r = *rect;
    dc->FillSolidRect(&r, faceColor == -1 ? pg::GetSysColor(pg::COLOR_BTNFACE) : static_cast<pg::COLORREF>(faceColor));
    dc->DrawEdge(&r, pressed ? pg::EDGE_SUNKEN : pg::EDGE_RAISED, pg::BF_RECT);
    if (!text || !*text) return;
    pg::RECT t = *rect;
    // The label moves by one pixel with the pressed state, so the button seems to sink.
    if (pressed) pg::OffsetRect(&t, 1, 1);
    dc->SetBkMode(pg::TRANSPARENT);
    dc->SetTextColor(pg::GetSysColor(pg::COLOR_BTNTEXT));
    dc->DrawText(text, -1, &t, pg::DT_CENTER | pg::DT_VCENTER | pg::DT_SINGLELINE);
}

bool AllocDib24(pg::BITMAPINFOHEADER* header, std::vector<uint8_t>* bits, int32_t width, int32_t height) {
    if (!header || !bits || width <= 0 || height <= 0) return false;
    DibHeaderForRect(nullptr, header);
    header->biWidth = width;
    header->biHeight = height;
    header->biSizeImage = static_cast<uint32_t>(pg::DibStride(width, 24)) * height;
    bits->assign(header->biSizeImage, 0);
    return true;
}

// Without a rectangle it fills only the format fields; AllocDib24 relies on this and sets the
// sizes itself.
void DibHeaderForRect(const pg::RECT* rect, pg::BITMAPINFOHEADER* header) {
    if (!header) return;
    *header = pg::BITMAPINFOHEADER{};
    header->biSize = 40;
    header->biPlanes = 1;
    header->biBitCount = 24;
    header->biCompression = pg::BI_RGB;
    if (rect) {
        header->biWidth = rect->right - rect->left;
        header->biHeight = rect->bottom - rect->top;
        header->biSizeImage = static_cast<uint32_t>(pg::DibStride(header->biWidth, 24)) * header->biHeight;
    }
}

// Scales in 16.16 fixed point, blending linearly between neighbouring columns and rows. Returns
// false, with nothing written, unless both images are 24-bit and the target rectangle lies inside
// the destination. A srcRowBytes of 0 means the row length follows from the source width.
bool StretchDib24(const pg::BITMAPINFOHEADER* sh, const uint8_t* src, const pg::BITMAPINFOHEADER* dh, uint8_t* dst,
                  int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcRowBytes) {
    if (!sh || !dh || !src || !dst || sh->biBitCount != 24 || dh->biBitCount != 24) return false;
    // Heights are turned in 64 bits (INT32_MIN has no positive 32-bit match) and must fit 32.
    const int64_t sh64 = std::abs(static_cast<int64_t>(sh->biHeight)), dh64 = std::abs(static_cast<int64_t>(dh->biHeight));
    if (sh64 > INT32_MAX || dh64 > INT32_MAX) return false;
    const int32_t sw = sh->biWidth, shh = static_cast<int32_t>(sh64);
    const int32_t dw = dh->biWidth, dhh = static_cast<int32_t>(dh64);
    if (sw <= 0 || shh <= 0 || width <= 0 || height <= 0 || x < 0 || y < 0 ||
        static_cast<int64_t>(x) + width > dw || static_cast<int64_t>(y) + height > dhh)
        return false;
    const int32_t sstride = srcRowBytes ? srcRowBytes : pg::DibStride(sw, 24);
    const int32_t dstride = pg::DibStride(dw, 24);
    // The source distance per target pixel, times 65536: 100 columns over 150 give 43690, about
    // 0.667. The shift is done in 64 bits because a width of 32768 or more would overflow a signed
    // 32-bit value.
    const uint32_t stepX = static_cast<uint32_t>((static_cast<int64_t>(sw) << 16) / width);
    const uint32_t stepY = static_cast<uint32_t>((static_cast<int64_t>(shh) << 16) / height);
    // Destination rows counted from the bottom so that the image lands at y.
    auto dstRow = [&](int32_t i) { return dst + static_cast<size_t>(dhh - y - height + i) * dstride + 3 * x; };
    auto srcRow = [&](int32_t r) { return src + static_cast<size_t>(std::min(r, shh - 1)) * sstride; };
    if (stepX == 65536 && stepY == 65536) {
        for (int32_t i = 0; i < height; ++i) std::memcpy(dstRow(i), srcRow(i), static_cast<size_t>(width) * 3);
        return true;
    }
    auto lerp = [](int a, int b, uint32_t f) { return a + (((b - a) * static_cast<int>(f)) >> 16); };
    auto compute = [&](uint8_t* out, int32_t row, uint32_t fy) {
        const uint8_t* r0 = srcRow(row);
        const uint8_t* r1 = srcRow(row + 1);  // the last row repeats
        uint32_t pos = 0;
        for (int32_t j = 0; j < width; ++j, pos += stepX) {
            const int32_t i0 = std::min<int32_t>(static_cast<int32_t>(pos >> 16), sw - 1);
            // The last column serves as its own right neighbour, so no byte past the row's pixels
            // is read.
            const int32_t i1 = std::min(i0 + 1, sw - 1);
            const uint32_t fx = pos & 0xFFFF;
            for (int c = 0; c < 3; ++c) {
                const int top = lerp(r0[3 * i0 + c], r0[3 * i1 + c], fx);
                const int bottom = lerp(r1[3 * i0 + c], r1[3 * i1 + c], fx);
                out[3 * j + c] = static_cast<uint8_t>(lerp(top, bottom, fy));
            }
        }
    };
    uint32_t acc = 0;
    int32_t row = 0;
    int32_t pendingFrom = -1;  // first copied row waiting for the next computed one
    for (int32_t i = 0; i < height; ++i) {
        if (i > 0) acc += stepY;
        // A row is computed only when the position enters a new source row; rows between are
        // copied and later averaged with the next computed one. From 2 to 8 rows the step is
        // 16384: rows 0 and 4 are computed, 1 to 3 become averages of both, and 5 to 7 stay copies
        // of 4. When shrinking, the step is above 65535, so each row is computed.
        if (i == 0 || acc > 65535) {
            if (acc > 65535) {
                row += static_cast<int32_t>(acc >> 16);
                acc &= 0xFFFF;
            }
            compute(dstRow(i), row, acc);
            if (pendingFrom >= 0) {
                const uint8_t* next = dstRow(i);
                for (int32_t k = pendingFrom; k < i; ++k) {
                    uint8_t* p = dstRow(k);
                    for (int32_t b = 0; b < width * 3; ++b) p[b] = static_cast<uint8_t>((p[b] + next[b]) >> 1);
                }
                pendingFrom = -1;
            }
        } else {
            std::memcpy(dstRow(i), dstRow(i - 1), static_cast<size_t>(width) * 3);
            if (pendingFrom < 0) pendingFrom = i;
        }
    }
    return true;
}
