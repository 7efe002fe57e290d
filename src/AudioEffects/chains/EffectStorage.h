// Effect storage in project, track and mixer files: an array of effect slots as
// one LIST 'AUFX' holding a chain of the slots (LIST 'AFXE' per effect with its
// 'FXHD' header and LIST 'AFXD' of parameters 'AFXP', data buffers LIST 'FXUL'
// and, for chains, the children), and the older 'FXHD' + 'FXST' snapshot form.
//
// The functions read and write at the current position of an open RIFF file:
//   saving:  with the file positioned where the list belongs (inside the parent
//            chunk being written), SaveEffectList creates LIST 'AUFX' there and
//            ascends out of it again;
//   loading: the caller descends into LIST 'AUFX' (MmioDescend with
//            MMIO_FINDLIST or by walking its parent's sub-chunks) and passes that
//            chunk; LoadEffectList reads its sub-chunks and leaves the position
//            inside it; the caller then ascends out of the LIST 'AUFX' chunk.
#pragma once

#include <cstdint>

#include "platform/os/files/Mmio.h"

class CAudioEffect;

// Chunk ids.
constexpr uint32_t kFourccAUFX = plat::os::MakeFourCC('A', 'U', 'F', 'X');
constexpr uint32_t kFourccAFXE = plat::os::MakeFourCC('A', 'F', 'X', 'E');
constexpr uint32_t kFourccAFXD = plat::os::MakeFourCC('A', 'F', 'X', 'D');
constexpr uint32_t kFourccFXHD = plat::os::MakeFourCC('F', 'X', 'H', 'D');
constexpr uint32_t kFourccAFXP = plat::os::MakeFourCC('A', 'F', 'X', 'P');
constexpr uint32_t kFourccFXUL = plat::os::MakeFourCC('F', 'X', 'U', 'L');
constexpr uint32_t kFourccFXUH = plat::os::MakeFourCC('F', 'X', 'U', 'H');
constexpr uint32_t kFourccFXUD = plat::os::MakeFourCC('F', 'X', 'U', 'D');
constexpr uint32_t kFourccFXST = plat::os::MakeFourCC('F', 'X', 'S', 'T');

// The version word written into every 'FXHD'.
constexpr uint32_t kEffectFileVersion = 0x0B180000;
// Versions of the old top-level 'FXHD' that precedes an 'FXST' snapshot.
constexpr uint32_t kEffectOldVersion1 = 0x01091000, kEffectOldVersion3 = 0x03191000;
// Files older than this keep the capability flags an effect is created with.
constexpr uint32_t kEffectCapsVersion = 0x07160501;
// 'FXHD' effect id bit of a stored channel grouper.
constexpr uint32_t kStoredGrouperBit = 0x10000000;

constexpr int32_t kFxhdBytes = 24, kAfxpBytes = 44, kFxuhBytes = 12;

// Writes the slots as LIST 'AUFX' (empty slots as the null effect so that slot
// positions survive). Nothing is written for slots that are all empty (true).
bool SaveEffectList(plat::os::MmioFile* h, CAudioEffect** slots, int32_t count);
// Reads LIST 'AUFX' (`parent`) into the slots: every slot is released and
// cleared first, then filled from the stored chain's children in order, each
// with one reference. False on a malformed or truncated list (the slots then
// stay empty).
bool LoadEffectList(plat::os::MmioFile* h, plat::os::MmChunk* parent, CAudioEffect** slots, int32_t count);
// Reads one LIST 'AFXE'; with a compound owner its existing child of the stored
// id is filled in place. The effect (one reference for the caller; for a compound
// owner its child, no reference added) or null.
CAudioEffect* LoadEffect(plat::os::MmioFile* h, plat::os::MmChunk* list, CAudioEffect* owner);
// Applies the stored capability flags of an 'FXHD' (files from version
// 0x07160501 on); false for stored flags 0.
bool RestoreCapabilityFlags(CAudioEffect* effect, const uint32_t* header);
