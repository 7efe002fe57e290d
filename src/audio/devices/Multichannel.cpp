// Multichannel cards as stereo pairs: the scan that lists a pair device for
// every further channel pair of a card, the shared open and close of a card by
// the units of its pairs, the choice of the unit that drives it, and the
// interleaving of the units' buffers into one card buffer (and back on input).
#include <algorithm>
#include <cstring>
#include <vector>

#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "audio/play/Playback.h"
#include "engine/base/AppServices.h"
#include "engine/EngineSettings.h"

namespace pa = plat::audio;

int32_t NoMultiChannelMME = 0;

namespace {

// The argument counts the pairs beyond the card's first, so 1, 2 and 3 mean 4, 6 and 8 channels,
// and the mask has one bit set per channel.
uint32_t CardMask(int32_t pairs) { return pairs == 1 ? 0x33u : pairs == 2 ? 0x3Fu : 0xFFu; }

// Builds an extensible PCM format in which all sample bits are valid; 22 is the size of the fields
// that follow the plain wave format. Six channels of 16 bits at 44100 give a block alignment of 12
// and 529200 bytes per second.
WaveFormat CardFormat(int32_t channels, uint32_t rate, int32_t bits, uint32_t mask) {
    WaveFormat f{};
    f.wFormatTag = pa::WAVE_FORMAT_EXTENSIBLE;
    f.nChannels = static_cast<uint16_t>(channels);
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = static_cast<uint16_t>(bits);
    f.nBlockAlign = static_cast<uint16_t>(bits * channels / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.cbSize = 22;
    f.wValidBitsPerSample = static_cast<uint16_t>(bits);
    f.dwChannelMask = mask;
    f.SubFormat = pa::KSDATAFORMAT_SUBTYPE_PCM;
    return f;
}

// Tries each real device with 8, 6 and then 4 channels and takes the widest format accepted. Pair
// entries are appended after the n real ones, and the links go both ways: a card's adi_Linked is
// its first pair, a pair's adi_Linked is its card. With n = 3 and a six-channel card at 1, entries
// 3 and 4 become its pairs, both linked to 1, while the card links to 3.
template <class Query>
void Scan(DeviceTable* table, int32_t n, Query query, int32_t* pairCount) {
    *pairCount = 0;
    int32_t next = n;
    for (int32_t d = 0; d < n; ++d) {
        AudioDeviceInfo& e = table->dt_Devices[d];
        e.adi_Split = 0;
        e.adi_ExtraPairs = 0;
        e.adi_Linked = 0;
        int32_t p = 0;
        // The sum keeps real and pair entries together within 128 places; a card too wide for the
        // room left is tried again with fewer channels.
        if (query(d, CardFormat(8, 44100, 16, 0xFF)) && *pairCount + n + 3 <= 128) p = 3;
        else if (query(d, CardFormat(6, 44100, 16, 0x3F)) && *pairCount + n + 2 <= 128) p = 2;
        else if (query(d, CardFormat(4, 44100, 16, 0x33)) && *pairCount + n + 1 <= 128) p = 1;
        if (!p) continue;
        e.adi_Split = ADI_MULTICHANNEL;
        e.adi_ExtraPairs = p;
        e.adi_Linked = next;
        for (int32_t k = 0; k < p; ++k) {
            AudioDeviceInfo& pair = table->dt_Devices[next + k];
            pair.adi_Split = ADI_PAIR;
            pair.adi_ExtraPairs = p;
            pair.adi_Linked = d;
        }
        // The count grows only after the entries are filled, so a scan broken off by an exception
        // still reports complete pairs only.
        next += p;
        *pairCount += p;
    }
}

bool ScanWanted() { return !NoMultiChannelMME && (GetEngineSettings().Flags4 & 0x4000u); }

AudioDeviceInfo* OutEntry(int32_t device) {
    return device >= 0 && device < kMaxDevices ? &GetDeviceTable(kWaveOutTable)->dt_Devices[device] : nullptr;
}
AudioDeviceInfo* InEntry(int32_t device) {
    return device >= 0 && device < kMaxDevices ? &GetDeviceTable(kWaveInTable)->dt_Devices[device] : nullptr;
}

// The card of an output unit: its real device and the units of the card and its pairs.
struct OutCard {
    int32_t card = -1;
    AudioOutUnit* real = nullptr;
    AudioOutUnit* pairs[3] = {};
    int32_t pairCount = 0;
};

// Resolves a unit on the card itself or on one of its pairs to the same set. It succeeds only if
// the card and each of its pairs have a unit, so callers use real and the first pairCount pairs
// without null checks. The range test on adi_ExtraPairs keeps the index within pairs[3].
bool FindOutCard(AudioOutUnit* unit, OutCard* c) {
    AudioDeviceInfo* e = OutEntry(unit->pu_DeviceNumber);
    if (!e) return false;
    if (e->adi_Split & ADI_MULTICHANNEL) c->card = unit->pu_DeviceNumber;
    else if (e->adi_Split & ADI_PAIR) c->card = e->adi_Linked;
    else return false;
    AudioDeviceInfo* ce = OutEntry(c->card);
    if (!ce || ce->adi_ExtraPairs < 1 || ce->adi_ExtraPairs > 3) return false;
    c->real = UnitOfOutputDevice(c->card);
    c->pairCount = ce->adi_ExtraPairs;
    for (int32_t k = 0; k < c->pairCount; ++k) {
        c->pairs[k] = UnitOfOutputDevice(ce->adi_Linked + k);
        if (!c->pairs[k]) return false;
    }
    return c->real != nullptr;
}

// Matches only units that hold a device handle, so a unit assigned to the device but not open
// counts as absent.
AudioInUnit* UnitOfInputDevice(int32_t device) {
    AudioInUnit* units = GetAudioInUnits();
    for (int i = 0; i < kMaxUnits; ++i)
        if (units[i].ru_DeviceNumber == device && units[i].ru_DeviceHandle) return &units[i];
    return nullptr;
}

// Copies channel `channel` of `frames` frames into channel `to` of the card buffer.
void CopyChannel(uint8_t* card, int32_t stride, int32_t to, const uint8_t* source, int32_t channels, int32_t channel,
                 int32_t frames, int32_t bytes) {
    // Frame 1, channel 2 of a six-channel card with 2-byte samples lands at byte (1 * 6 + 2) * 2 =
    // 16. A frame count of zero or less copies nothing.
    for (int32_t f = frames - 1; f >= 0; --f)
        std::memcpy(card + (static_cast<size_t>(f) * stride + to) * bytes,
                    source + (static_cast<size_t>(f) * channels + channel) * bytes, static_cast<size_t>(bytes));
}

}  // namespace

void ScanMultiChannelOutDevices() {
    int32_t pairs = 0;
    try {
        if (ScanWanted()) {
            const uint32_t n = pa::WaveOutGetNumDevs();
            if (n <= 127) {
                Scan(GetDeviceTable(kWaveOutTable), static_cast<int32_t>(n),
                     [](int32_t d, const WaveFormat& f) {
                         // The query flag makes the driver only test the format; no device is
                         // opened, hence no handle and no callback.
                         return pa::WaveOutOpen(nullptr, static_cast<uint32_t>(d), &f, nullptr, 0,
                                                pa::WAVE_FORMAT_QUERY) == pa::MMSYSERR_NOERROR;
                     },
                     &pairs);
            }
        }
    } catch (...) {
        WriteCrashLog("InitMultiChannelMME crashed", false);
    }
    // The count is reported even when the scan is off or finds more than 127 devices, and is then
    // 0. The -1 takes the place of the input count, which this scan does not determine.
    SetPairDeviceCounts(pairs, -1);
}

void ScanMultiChannelInDevices() {
    int32_t pairs = 0;
    try {
        if (ScanWanted()) {
            const uint32_t n = pa::WaveInGetNumDevs();
            if (n <= 127) {
                Scan(GetDeviceTable(kWaveInTable), static_cast<int32_t>(n),
                     [](int32_t d, const WaveFormat& f) {
                         return pa::WaveInOpen(nullptr, static_cast<uint32_t>(d), &f, nullptr, 0,
                                               pa::WAVE_FORMAT_QUERY) == pa::MMSYSERR_NOERROR;
                     },
                     &pairs);
            }
        }
    } catch (...) {
        WriteCrashLog("InitMultiChannelMME crashed", false);
    }
    SetPairDeviceCounts(-1, pairs);
}

// The shared part of DLLwaveOutOpen (under the device-layer lock); *handled
// false means the plain open runs.
MMRESULT SharedOutputOpen(AudioOutUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                          uint32_t flags, bool* handled) {
    *handled = false;
    AudioDeviceInfo* e = OutEntry(device);
    if (!e || e->adi_ExtraPairs == 0 || !(e->adi_Split & (ADI_MULTICHANNEL | ADI_PAIR))) return 0;
    const bool query = (flags & pa::WAVE_FORMAT_QUERY) != 0;
    // A real open starts from cleared marks, so a failed attempt leaves neither unit nor entry
    // marked as shared. A query must not disturb a unit that is already open.
    if (!query) {
        unit->pu_Flags &= ~(AOU_SHARED_OPEN | AOU_SHARED_WRITE);
        e->adi_Split &= ~ADI_SHARED;
    }
    int32_t card = device;
    AudioOutUnit* realUnit = nullptr;
    if (e->adi_Split & ADI_PAIR) {
        card = e->adi_Linked;
        if (card < 0 || card >= RealOutputDeviceCount()) return 0;
        realUnit = UnitOfOutputDevice(card);
        // While the card's unit holds a handle, a pair borrows it and no second driver open takes
        // place.
        if (realUnit && realUnit->pu_DeviceHandle) {
            *handled = true;
            if (!query) {
                if (handle) *handle = realUnit->pu_DeviceHandle;
                unit->pu_Flags |= AOU_SHARED_OPEN | AOU_SHARED_WRITE;
                e->adi_Split |= ADI_SHARED;
            }
            return pa::MMSYSERR_NOERROR;
        }
    } else {
        if (unit->pu_DeviceHandle && (unit->pu_Flags & AOU_SHARED_OPEN)) {
            *handled = true;
            if (handle) *handle = unit->pu_DeviceHandle;
            return pa::MMSYSERR_NOERROR;
        }
        // The card's own unit opens all channels only if the project plays to at least one of the
        // card's pairs. Otherwise the call returns unhandled and the card is opened as a plain
        // device.
        bool routed = false;
        if (MultiDeviceMode && unit->pu_Project && unit->pu_Project->pi_Kind == 2) {
            DeviceTable* t = GetDeviceTable(kWaveOutTable);
            for (int32_t k = 0; k < e->adi_ExtraPairs && !routed; ++k)
                for (int p = 0; p < kMaxDevices; ++p)
                    if (t->dt_Order[p] == e->adi_Linked + k && IsOutputUsed(unit->pu_Project, p, 0)) routed = true;
        }
        if (!routed) return 0;
    }
    *handled = true;
    const int32_t pairs = OutEntry(card)->adi_ExtraPairs;
    // Three extra pairs make 2 * 3 + 2 = 8 channels; rate and sample width come from the caller,
    // whose channel count is not used.
    const WaveFormat f = CardFormat(2 * pairs + 2, format->nSamplesPerSec, format->wBitsPerSample, CardMask(pairs));
    RememberOutputBlockAlign(f.nBlockAlign);
    uint32_t h = 0;
    // The opening unit becomes the callback instance for the whole card. Since handled is already
    // true, a driver error goes back to the caller instead of leading to a plain open.
    const MMRESULT r = pa::WaveOutOpen(&h, static_cast<uint32_t>(card), &f, WaveOutProc,
                                       reinterpret_cast<uintptr_t>(unit), flags | pa::CALLBACK_FUNCTION);
    if (r == pa::MMSYSERR_NOERROR && !query) {
        if (handle) *handle = h;
        // Storing the handle in the card's unit is what lets the card's other pairs find and
        // borrow it later.
        if (realUnit) realUnit->pu_DeviceHandle = h;
        unit->pu_Flags |= AOU_SHARED_OPEN | AOU_SHARED_WRITE;
        e->adi_Split |= ADI_SHARED;
    }
    return r;
}

MMRESULT SharedOutputClose(AudioOutUnit* unit, bool* handled) {
    *handled = false;
    AudioDeviceInfo* e = OutEntry(unit->pu_DeviceNumber);
    if (!e || !(e->adi_Split & (ADI_MULTICHANNEL | ADI_PAIR)) || !(unit->pu_Flags & AOU_SHARED_OPEN)) return 0;
    e->adi_Split &= ~ADI_SHARED;
    if (e->adi_Split & ADI_PAIR) {
        *handled = true;
        // A pair that is not the master drops its marks and leaves the device open for the others.
        // The driver close falls to the master, so the master has to be chosen before the pairs
        // are closed.
        if (!(unit->pu_Flags & AOU_SHARED_MASTER)) {
            unit->pu_Flags &= ~(AOU_SHARED_OPEN | AOU_SHARED_WRITE);
            return pa::MMSYSERR_NOERROR;
        }
        AudioOutUnit* realUnit = UnitOfOutputDevice(e->adi_Linked);
        // An opening pair leaves its handle in the card's unit, so that one is preferred; the
        // pair's own serves when the card has no unit or its unit holds none.
        const uint32_t h = realUnit && realUnit->pu_DeviceHandle ? realUnit->pu_DeviceHandle : unit->pu_DeviceHandle;
        OutputClosePending = 1;
        const MMRESULT r = pa::WaveOutClose(h);
        // The card's unit must lose the handle as well, or the next pair to open would borrow one
        // that is already closed.
        if (realUnit) {
            realUnit->pu_DeviceHandle = 0;
            realUnit->pu_Flags &= ~(AOU_SHARED_OPEN | AOU_SHARED_MASTER | AOU_SHARED_WRITE);
        }
        unit->pu_Flags &= ~(AOU_SHARED_OPEN | AOU_SHARED_MASTER | AOU_SHARED_WRITE);
        return r;
    }
    unit->pu_Flags &= ~(AOU_SHARED_OPEN | AOU_SHARED_MASTER | AOU_SHARED_WRITE);
    return 0;  // a real-device unit closes its own handle
}

// Gives an open card one master, the unit whose buffers carry the interleaved data to the driver.
// The card's own unit takes precedence, then the first open pair. Once a master is set, the walk
// jumps past the card's last pair: for a card with pairs 3 and 4 it goes from 3 straight to 5.
void ChooseSharedOutputMasters() {
    const int32_t real = RealOutputDeviceCount(), end = real + PairOutputDeviceCount();
    for (int32_t a = real; a < end && a < kMaxDevices;) {
        AudioDeviceInfo* e = OutEntry(a);
        const int32_t card = e->adi_Linked;
        AudioDeviceInfo* ce = OutEntry(card);
        if (!(e->adi_Split & ADI_PAIR) || !ce) {
            ++a;
            continue;
        }
        const int32_t first = ce->adi_Linked, last = first + ce->adi_ExtraPairs - 1;
        // Old marks on the pairs go first, because the choice may now fall on another unit and
        // InterleaveSharedBuffer takes the first master it finds.
        for (int32_t k = first; k <= last; ++k)
            if (AudioOutUnit* u = UnitOfOutputDevice(k)) u->pu_Flags &= ~AOU_SHARED_MASTER;
        AudioOutUnit* R = UnitOfOutputDevice(card);
        AudioOutUnit* A = UnitOfOutputDevice(a);
        if (R && (R->pu_Flags & AOU_SHARED_OPEN)) {
            R->pu_Flags |= AOU_SHARED_MASTER;
            a = last + 1;
        } else if (A && (A->pu_Flags & AOU_SHARED_OPEN)) {
            // The first open pair is the default, but a sync source on one of the next two pairs
            // takes over, the nearer one first.
            AudioOutUnit* master = A;
            AudioOutUnit* next1 = a + 1 <= last ? UnitOfOutputDevice(a + 1) : nullptr;
            AudioOutUnit* next2 = a + 2 <= last ? UnitOfOutputDevice(a + 2) : nullptr;
            if (ce->adi_ExtraPairs >= 2 && next1 && next1->pu_SyncSource) master = next1;
            else if (ce->adi_ExtraPairs == 3 && next2 && next2->pu_SyncSource) master = next2;
            master->pu_Flags |= AOU_SHARED_MASTER;
            if (R) R->pu_Flags &= ~AOU_SHARED_MASTER;
            a = last + 1;
        } else {
            ++a;
        }
    }
}

// Works like the output choice without the preference for a sync source: the card's unit first,
// then the lowest open pair. The mark matters twice, as DistributeSharedInput delivers nothing for
// a card without a master and SharedInputOpen opens a card's own unit as shared only if it is
// marked.
void ChooseSharedInputMasters() {
    const int32_t real = RealInputDeviceCount(), end = real + PairInputDeviceCount();
    for (int32_t a = real; a < end && a < kMaxDevices;) {
        AudioDeviceInfo* e = InEntry(a);
        const int32_t card = e->adi_Linked;
        AudioDeviceInfo* ce = InEntry(card);
        if (!(e->adi_Split & ADI_PAIR) || !ce) {
            ++a;
            continue;
        }
        const int32_t last = ce->adi_Linked + ce->adi_ExtraPairs - 1;
        for (int32_t k = ce->adi_Linked; k <= last; ++k)
            if (AudioInUnit* u = UnitOfInputDevice(k)) u->ru_Flags &= ~AIU_SHARED_MASTER;
        AudioInUnit* R = UnitOfInputDevice(card);
        AudioInUnit* A = UnitOfInputDevice(a);
        if (R && (R->ru_Flags & AIU_SHARED_OPEN)) {
            R->ru_Flags |= AIU_SHARED_MASTER;
            a = last + 1;
        } else if (A && (A->ru_Flags & AIU_SHARED_OPEN)) {
            A->ru_Flags |= AIU_SHARED_MASTER;
            if (R) R->ru_Flags &= ~AIU_SHARED_MASTER;
            a = last + 1;
        } else {
            ++a;
        }
    }
}

// Merges the buffers at this index of the card's shared units into one card buffer and writes it
// through the master. The card's unit supplies channels 0 and 1, pair k supplies 2k + 2 and 2k +
// 3. The result is 1 on success and also when the card has no master; a bad index, an incomplete
// card, a missing master buffer or a failed write gives 0.
int InterleaveSharedBuffer(AudioOutUnit* unit, int32_t index) {
    if (!unit || index < 0 || index >= kMaxUnitBuffers) return 0;
    OutCard c;
    if (!FindOutCard(unit, &c)) return 0;
    AudioDeviceInfo* ce = OutEntry(c.card);
    AudioOutUnit* master = nullptr;
    if ((ce->adi_Split & ADI_SHARED) && (c.real->pu_Flags & AOU_SHARED_MASTER)) master = c.real;
    for (int32_t k = 0; !master && k < c.pairCount; ++k)
        if ((OutEntry(ce->adi_Linked + k)->adi_Split & ADI_SHARED) && (c.pairs[k]->pu_Flags & AOU_SHARED_MASTER))
            master = c.pairs[k];
    if (!master) return 1;
    // The master's sample width is applied to all units of the card, so they must share one width.
    const int32_t bytes = std::max(1, master->pu_BytesPerSample);
    const int32_t frames = master->pu_BufferBytes / bytes / std::max(1, master->pu_Channels);
    const int32_t stride = 2 * c.pairCount + 2;
    static thread_local std::vector<uint8_t> card;
    // Starting from zero leaves channels at zero where a unit is not shared, has no data or runs
    // short. The vector is kept per thread, so its storage is reused between calls.
    card.assign(static_cast<size_t>(frames) * stride * bytes, 0);
    auto place = [&](AudioOutUnit* u, AudioDeviceInfo* entry, int32_t firstChannel) {
        if (!(entry->adi_Split & ADI_SHARED) || !u->pu_Data[index]) return;
        const int32_t ch = std::max(1, u->pu_Channels);
        const int32_t n = std::min(frames, u->pu_BufferBytes / bytes / ch);
        CopyChannel(card.data(), stride, firstChannel, u->pu_Data[index], ch, 0, n, bytes);
        // A mono unit is copied to both channels of its pair.
        CopyChannel(card.data(), stride, firstChannel + 1, u->pu_Data[index], ch, ch == 2 ? 1 : 0, n, bytes);
    };
    place(c.real, ce, 0);
    for (int32_t k = 0; k < c.pairCount; ++k) place(c.pairs[k], OutEntry(ce->adi_Linked + k), 2 * k + 2);
    WaveHeader* h = master->pu_Headers[index];
    if (!h || !master->pu_Data[index]) return 0;
    // The merge needs its own buffer because the master's data is one of the sources. Afterwards
    // pu_Data holds card frames and must be rendered again before the next merge. It also needs
    // room for them: 1024 stereo frames of 2-byte samples take 4096 bytes, but 16384 on an
    // eight-channel card.
    std::memcpy(master->pu_Data[index], card.data(), card.size());
    h->lpData = reinterpret_cast<char*>(master->pu_Data[index]);
    h->dwBufferLength = static_cast<uint32_t>(card.size());
    if (DLLwaveOutWrite(master, master->pu_Instances[index], h) != pa::MMSYSERR_NOERROR) return 0;
    ++master->pu_WrittenShared;
    return 1;
}

// Refills one buffer of a card: the header is turned into its index in the master's list, each
// open shared unit sends its own buffer at that index, and the results are merged. Buffers
// therefore have to correspond by index across the units. A header not in the list gives 0.
int RenderSharedOutputBuffer(AudioOutUnit* master, WaveHeader* header, int flag) {
    if (!master || !(master->pu_Flags & AOU_SHARED_MEMBER)) return 0;
    int32_t index = -1;
    for (int32_t i = 0; i < master->pu_BufferCount && i < kMaxUnitBuffers; ++i)
        if (master->pu_Headers[i] == header) index = i;
    if (index < 0) return 0;
    OutCard c;
    if (!FindOutCard(master, &c)) return 0;
    AudioDeviceInfo* ce = OutEntry(c.card);
    int ok = 1;
    if ((ce->adi_Split & ADI_SHARED) && (c.real->pu_Flags & AOU_SHARED_OPEN) && c.real->pu_Headers[index])
        ok &= SendOneBuffer(c.real->pu_Headers[index], flag) ? 1 : 0;
    for (int32_t k = 0; k < c.pairCount; ++k) {
        AudioOutUnit* u = c.pairs[k];
        if ((OutEntry(ce->adi_Linked + k)->adi_Split & ADI_SHARED) && (u->pu_Flags & AOU_SHARED_OPEN) &&
            u->pu_Headers[index])
            ok &= SendOneBuffer(u->pu_Headers[index], flag) ? 1 : 0;
    }
    // Runs last because it reads what the units have just rendered, and runs even if one of them
    // failed; that failure still shows in the result.
    ok &= InterleaveSharedBuffer(master, index);
    return ok;
}

// Merges and writes the buffers of each master without rendering them, so the units must have
// filled theirs beforehand. One failure makes the result 0 but does not stop the rest.
int WriteAllSharedBuffers() {
    int ok = 1;
    AudioOutUnit* units = GetAudioOutUnits();
    for (int i = 0; i < kMaxUnits; ++i) {
        if (!(units[i].pu_Flags & AOU_SHARED_MASTER)) continue;
        for (int32_t b = 0; b < units[i].pu_BufferCount; ++b) ok &= InterleaveSharedBuffer(&units[i], b);
    }
    return ok;
}

// ---------------------------------------------------------------------------
// Input

MMRESULT SharedInputOpen(AudioInUnit* unit, uint32_t* handle, int32_t device, const WaveFormat* format,
                         uint32_t flags, bool* handled) {
    *handled = false;
    AudioDeviceInfo* e = InEntry(device);
    if (!e || e->adi_ExtraPairs == 0 || !(e->adi_Split & (ADI_MULTICHANNEL | ADI_PAIR))) return 0;
    const bool query = (flags & pa::WAVE_FORMAT_QUERY) != 0;
    if (!query) {
        unit->ru_Flags &= ~(AIU_SHARED_OPEN | AIU_SHARED_WRITE);
        e->adi_Split &= ~ADI_SHARED;
    }
    int32_t card = device;
    AudioInUnit* realUnit = nullptr;
    if (e->adi_Split & ADI_PAIR) {
        card = e->adi_Linked;
        if (card < 0 || card >= RealInputDeviceCount()) return 0;
        realUnit = UnitOfInputDevice(card);
        // A pair unit already opened on the card lends its handle as well.
        AudioInUnit* opener = realUnit;
        AudioDeviceInfo* ce = InEntry(card);
        // Without an open unit on the card itself, the pairs are searched for one that has it
        // open. The unit itself is left out, since a query does not clear its marks and it could
        // otherwise find itself.
        for (int32_t k = 0; !opener && k < ce->adi_ExtraPairs; ++k) {
            AudioInUnit* u = UnitOfInputDevice(ce->adi_Linked + k);
            if (u && u != unit && (u->ru_Flags & AIU_SHARED_OPEN)) opener = u;
        }
        if (opener && opener->ru_DeviceHandle) {
            *handled = true;
            if (!query) {
                if (handle) *handle = opener->ru_DeviceHandle;
                unit->ru_Flags |= AIU_SHARED_OPEN | AIU_SHARED_WRITE;
                e->adi_Split |= ADI_SHARED;
            }
            return pa::MMSYSERR_NOERROR;
        }
    } else {
        if (unit->ru_DeviceHandle && (unit->ru_Flags & AIU_SHARED_OPEN)) {
            *handled = true;
            if (handle) *handle = unit->ru_DeviceHandle;
            return pa::MMSYSERR_NOERROR;
        }
        // A card's own unit not marked as master is left to the plain open.
        if (!(unit->ru_Flags & AIU_SHARED_MASTER)) return 0;
    }
    *handled = true;
    const int32_t pairs = InEntry(card)->adi_ExtraPairs;
    const WaveFormat f = CardFormat(2 * pairs + 2, format->nSamplesPerSec, format->wBitsPerSample, CardMask(pairs));
    uint32_t h = 0;
    const MMRESULT r = pa::WaveInOpen(&h, static_cast<uint32_t>(card), &f, WaveInProc,
                                      reinterpret_cast<uintptr_t>(unit), flags | pa::CALLBACK_FUNCTION);
    if (r == pa::MMSYSERR_NOERROR && !query) {
        if (handle) *handle = h;
        if (realUnit) realUnit->ru_DeviceHandle = h;
        unit->ru_Flags |= AIU_SHARED_OPEN | AIU_SHARED_WRITE;
        e->adi_Split |= ADI_SHARED;
        // Only the unit that really opens the card starts the thread and queues device buffers;
        // borrowing units returned earlier. The buffers are queued with the card's format, not the
        // caller's, because the driver delivers frames of all channels.
        StartWaveInThread();
        QueueWaveInDeviceBuffers(unit, h, &f);
    }
    return r;
}

// Splits one recorded card buffer into the record fill buffers of the card's shared units. The
// unit passed in may be on the card or on any of its pairs; it supplies the sample width used for
// all of them.
void DistributeSharedInput(AudioInUnit* unit, WaveHeader* buffer) {
    if (!unit || !buffer) return;
    AudioDeviceInfo* e = InEntry(unit->ru_DeviceNumber);
    if (!e) return;
    int32_t card;
    if (e->adi_Split & ADI_MULTICHANNEL) card = unit->ru_DeviceNumber;
    else if (e->adi_Split & ADI_PAIR) card = e->adi_Linked;
    else return;
    AudioDeviceInfo* ce = InEntry(card);
    if (!ce || ce->adi_ExtraPairs < 1 || ce->adi_ExtraPairs > 3) return;
    const int32_t p = ce->adi_ExtraPairs;
    // Place 0 is the card's own unit and place k + 1 is pair k, so a place times two is its first
    // channel in the card frame.
    AudioInUnit* units[4] = {UnitOfInputDevice(card), nullptr, nullptr, nullptr};
    bool haveMaster = units[0] && (units[0]->ru_Flags & AIU_SHARED_MASTER);
    for (int32_t k = 0; k < p; ++k) {
        units[k + 1] = UnitOfInputDevice(ce->adi_Linked + k);
        if (units[k + 1] && (units[k + 1]->ru_Flags & AIU_SHARED_MASTER)) haveMaster = true;
    }
    if (!haveMaster) return;
    const int32_t bytes = std::max(1, unit->ru_BytesPerSample);
    const int32_t stride = 2 * p + 2;
    // With three extra pairs and 2-byte samples a frame is 16 bytes, so 16384 recorded bytes hold
    // 1024 frames; an incomplete frame at the end is dropped.
    const int32_t deviceFrames = static_cast<int32_t>(buffer->dwBytesRecorded) / (bytes * stride);
    const auto* src = reinterpret_cast<const uint8_t*>(buffer->lpData);
    for (int32_t k = 0; k <= p; ++k) {
        AudioInUnit* u = units[k];
        AudioDeviceInfo* entry = k == 0 ? ce : InEntry(ce->adi_Linked + k - 1);
        if (!u || !(entry->adi_Split & ADI_SHARED)) continue;
        const int32_t first = 2 * k, ch = std::max(1, u->ru_Channels);
        int32_t done = 0;
        // A fill buffer may have less room than the device buffer has frames, so the copy goes on
        // in pieces. If no fill buffer is to be had, the rest is lost for this unit only and the
        // next one still gets its data.
        while (done < deviceFrames) {
            int32_t free = 0;
            uint8_t* fill = IO_GetRecordFillBuffer(u, &free);
            if (!fill) break;
            const int32_t n = std::min(deviceFrames - done, free / (bytes * ch));
            if (n <= 0) break;
            // A mono unit receives just the left channel of its pair. At frame 100 of an
            // eight-channel card, the right channel of the first pair is sample 100 * 8 + 2 + 1 =
            // 803, which is byte 1606 with 2-byte samples.
            for (int32_t f = 0; f < n; ++f)
                for (int32_t c = 0; c < std::min(ch, 2); ++c)
                    std::memcpy(fill + (static_cast<size_t>(f) * ch + c) * bytes,
                                src + ((static_cast<size_t>(done) + f) * stride + first + c) * bytes,
                                static_cast<size_t>(bytes));
            // Metering comes before the return, while the piece just filled still belongs to this
            // loop.
            if (GetDeviceLayerHooks().meterRecordBuffer) GetDeviceLayerHooks().meterRecordBuffer(u, fill, n * bytes * ch);
            IO_ReturnRecordFillBuffer(u, fill, n * bytes * ch);
            done += n;
        }
    }
}
