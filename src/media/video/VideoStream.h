// The one interface through which every kind of video file hands out pictures: packed
// 24-bit device-independent bitmaps (40-byte header, bottom-up BGR rows padded to 4
// bytes) for a time in milliseconds, with COM-style result codes. The sources: the
// JPEG video container (.bkv), MPEG, AVI/DV, Windows Media and QuickTime files decoded
// through the codec area, and the whole-file player CDirectVideo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/codec/VideoFrames.h"
#include "platform/gfx/Objects.h"

// Result codes (callers test only for 0).
constexpr int32_t VS_OK = 0;
constexpr int32_t VS_BEYOND_END = 1;  // GetFrame of a graph source: the time lies past the end
constexpr int32_t VS_NOT_OPEN = static_cast<int32_t>(0x80040001u);
constexpr int32_t VS_BAD_UNIT = static_cast<int32_t>(0x80040003u);
constexpr int32_t VS_NULL_POINTER = static_cast<int32_t>(0x80004003u);
constexpr int32_t VS_FAIL = static_cast<int32_t>(0x80004005u);
constexpr int32_t VS_NOT_IMPLEMENTED = static_cast<int32_t>(0x80004001u);
constexpr int32_t VS_NO_PICTURE = 291;  // CDirectVideo: the file has no video picture

// Source kinds of VideoStreamInfo.
constexpr int32_t VK_QUICKTIME = 2, VK_MPEG = 3, VK_AVIDV = 4, VK_ASF = 7, VK_ASF_SOUND = 8, VK_JPEG = 11;

class DirectVideoSound;

// The 16-byte picture format identifier of Open; every caller passes RGB24.
struct VideoFormatId {
    uint32_t data1;
    uint16_t data2, data3;
    uint8_t data4[8];
};
constexpr VideoFormatId kVideoFormatRGB24{0xE436EB7D, 0x524F, 0x11CE, {0x9F, 0x53, 0x00, 0x20, 0xAF, 0x0B, 0xA7, 0x70}};
bool SameFormat(const VideoFormatId* a, const VideoFormatId& b);

// Filled by GetInfo; the caller clears it first (112 bytes).
struct VideoStreamInfo {
    int32_t vsi_Reserved0;
    int32_t vsi_Kind;
    int32_t vsi_Reserved1;
    int32_t vsi_Left, vsi_Top, vsi_Right, vsi_Bottom;
    int32_t vsi_Pad;  // keeps the frame rate on its 8-byte boundary
    double vsi_FrameRate;
    int32_t vsi_Reserved2;
    uint8_t vsi_Rest[112 - 48];
};
static_assert(sizeof(VideoStreamInfo) == 112);

// The progress window of an audio extraction.
class VideoProgress {
public:
    virtual ~VideoProgress() = default;
    virtual void Begin(const std::string& text, int32_t low, int32_t high) = 0;
    virtual void Set(int32_t value) = 0;  // false from Cancelled stops
    virtual bool Cancelled() = 0;
    virtual void End() = 0;
};

// Time units of Start, GetFrame and GetLength: 1 seconds, 2 milliseconds, 3 100 ns.
constexpr int32_t VU_MS = 2;

class VideoStream {
public:
    virtual ~VideoStream() = default;
    virtual int32_t Probe(const char* path) = 0;
    virtual int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t GetInfo(VideoStreamInfo* info) = 0;
    virtual int32_t Start(int32_t unit, int64_t time, int64_t reserved) = 0;
    virtual int32_t Stop() = 0;
    // position: in the wanted ms, out the time (JPEG container: the index) of the picture.
    // *picture stays valid until the next GetFrame, Stop or Close of this stream.
    virtual int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture,
                             int32_t mode) = 0;
    virtual int32_t ExtractAudio(const char* wavePath, int32_t reserved, VideoProgress* progress, int32_t reserved2) = 0;
    // type 1 start, type 2 length.
    virtual int32_t GetLength(int32_t type, int32_t unit, int64_t* value) = 0;
};

// Packed 24-bit picture: header then rows; ((3 x width + 3) / 4) x 4 bytes a row.
int32_t PackedRowBytes(int32_t width);
void MakePackedPicture(std::vector<uint8_t>* block, int32_t width, int32_t height);
inline const plat::gfx::BITMAPINFOHEADER* PackedHeader(const uint8_t* p) {
    return reinterpret_cast<const plat::gfx::BITMAPINFOHEADER*>(p);
}

// ---- The sources decoded through the codec area (graph-style sources) ----

// Shared by the MPEG-1, AVI/DV and ASF sources and the whole-file player.
class CDShowStream : public VideoStream {
public:
    CDShowStream();
    ~CDShowStream() override;
    int32_t Close() override;
    int32_t GetInfo(VideoStreamInfo* info) override;
    int32_t Start(int32_t unit, int64_t time, int64_t reserved) override;
    int32_t Stop() override;
    int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture, int32_t mode) override;
    int32_t GetLength(int32_t type, int32_t unit, int64_t* value) override;
    virtual void Reset();

    bool IsOpen() const { return (state_ & 1u) != 0; }
    bool IsStarted() const { return (state_ & 2u) != 0; }

protected:
    // Opens the decoding of the file at a picture size (0: its own); false on failure.
    bool OpenReader(const char* path, int32_t outWidth = 0, int32_t outHeight = 0);
    int32_t ExtractWithProgress(const char* text, VideoProgress* progress);

    uint32_t state_ = 0;
    int32_t kind_ = 0;
    std::unique_ptr<plat::codec::VideoFrameReader> reader_;
    int64_t length100ns_ = 0;
    double timeScale_ = 1.0;
    int64_t start100ns_ = 0;
    int64_t lastDelivered_ = -1;
    double frameRate_ = 25.0;
    int32_t left_ = 0, top_ = 0, width_ = 320, height_ = 240;
    int64_t lastMode_ = 0;
    std::vector<uint8_t> picture_;
    std::string path_;
};

class CMPEG1Stream : public CDShowStream {
public:
    int32_t Probe(const char* path) override;
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t ExtractAudio(const char* wavePath, int32_t, VideoProgress* progress, int32_t) override;
};

// The MPEG source of DirectX 8 and later: a frame rate in whole pictures per second,
// no started state, a time past the end gives 0 with nothing delivered.
class CMPEGDX8Stream : public CMPEG1Stream {
public:
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t Start(int32_t, int64_t, int64_t) override { return VS_OK; }
    int32_t Stop() override { return VS_OK; }
    int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture, int32_t mode) override;
    int32_t ExtractAudio(const char*, int32_t, VideoProgress*, int32_t) override { return VS_NOT_IMPLEMENTED; }
};

class CAviDVStream : public CDShowStream {
public:
    int32_t Probe(const char* path) override;
    // Low four bits: DV size (1 full, 2 half, 4 quarter, 8 eighth); 0x10: the general
    // decompressor with field separation.
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t Close() override;
    int32_t GetInfo(VideoStreamInfo* info) override;
    int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture, int32_t mode) override;
    int32_t ExtractAudio(const char* wavePath, int32_t, VideoProgress* progress, int32_t) override;

private:
    bool fields_ = false;
    std::vector<uint8_t> separated_;
};

class CASFStream : public CDShowStream {
public:
    int32_t Probe(const char* path) override;
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t ExtractAudio(const char* wavePath, int32_t, VideoProgress* progress, int32_t) override;
};

// Plays a whole file by itself (the picture and its sound); shown inside the video window.
class CDirectVideo : public CDShowStream {
public:
    CDirectVideo();
    ~CDirectVideo() override;
    int32_t Probe(const char* path) override;
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t Close() override;
    int32_t GetInfo(VideoStreamInfo* info) override;
    int32_t ExtractAudio(const char*, int32_t, VideoProgress*, int32_t) override { return VS_OK; }
    int32_t GetLength(int32_t type, int32_t unit, int64_t* value) override;

    int PlayVideo();
    int PauseVideo();
    bool Seek(int64_t ms);
    int64_t GetPosition() const;  // ms, -1 when nothing is open
    // Media time per unit of real time while it runs (1 normal speed; 0 or less keeps 1).
    void SetRate(double rate);
    double Rate() const { return rate_; }
    bool IsRunning() const { return running_; }
    void AttachToWindow(void* window) { owner_ = window; }
    void DetachFromWindow() { owner_ = nullptr; }
    void* Owner() const { return owner_; }
    void SetVolume(int32_t value);
    int32_t Volume() const { return volume_; }  // hundredths of a decibel
    // The file's sound while it runs (null before the first run of a file with sound).
    const DirectVideoSound* Sound() const { return sound_.get(); }
    bool GetPictureAspectRatio(int32_t* x, int32_t* y) const;
    // A DV video's display size (1 full, 2 half, 4 quarter, 8 eighth; any other value
    // full) from DirectX 8 on; the answer is always VS_FAIL.
    int32_t SetDVResolution(int32_t type);
    // Lets go of the decoding of the file (its picture and its sound).
    void RemoveAllFilters();
    // The picture at the current position (packed), null when none.
    const uint8_t* CurrentPicture();
    // The player's clock, replaceable by tests (ms).
    static uint32_t (*clock)();

private:
    void* owner_ = nullptr;
    bool firstRun_ = true, running_ = false;
    int64_t position100ns_ = 0;
    uint32_t runStart_ = 0;
    int64_t runFrom100ns_ = 0;
    int32_t volume_ = 0;
    int32_t aspectX_ = 0, aspectY_ = 0;
    double rate_ = 1.0;
    bool hasSound_ = false;
    std::string soundPath_;
    std::unique_ptr<DirectVideoSound> sound_;
    void StartSound();
};

// ---- QuickTime movies ----

class CQuickTimeMovie : public VideoStream {
public:
    ~CQuickTimeMovie() override;
    int32_t Probe(const char* path) override;
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t Close() override;
    int32_t GetInfo(VideoStreamInfo* info) override;
    int32_t Start(int32_t unit, int64_t time, int64_t reserved) override;
    int32_t Stop() override;
    int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture, int32_t mode) override;
    int32_t ExtractAudio(const char* wavePath, int32_t, VideoProgress* progress, int32_t) override;
    int32_t GetLength(int32_t type, int32_t unit, int64_t* value) override;
    // Pictures per second in whole numbers (0 without a video track).
    int32_t GetMovieFrameRate() const;

private:
    const uint8_t* RenderFrameAt(int64_t ms);
    uint32_t flags_ = 0;  // 1 open, 2 off-screen prepared
    std::unique_ptr<plat::codec::VideoFrameReader> reader_;
    std::string path_;
    std::vector<uint8_t> picture_;
};

// ---- The JPEG video container ----

class CJpegVideoStream : public VideoStream {
public:
    CJpegVideoStream();
    ~CJpegVideoStream() override;
    int32_t Probe(const char* path) override;
    int32_t Open(const char* path, const VideoFormatId* format, uint32_t flags) override;
    int32_t Close() override { return VS_OK; }
    int32_t GetInfo(VideoStreamInfo* info) override;
    int32_t Start(int32_t unit, int64_t time, int64_t reserved) override;
    int32_t Stop() override;
    int32_t GetFrame(int32_t unit, int64_t* position, int64_t* duration, const uint8_t** picture, int32_t mode) override;
    int32_t ExtractAudio(const char*, int32_t, VideoProgress*, int32_t) override { return VS_FAIL; }
    int32_t GetLength(int32_t type, int32_t unit, int64_t* value) override;

    virtual int32_t EnsureOpen();
    virtual int32_t ReadHeader();
    virtual int32_t ReadFrameTable();
    virtual void Release();
    virtual void CloseFile();

    int64_t FrameCount() const;
    double FramesPerSecond() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// ---- Creation and selection ----

VideoStream* CreateJpegVideoStream();
VideoStream* CreateAviDVStream();
VideoStream* CreateASFStream();
VideoStream* CreateQuickTimeMovie();
VideoStream* CreateMPEGVideoStream();  // CMPEGDX8Stream from DirectX 8 on, else CMPEG1Stream
// The DirectX version the video sources stand on (0x800: the DirectX 8 sources).
int32_t GetDirectXVersion();

bool IsDVVideoFile(const char* path);
bool IsMPEGVideoFile(const char* path);
bool IsASFVideoFile(const char* path);
bool IsQuickTimeMovieFile(const char* path);
// Which trials the extension tests let through (for tests): one letter per kind tried.
std::string& VideoTrialLog();

// True when a new CDirectVideo opens the file (never for ".bkv").
bool CanPlayWithDirectShow(const char* path);
