// An audio CD in a drive, read through libcdio: its tracks (start, length, flags,
// CD-TEXT), ISRCs, catalog number and 2352-byte audio sectors. A CUE sheet with its
// BIN opens as a disc, so an image written by the image recorder reads back as one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace plat::cdio {

struct DiscTrack {
    int number = 0;
    int32_t start = 0;   // sectors from the start of the programme (LSN)
    int32_t length = 0;  // sectors
    bool preEmphasis = false, data = false, copyProtected = false;
    std::string title, performer;
};

class AudioDisc {
public:
    AudioDisc();
    ~AudioDisc();
    AudioDisc(const AudioDisc&) = delete;
    AudioDisc& operator=(const AudioDisc&) = delete;

    // Opens a drive (a device path) or an image (a .cue file); false with the reason.
    bool Open(const std::string& source);
    void Close();
    bool IsOpen() const;
    const std::string& Source() const { return source_; }
    const std::string& Error() const { return error_; }

    const std::vector<DiscTrack>& Tracks() const { return tracks_; }
    // Reads `count` sectors from `lsn` into buffer (count x 2352 bytes).
    bool ReadAudio(int32_t lsn, uint32_t count, uint8_t* buffer);
    std::string Isrc(int track);       // empty when the disc has none
    std::string Catalog();             // the media catalog number, empty when none
    std::string DiscTitle() const { return discTitle_; }
    std::string DiscPerformer() const { return discPerformer_; }
    std::string DiscGenre() const { return discGenre_; }
    std::string Vendor() const { return vendor_; }
    std::string Model() const { return model_; }
    // Opens the drive's tray. An image stands for a drive whose tray this object then
    // keeps open: Open finds no disc in it until CloseTray.
    bool Eject();
    // Closes the tray of a drive (a device path or an image).
    bool CloseTray(const std::string& source);
    // The speeds the drive reports in its capabilities page, in bytes per second,
    // fastest first; none for an image or a drive that does not answer.
    std::vector<uint32_t> Speeds();
    // Sets the drive's reading speed (bytes per second; 176000 are one speed unit).
    bool SetSpeed(uint32_t bytesPerSecond);

private:
    void* cdio_ = nullptr;
    std::string imageTrayOpen_;  // the image whose stand-in tray is open
    std::string source_, error_, discTitle_, discPerformer_, discGenre_, vendor_, model_;
    std::vector<DiscTrack> tracks_;
};

// The speeds of an MMC capabilities page (mode page 0x2A, from its page code byte):
// the largest and the current reading speed and the writing speeds of its
// descriptors, each once, fastest first, in bytes per second (the page gives kB/s).
std::vector<uint32_t> CapabilityPageSpeeds(const uint8_t* page, size_t size);

// The drives of the machine (device paths); QOR_CDDRIVE, when set, names the only one
// (a device or a .cue file).
std::vector<std::string> CdDriveSources();
// Whether libcdio can be had.
bool CdReadingAvailable();

}  // namespace plat::cdio
