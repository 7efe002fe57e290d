// Drum maps of a project: the 128 entries that name, place, re-route and scale the
// notes of a drum track, the project's list of maps with its id counter, the built-in
// "GM" map (id 1), rendering a map into a track's MIDI data, and the stored records of
// a project file's LIST "mdrl".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Records.h"
#include "midi/editor/QuantizeGrid.h"
#include "storage/project/LoadSave.h"
#include "storage/project/ProjectFile.h"

struct DrumMap;

struct DrumMapEntry {
    uint8_t pitch = 0;
    DrumMap* owner = nullptr;
    std::string name;
    uint8_t outputPitch = 0;
    int8_t outputChannel = -1;  // -1 the event's own channel
    float velocityFactor = 1.0f;
    uint8_t group = 255;        // 255 none
    int32_t colour = 0;         // 0..9
    QuantizeSettings quantize{};
    uint8_t usesGlobal = 1;
    uint32_t flags = 0;         // bit 0 muted, bit 1 soloed

    void Set(const std::string& name, uint8_t pitch, uint8_t outputPitch, int8_t outputChannel, float velocityFactor,
             uint8_t group);
    void CopyFrom(const DrumMapEntry& other);
};

constexpr uint32_t kDrumMapChanged = 0x1;
constexpr uint32_t kDrumMapEditCopy = 0x2;
constexpr uint32_t kDrumMapShared = 0x4;  // edited through a private copy

struct DrumMap {
    char name[64];
    int32_t id;
    uint32_t flags;
    DrumMapEntry* entries[128];
    uint8_t rowOrder[128];  // display row of each slot (0 bottom)
    uint8_t anySolo;
    uint32_t originId;
};

// The project's maps in list order and the id last handed out.
std::vector<DrumMap*>& DrumMapsOf(ProjektInfo* project);
int32_t DrumMapIdCounter(ProjektInfo* project);
void SetDrumMapIdCounter(ProjektInfo* project, int32_t value);
// Unlinks and destroys every map of the project (project deletion).
void FreeProjectDrumMaps(ProjektInfo* project);

DrumMap* CreateDrumMap(ProjektInfo* project);
DrumMap* FindDrumMap(ProjektInfo* project, int32_t id);
void DestroyDrumMap(DrumMap* map);
// Unlinks a map from its project's list and destroys it.
void RemoveDrumMap(ProjektInfo* project, DrumMap* map);
void CopyDrumMap(DrumMap* target, const DrumMap* source);
void MarkDrumMapCopy(DrumMap* map);
void SwapDrumMapRows(DrumMap* map, int32_t rowA, int32_t rowB);
void UpdateDrumMapSolo(DrumMap* map);
void FillGmDrumMap(DrumMap* map);
// The default map's name of slot i ("" for slots without one).
const char* GmDrumName(int32_t slot);
// The slot shown in display row r (127 down to 1; 0 when none).
int32_t DrumMapSlotOfRow(const DrumMap* map, int32_t row);

// Writes the track's map into the note events of the track's MIDI objects.
void RenderDrumMap(ProjektInfo* project, SampleInfo* track);

// What one note event becomes under a map: false when the map drops it (muted, or
// another entry soloed). status/key/velocity are changed in place.
bool MapDrumNote(const DrumMap* map, uint8_t* status, uint8_t* key, uint8_t* velocity);

// The track's map id (0 none, 1 the default map).
int32_t TrackDrumMapId(const SampleInfo* track);
void SetTrackDrumMapId(SampleInfo* track, int32_t id);

// Stored records ("mdrm" 204 bytes, "mdri" 224 bytes).
constexpr size_t kStoredDrumMapBytes = 204;
constexpr size_t kStoredDrumEntryBytes = 224;
void EncodeStoredDrumMap(const DrumMap* map, uint8_t* out);
void EncodeStoredDrumEntry(const DrumMapEntry* entry, uint8_t* out);
// `size` bytes of the record are present; fields beyond them keep their values.
// False when the record was short or a name was not terminated (the name is cut).
bool ApplyStoredDrumMap(DrumMap* map, const uint8_t* record, size_t size);
bool ApplyStoredDrumEntry(DrumMapEntry* entry, const uint8_t* record, size_t size);

// LIST "mdrl" of a project file.
// 1 read (maps made, id counter set; damaged parts defaulted and reported), 0 the file
// could not be read.
int ReadDrumMapList(ProjectLoad* load, ProjektInfo* project, const RiffChunk& list);
int WriteDrumMapList(ProjectWriter* writer, ProjektInfo* project);
// Reads "mdrl" from bytes of a whole list payload (after the list type): the reader's
// core, also used by the fuzz target. `problems` counts what was defaulted or cut.
int ReadDrumMapListBytes(ProjektInfo* project, const uint8_t* data, size_t size, int32_t* problems);
