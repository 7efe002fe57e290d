// The monitoring matrix: built into a shadow copy and swapped in under the
// device-layer lock, so the switch never reads a half-filled matrix.
#include "audio/devices/AsioMonitor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "audio/devices/AsioDriver.h"
#include "audio/devices/IO_Interface.h"
#include "audio/devices/OutputDevices.h"
#include "engine/EngineSettings.h"
#include "engine/Lists.h"
#include "engine/Records.h"
#include "engine/memory/Memory.h"

namespace pa = plat::audio;

namespace {

// Computes how loudly inputs, track channels and instrument outputs are heard in the output
// channels and hands the gain table to the audio thread. AsioBuildMonitorMatrix withdraws the live
// table, resizes the buffers if needed and refills it; AsioUpdateMonitorMatrix fills the shadow
// while the old table stays in use. Both go through FillMonitorMatrix, which walks the tracks once
// in list order. The shared MatrixState is published under the device-layer lock, but shadow and
// scratch are written without it, so two fills must not overlap.
constexpr int kMatrixMemory = 13;

struct MatrixState {
    bool active = false;
    float* live = nullptr;
    float* shadow = nullptr;
    // Gains last sent to the driver; a new buffer starts at -1, so a first gain of 0 still counts
    // as a change.
    float* lastSent = nullptr;
    int32_t allocated = 0;  // floats of each of the three
    int32_t liveSize = 0;   // 0 while missing or being rebuilt
    int32_t columns = 0;
    std::vector<float> scratch;
};

MatrixState& M() {
    static MatrixState s;
    return s;
}

// Callers hold the device-layer lock and have already set liveSize to 0, which is not done here.
void FreeAll() {
    MatrixState& s = M();
    const int64_t bytes = static_cast<int64_t>(s.allocated) * static_cast<int64_t>(sizeof(float));
    if (s.live) MyGlobalFree(s.live, bytes, kMatrixMemory);
    if (s.shadow) MyGlobalFree(s.shadow, bytes, kMatrixMemory);
    if (s.lastSent) MyGlobalFree(s.lastSent, bytes, kMatrixMemory);
    s.live = s.shadow = s.lastSent = nullptr;
    s.allocated = 0;
}

int32_t TrackCount(ProjektInfo* pi) {
    int32_t n = 0;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) ++n;
    return n;
}

// Linear map of the 16-bit range: -32768 gives 0 and 32767 gives exactly 1.
float GainOf(int32_t v) { return static_cast<float>((v + 32768) / 65535.0); }

// The four gains of an input channel mode: left from the first channel, left from
// the second, right from the first, right from the second.
void ModeGains(int32_t mode, float g[4]) {
    // Half gains keep the mono sum of two full-scale channels at 1.
    if (mode == 8) {
        g[0] = g[1] = g[2] = g[3] = 0.5f;
        return;
    }
    g[0] = mode == 2 ? 0.0f : 1.0f;
    g[1] = mode == 2 ? 1.0f : 0.0f;
    g[2] = mode == 1 ? 1.0f : 0.0f;
    g[3] = mode == 1 ? 0.0f : 1.0f;
}

// The effective monitor flag of a build (first switch and, for 1, the second).
bool BuildGuards(ProjektInfo* pi) {
    AsioHooks& h = GetAsioHooks();
    if (!M().active || !pi || !GetAsioDriverState().ads_Open) return false;
    if (h.mixerProject && h.mixerProject() != pi) return false;
    return true;
}

void SendDriverMonitors(const float* matrix, int32_t inputs, int32_t outputs, int32_t columns) {
    MatrixState& s = M();
    if (!s.lastSent) return;
    int32_t inSel[4], outSel[4];
    const int32_t nIn = AsioInputSelection(inSel), nOut = AsioOutputSelection(outSel);
    for (int32_t j = 0; j < inputs; ++j) {
        // With an odd output count the last column has no right partner: three outputs give e = 1
        // with column 2 alone.
        for (int32_t e = 0; 2 * e < outputs; ++e) {
            const int32_t c = 2 * e;
            const bool single = c + 1 >= outputs;
            const float gL = matrix[j * columns + c];
            const float gR = single ? 0.0f : matrix[j * columns + c + 1];
            float* sentL = &s.lastSent[j * columns + c];
            float* sentR = single ? nullptr : &s.lastSent[j * columns + c + 1];
            const bool changed = std::fabs(gL - *sentL) > 2e-9f || (sentR && std::fabs(gR - *sentR) > 2e-9f);
            if (!changed) continue;
            pa::LlInputMonitor im{};
            // Rows count created inputs, the driver its own channels: with inSel[1] = 4, row 3
            // becomes channel 2 * 4 + 1 = 9.
            im.input = 2 * (j / 2 < nIn ? inSel[j / 2] : 0) + (j % 2);
            im.output = 2 * (e < nOut ? outSel[e] : 0);
            const double sum = single ? gL : static_cast<double>(gL) + gR;
            // Gains of 1 and 1 give 2 * 2^29 = 1073741824. A sum of 4 would reach 2^31, one too
            // many for int32_t, hence the cap before the cast.
            const double scaled = sum * 536870912.0;
            im.gain = static_cast<int32_t>(std::min(scaled, 2147483647.0));
            im.state = im.gain > 0 ? 1 : 0;
            // Pan carries the right share of the sum: gains 1 and 1 give 1073741823, the middle.
            // Near a sum of 0 the division is avoided and the side follows the input's parity.
            if (!single && scaled > 1.0)
                im.pan = static_cast<int32_t>(gR / sum * 2147483647.0);
            else
                im.pan = (j % 2) ? 0x7FFFFFFF : 0;
            pa::LlFuture(pa::kLlSetInputMonitor, &im);
            *sentL = gL;
            if (sentR) *sentR = gR;
        }
    }
}

}  // namespace

void SetAsioMonitorMatrixActive(bool on) { M().active = on; }
bool IsAsioMonitorMatrixActive() { return M().active; }

// The pointer holds only while the caller keeps the lock, since an update can swap the buffers and
// a rebuild can free them.
const float* AsioMonitorMatrix(int32_t* sizeFloats, int32_t* columns) {
    MatrixState& s = M();
    if (sizeFloats) *sizeFloats = s.live ? s.liveSize : 0;
    if (columns) *columns = s.columns;
    return s.liveSize > 0 ? s.live : nullptr;
}

void FreeAsioMonitorMatrix() {
    plat::os::CsLock lk(DeviceLayerLock());
    M().liveSize = 0;
    FreeAll();
}

// Expects a zeroed matrix, because gains are added up in it. Each track gets a left and a right
// work row with the gain of every source at that point of the mixer; sends and buses pass these
// rows on to later tracks, and an output pair takes them into the matrix.
void FillMonitorMatrix(ProjektInfo* pi, float* matrix, int32_t nI, int32_t monitorFlag) {
    if (!pi || !matrix) return;
    AsioHooks& h = GetAsioHooks();
    const AsioDriverState& d = GetAsioDriverState();
    const uint32_t flags4 = GetEngineSettings().Flags4;
    const bool trackMode = (flags4 & kFlags4TrackMonitoring) != 0;
    // This gates just the tracks with bit 0x100; those that play an instrument or carry 0x800 need
    // monitorFlag alone.
    const bool monitor = monitorFlag && (!h.inputMonitoringNow || h.inputMonitoringNow());
    const int32_t inputs = d.ads_InputBuffers, outputs = d.ads_OutputBuffers;
    const int32_t tracks = TrackCount(pi);
    // 4 inputs, 3 tracks and 2 instrument outputs make 4 + 6 + 2 = 12 rows; with 2 outputs there
    // are 4 columns, 48 floats. The builders and the switch repeat this sum, so they must change
    // together.
    const int32_t rows = inputs + 2 * tracks + nI;
    const int32_t columns = outputs + nI;
    // Element 0 of a work row flags that the track carries signal; source k has its gain at 1 + k.
    const int32_t rowLen = rows + 1;
    std::vector<float>& sc = M().scratch;
    sc.assign(static_cast<size_t>(2 * tracks) * static_cast<size_t>(rowLen), 0.0f);
    std::vector<SampleInfo*> list;
    for (SampleInfo* t = HeadOf<SampleInfo>(&pi->pi_TrackList); t; t = NextOf(t)) list.push_back(t);
    std::vector<char> busMark(static_cast<size_t>(tracks), 0);
    auto row = [&](int32_t t, int32_t side) { return &sc[(static_cast<size_t>(2 * t + side)) * rowLen]; };
    auto scaleRow = [&](float* r, float g) {
        for (int32_t k = 1; k < rowLen; ++k) r[k] *= g;
    };
    // One pass is enough because sends and buses search from t + 1 on, so a bus is reached after
    // the tracks that feed it.
    for (int32_t t = 0; t < tracks; ++t) {
        SampleInfo* tr = list[static_cast<size_t>(t)];
        float* L = row(t, 0);
        float* R = row(t, 1);
        const bool plays = h.midiTrackPlaysInstrument && h.midiTrackPlaysInstrument(tr);
        const bool source =
            (monitor && (tr->si_TrackFlags & 0x100u)) || (monitorFlag && (plays || (tr->si_TrackFlags & 0x800u)));
        float g[4];
        ModeGains(tr->si_InputMode, g);
        if (source) {
            const uint32_t* entries = nullptr;
            const int32_t count = h.trackInstrumentAssignments ? h.trackInstrumentAssignments(tr, &entries) : 0;
            for (int32_t a = 0; a < count && entries; ++a) {
                // The low byte is the slot plus one, bits 16 to 23 the output: 0x00020003 means
                // slot 2, output 2. A low byte of 0 gives slot -1, leaves outs at 0 and is
                // skipped.
                const int32_t slot = static_cast<int32_t>(entries[a] & 0xFF) - 1;
                const int32_t o = static_cast<int32_t>((entries[a] >> 16) & 0xFF);
                const int32_t outs = h.instrumentOutputs && slot >= 0 ? h.instrumentOutputs(pi, slot) : 0;
                const int32_t first = InstrumentFirstOutput(slot);
                if (outs <= o || first < 0) continue;
                const int32_t v = first + o;
                if (v + 1 >= nI) continue;
                // In track mode the instrument goes into the track's own buffer, through the
                // columns after the outputs; otherwise it becomes a source in the work rows and
                // takes on the mixer gains below.
                if (trackMode) {
                    float* ml = &matrix[static_cast<size_t>(inputs + 2 * t) * columns + outputs];
                    float* mr = &matrix[static_cast<size_t>(inputs + 2 * t + 1) * columns + outputs];
                    ml[v] += g[0];
                    ml[v + 1] += g[1];
                    mr[v] += g[2];
                    mr[v + 1] += g[3];
                } else {
                    const int32_t base = 1 + inputs + 2 * tracks;
                    L[base + v] += g[0];
                    L[base + v + 1] += g[1];
                    R[base + v] += g[2];
                    R[base + v + 1] += g[3];
                }
                L[0] = R[0] = 1;
            }
            if (trackMode) {
                L[1 + inputs + 2 * t] = 1;
                R[1 + inputs + 2 * t + 1] = 1;
                L[0] = R[0] = 1;
            } else if (count == 0) {
                const int32_t dev = tr->si_InputDevice;
                if (dev >= 0 && 2 * dev + 1 < inputs) {
                    L[0] = R[0] = 1;
                    L[1 + 2 * dev] = g[0];
                    L[1 + 2 * dev + 1] = g[1];
                    R[1 + 2 * dev] = g[2];
                    R[1 + 2 * dev + 1] = g[3];
                }
            }
        } else if (TrackIsBusOrAux(tr)) {
            busMark[static_cast<size_t>(t)] = 1;
        }
        if (h.trackSilenced && h.trackSilenced(tr)) L[0] = R[0] = 0;
        if (L[0] == 0 && R[0] == 0) continue;
        const MixChannel& mc = tr->si_MixChannel;
        // Order matters, as rows are scaled in place: a send after the volume passes on the scaled
        // gain, a send before it the full one.
        for (uint8_t code : mc.mc_EffectOrder) {
            if (code == 73 || code == 74) {
                if (!mc.mc_Sends) continue;
                for (int32_t i = 0; i < mc.mc_Sends->sl_Count && mc.mc_Sends->sl_Entries; ++i) {
                    const SendEntry& se = mc.mc_Sends->sl_Entries[i];
                    const bool pre = (se.se_Flags & 2u) != 0;
                    if (pre != (code == 74) || (se.se_Flags & 1u)) continue;
                    for (int32_t u = t + 1; u < tracks; ++u) {
                        SampleInfo* target = list[static_cast<size_t>(u)];
                        if (!(target->si_BusFlags & (ROUTE_BUS | ROUTE_AUX)) || target->si_BusNumber != se.se_Target)
                            continue;
                        const float level = GainOf(se.se_Level);
                        float* TL = row(u, 0);
                        float* TR = row(u, 1);
                        for (int32_t k = 1; k < rowLen; ++k) {
                            TL[k] += L[k] * level;
                            TR[k] += R[k] * level;
                        }
                        TL[0] = TR[0] = 1;
                        break;
                    }
                }
            } else if (code == 75 && !trackMode) {
                // With c = 16384, p = 16384 gives x = 0.5, left 0.25 and right 0.75, and p = 0
                // gives 0.5 on both. With c = 0 only the far side drops: p = 16384 gives left 0.5,
                // right 1.
                const double p = mc.mc_Pan, c = mc.mc_PanCentreAttenuation, A = 32768.0 - c;
                double left = 1, right = 1;
                if (c != 0 && p >= 0) {
                    const double x = p / 32768.0;
                    left = A * (1 - x) / 32768.0;
                    right = (A + c * x) / 32768.0;
                } else if (c != 0) {
                    const double x = p / 32768.0;
                    left = (A - c * x) / 32768.0;
                    right = A * (1 + x) / 32768.0;
                } else if (p < 0) {
                    right = (p + 32768.0) / 32768.0;
                } else if (p > 0) {
                    left = (32768.0 - p) / 32768.0;
                }
                scaleRow(L, static_cast<float>(left));
                scaleRow(R, static_cast<float>(right));
            } else if (code == 71 || code == 72) {
                const int32_t v = code == 71 ? mc.mc_Volume : mc.mc_Gain;
                if (v == 32767) continue;
                if (trackMode && !busMark[static_cast<size_t>(t)] && !TrackIsBusOrAux(tr)) continue;
                scaleRow(L, GainOf(v));
                scaleRow(R, GainOf(v));
            }
        }
        // Output: a bus track after this one, or an output pair.
        if (tr->si_BusFlags & ROUTE_TO_BUS) {
            // The first later bus with that number takes the rows; if there is none, the track
            // reaches no output, because the output pair is skipped too.
            for (int32_t u = t + 1; u < tracks; ++u) {
                SampleInfo* target = list[static_cast<size_t>(u)];
                if (!(target->si_BusFlags & ROUTE_BUS) || target->si_BusNumber != tr->si_OutputTarget) continue;
                float* TL = row(u, 0);
                float* TR = row(u, 1);
                for (int32_t k = 1; k < rowLen; ++k) {
                    TL[k] += L[k];
                    TR[k] += R[k];
                }
                TL[0] = TR[0] = 1;
                break;
            }
            continue;
        }
        const int32_t o = tr->si_OutputDevice;
        if (o < 0 || 2 * o + 1 >= outputs) continue;
        float gL = 1.0f, gR = 1.0f;
        // A false return discards whatever the hook wrote.
        if (h.masterBusGains && !h.masterBusGains(pi, o, &gL, &gR)) gL = gR = 1.0f;
        for (int32_t k = 0; k < rows; ++k) {
            matrix[static_cast<size_t>(k) * columns + 2 * o] += gL * L[1 + k];
            matrix[static_cast<size_t>(k) * columns + 2 * o + 1] += gR * R[1 + k];
        }
    }
    if (flags4 & kFlags4DriverMonitoring) SendDriverMonitors(matrix, inputs, outputs, columns);
}

void AsioBuildMonitorMatrix(ProjektInfo* pi, int32_t monitor) {
    if (!BuildGuards(pi)) return;
    AsioHooks& h = GetAsioHooks();
    // A missing hook counts as on. When off, the fill finds no source tracks and a matrix of zeros
    // goes live.
    const bool on = monitor && (!h.monitoringSwitch || h.monitoringSwitch()) &&
                    (monitor != 1 || !h.monitoringSecondSwitch || h.monitoringSecondSwitch());
    const int32_t nI = AssignInstrumentOutputs(pi);
    MatrixState& s = M();
    {
        plat::os::CsLock lk(DeviceLayerLock());
        // From here AsioMonitorMatrix returns null to the switch until the size is set again at
        // the end.
        s.liveSize = 0;
    }
    const AsioDriverState& d = GetAsioDriverState();
    const int32_t columns = d.ads_OutputBuffers + nI;
    const int32_t size = (d.ads_InputBuffers + 2 * TrackCount(pi) + nI) * columns;
    if (size <= 0) return;
    if (s.allocated != size) {
        {
            plat::os::CsLock lk(DeviceLayerLock());
            FreeAll();
        }
        const int64_t bytes = static_cast<int64_t>(size) * static_cast<int64_t>(sizeof(float));
        auto* live = static_cast<float*>(MyGlobalAlloc(bytes, kMatrixMemory));
        auto* shadow = static_cast<float*>(MyGlobalAlloc(bytes, kMatrixMemory));
        auto* sent = static_cast<float*>(MyGlobalAlloc(bytes, kMatrixMemory));
        // On failure allocated stays 0 from FreeAll, so the next update comes back here for a full
        // build.
        if (!live || !shadow || !sent) {
            if (live) MyGlobalFree(live, bytes, kMatrixMemory);
            if (shadow) MyGlobalFree(shadow, bytes, kMatrixMemory);
            if (sent) MyGlobalFree(sent, bytes, kMatrixMemory);
            return;
        }
        std::fill(sent, sent + size, -1.0f);
        plat::os::CsLock lk(DeviceLayerLock());
        s.live = live;
        s.shadow = shadow;
        s.lastSent = sent;
        s.allocated = size;
    }
    // Filled outside the lock: the switch skips the matrix while the size is 0.
    std::fill(s.live, s.live + size, 0.0f);
    FillMonitorMatrix(pi, s.live, nI, on ? monitor : 0);
    plat::os::CsLock lk(DeviceLayerLock());
    s.columns = columns;
    s.liveSize = size;
}

void AsioUpdateMonitorMatrix(ProjektInfo* pi, int32_t monitor) {
    if (!BuildGuards(pi)) return;
    AsioHooks& h = GetAsioHooks();
    MatrixState& s = M();
    const AsioDriverState& d = GetAsioDriverState();
    const int32_t nI = AssignInstrumentOutputs(pi);
    const int32_t size = (d.ads_InputBuffers + 2 * TrackCount(pi) + nI) * (d.ads_OutputBuffers + nI);
    if (!s.live || s.allocated != size) {
        AsioBuildMonitorMatrix(pi, monitor);
        return;
    }
    const bool on = monitor && (!h.monitoringSecondSwitch || h.monitoringSecondSwitch());
    std::fill(s.shadow, s.shadow + size, 0.0f);
    FillMonitorMatrix(pi, s.shadow, nI, on ? monitor : 0);
    plat::os::CsLock lk(DeviceLayerLock());
    // The switch holds this lock while it mixes, so it reads the old matrix or the new one, and
    // the old one may be overwritten by the next update.
    std::swap(s.live, s.shadow);
    s.columns = d.ads_OutputBuffers + nI;
    s.liveSize = size;
}

namespace {
bool g_multiOutputNoted = false;
}

void NoteMultiOutputProject(ProjektInfo* pi) {
    // A null project, another kind or a missing master clears the note.
    BusRecord* master = pi && pi->pi_Kind == 2 ? ProjektMasterBus(pi) : nullptr;
    // The master's multi-output mark (set by the multi-output mix mode).
    g_multiOutputNoted = master && (master->bus_Channel.mc_Flags & 0x10000u) != 0;
}

bool IsNotedMultiOutputProject() { return g_multiOutputNoted; }
