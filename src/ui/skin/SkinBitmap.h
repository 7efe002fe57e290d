// Skin bitmaps: the BMP loader of the skinned windows (file header optional, 40- or
// 12-byte info header, colour table, uncompressed or RLE4/RLE8 rows), the bitmap
// stores that share one record per file among all controls of a window, the
// framework's zoom factors and the drawing of skin images onto a drawing context
// (zoomed, transparent with a key colour, grey), with the 24-bit scaler.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/gfx/DC.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/Objects.h"

namespace pg = plat::gfx;

// One image file of a store, or a cache bitmap.
struct SkinBitmap {
    SkinBitmap* next = nullptr;
    SkinBitmap* prev = nullptr;
    // 0 empty, 1 image, 2 image with key colour, 3 device bitmap (cache), 4 image
    // stretched by the system when zoomed, 10 device bitmap not yet filled, 11 the
    // same with a key colour.
    int32_t kind = 0;
    int32_t key = 0;
    char fileName[260] = {};
    std::vector<pg::RGBQUAD> palette;  // logical palette (the colour table, or the fixed 24-bit one)
    pg::Dib dib;                       // 40-byte header, colour table, uncompressed bottom-up rows
    std::vector<uint8_t> info;         // header and colour table as one block for the DIB transfers
    pg::Bitmap* device = nullptr;      // cache bitmaps (kinds 3, 10, 11)
    int16_t bkMode = pg::TRANSPARENT;
    int32_t width = 0, height = 0;
    pg::COLORREF keyColor = pg::RGB(255, 0, 255);

    bool HasPixels() const { return !dib.bits.empty(); }
    const pg::BITMAPINFO* Info() const { return reinterpret_cast<const pg::BITMAPINFO*>(info.data()); }
};

struct SkinBitmapStore {
    SkinBitmap* head = nullptr;
    SkinBitmap* tail = nullptr;
    int32_t count = 0;
    char path[260] = {};  // folders separated by ';'
};

// The framework-wide zoom factors that drawing multiplies destination coordinates with.
extern double g_SkinZoomX, g_SkinZoomY;

// Where the loader's and the framework's messages go: (text, title). The default
// shows a message box; tests and the headless program put their own in.
using SkinMessageSink = std::function<void(const std::string& text, const std::string& title)>;
void SetSkinMessageSink(SkinMessageSink sink);
void SkinShowMessage(const std::string& text, const std::string& title);

// The bitmaps folder of the framework (local, ending in '/'): the program's, or the
// one a test or tool set (empty: back to the program's).
std::string SkinBitmapsFolder();
void SetSkinBitmapsFolder(const std::string& folder);

// ---- Loading and stores ----
void InitBitmapStore(SkinBitmapStore* store, const char* searchPath);
SkinBitmap* FindOrLoadBitmap(SkinBitmapStore* store, const char* fileName, int32_t key);
SkinBitmap* FindBitmapByKey(SkinBitmapStore* store, int32_t key);
// Loads a file into a record: 1 on success, 0 on failure (the record is left empty
// and the reason is reported with "Can't open bitmapfile ", "... is not a
// Legitimate DIB File!", "CreatePalette() Failed" or "Could not load RLE!").
int LoadSkinBitmapFile(SkinBitmap* bm, const char* path);
// The same from bytes in memory (`path` names them in the messages).
int LoadSkinBitmapMemory(SkinBitmap* bm, const uint8_t* data, size_t size, const char* path);
void SetBitmapTransparency(SkinBitmap* bm, int32_t keyColor);
void ReleaseSkinBitmap(SkinBitmap* bm);
void FreeSkinBitmap(SkinBitmapStore* store, SkinBitmap* bm);
void FreeBitmapStore(SkinBitmapStore* store);
SkinBitmap* NewCacheBitmap(SkinBitmapStore* store, int32_t width, int32_t height, bool filledLater);
// Copies the window area of the rectangle (zoomed) into a cache (made when none; kind 3).
SkinBitmap* CaptureToCache(SkinBitmapStore* store, pg::HDC dc, const pg::RECT* rect, SkinBitmap* cache);
// Draws the rectangle's part of the background and then the overlay into a cache (kind 3).
SkinBitmap* ComposeToCache(SkinBitmapStore* store, const pg::RECT* rect, SkinBitmap* cache, const SkinBitmap* background,
                           const SkinBitmap* overlay);
pg::RECT SkinBitmapRect(const SkinBitmap* bm);
// The shared store (the bitmaps folder; keyed images).
SkinBitmapStore* GetSharedStore();
SkinBitmap* LoadSharedBitmap(const char* fileName, int32_t key);
SkinBitmap* GetSharedBitmap(int32_t key);
bool DrawSharedBitmap(int32_t key, pg::HDC dc, int32_t x, int32_t y, int32_t* width, int32_t* height);

// ---- Drawing ----
constexpr uint32_t kDrawUnzoomed = 0x1, kDrawTransparent = 0x2, kDrawGrey = 0x4;
void DrawSkinBitmap(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, const pg::RECT* source, uint32_t flags);
void DrawSkinBitmapPart(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, const pg::RECT* source,
                        uint32_t flags);
void DrawSkinBitmapColumns(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y, int32_t dstFrom, int32_t dstTo,
                           int32_t srcFrom, int32_t srcTo);
void DrawSkinBitmapAt(const SkinBitmap* bm, pg::HDC dc, int32_t x, int32_t y);
void StretchSkinBitmap(const SkinBitmap* bm, pg::HDC dc, const pg::RECT* rect);
void TileSkinBitmap(const SkinBitmap* bm, pg::HDC dc, int32_t fromX, int32_t toX, int32_t y, const pg::RECT* source);
void FillRectColor(pg::HDC dc, int32_t x, int32_t y, int32_t width, int32_t height, pg::COLORREF color);
// A raised or pressed push-button face in the system colours (face colour -1: the
// system's) with a centred single-line text.
void Draw3DButtonFrame(pg::HDC dc, const pg::RECT* rect, bool pressed, int32_t faceColor, const char* text);
// Scales a 24-bit image (rows padded to 4 bytes, bottom-up) into the rectangle
// (x, y, width, height) of a 24-bit destination image; `srcRowBytes` 0 means the
// source's own padded row length. Returns false when either header is not 24-bit.
bool StretchDib24(const pg::BITMAPINFOHEADER* srcHeader, const uint8_t* srcBits, const pg::BITMAPINFOHEADER* dstHeader,
                  uint8_t* dstBits, int32_t x, int32_t y, int32_t width, int32_t height, int32_t srcRowBytes);
// A 24-bit bottom-up image of the size; false when the size is not positive.
bool AllocDib24(pg::BITMAPINFOHEADER* header, std::vector<uint8_t>* bits, int32_t width, int32_t height);
void DibHeaderForRect(const pg::RECT* rect, pg::BITMAPINFOHEADER* header);
