// Small plug-ins the tests load through the host, built as shared libraries from
// this one source with QOR_TEST_PLUGIN naming the kind:
//   1 gain: two in, two out, parameter "Gain" scales both channels (replacing)
//   2 delay: one in, one out, the input 1000 samples late, initial delay 1000,
//     its state a chunk (the delay length) beside its parameter
//   3 sine: an instrument of QOR_OUTPUTS outputs playing a sine per held note
//     (controller 123 releases it) on outputs 0 and 1, on outputs 2 and 3 at a quarter, 4 and 5 at an eighth (the odd
//     ones inverted)
//   4 logger: an effect that takes MIDI and keeps every event it is given; it passes
//     its input at its gain and adds a sine of its held note to both outputs
//   5 no entry   6 wrong magic   7 a fault in effGetParamName   8 a fault in the entry
//   9 editor: the gain with an editor of 50 x 10 that records the window it is given
//   11 hang: an entry that never returns   12 slow: the gain, its entry a second late
#include <time.h>
#include <unistd.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <csignal>

#include "platform/vst/VstAbi.h"

#ifndef QOR_OUTPUTS
#define QOR_OUTPUTS 2
#endif

namespace {

struct TestState {
    vst::Effect effect;
    float gain = 0.5f;
    float delayParam = 0.1f;
    float line[1000] = {};
    int at = 0;
    int note = -1;
    double phase = 0.0;
    float rate = 44100.0f;
    char programName[32] = "Init";
    int program = 0;
    int mains = 0;
    int blockSize = 0;
    vst::HostCallback host = nullptr;
    int32_t chunkValue = 0;
    // Notes waiting for their frame in the next process call: delta, status, key.
    int pending[512][3] = {};
    int pendingCount = 0;
};

// Note on and off for the sine, at once.
[[maybe_unused]] void ApplyNote(TestState* s, int status, int key, int velocity) {
    const int kind = status & 0xF0;
    if (kind == 0x90 && velocity > 0) s->note = key;
    else if ((kind == 0x80 || kind == 0x90) && key == s->note) s->note = -1;
    else if (kind == 0xB0 && key == 123) s->note = -1;  // all notes off
}

intptr_t Dispatcher(vst::Effect* e, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);

void CopyOut(void* ptr, const char* s) {
    if (ptr) std::strcpy(static_cast<char*>(ptr), s);
}

TestState* StateOf(vst::Effect* e) { return static_cast<TestState*>(e->object); }

}  // namespace

// What the logger received, in order: status, data1, data2, delta frames.
extern "C" __attribute__((visibility("default"))) int32_t QorLoggedEvents[4096][4];
extern "C" __attribute__((visibility("default"))) int32_t QorLoggedCount;
// Calls made to the dispatcher (the opcode of each), for the tests of what the host sends.
extern "C" __attribute__((visibility("default"))) int32_t QorOpcodeLog[4096];
extern "C" __attribute__((visibility("default"))) int32_t QorOpcodeCount;
int32_t QorLoggedEvents[4096][4];
int32_t QorLoggedCount = 0;
int32_t QorOpcodeLog[4096];
int32_t QorOpcodeCount = 0;
// Calls against the hosting order plug-ins check (as DPF and JUCE plug-ins assert):
// processing while switched off, switching off what is off or on what is on, and a
// new rate or block size while switched on.
extern "C" __attribute__((visibility("default"))) int32_t QorOrderFaults;
int32_t QorOrderFaults = 0;
// The editor's windows: the one effEditOpen gave, and the one open at effEditClose.
extern "C" __attribute__((visibility("default"))) intptr_t QorEditorParent;
extern "C" __attribute__((visibility("default"))) intptr_t QorEditorClosed;
intptr_t QorEditorParent = 0;
intptr_t QorEditorClosed = 0;

namespace {

intptr_t Dispatcher(vst::Effect* e, int32_t opcode, int32_t, intptr_t value, void* ptr, float opt) {
    TestState* s = StateOf(e);
    if (QorOpcodeCount < 4096) QorOpcodeLog[QorOpcodeCount++] = opcode;
    switch (opcode) {
    case vst::effClose:
        delete s;
        return 1;
    case vst::effSetProgram: s->program = static_cast<int>(value); return 0;
    case vst::effGetProgram: return s->program;
    case vst::effSetProgramName: std::snprintf(s->programName, sizeof s->programName, "%s", static_cast<char*>(ptr)); return 0;
    case vst::effGetProgramName: CopyOut(ptr, s->programName); return 0;
    case vst::effGetParamName:
#if QOR_TEST_PLUGIN == 7
        raise(SIGSEGV);
#endif
        CopyOut(ptr, QOR_TEST_PLUGIN == 2 ? "Delay" : "Gain");
        return 0;
    case vst::effGetParamLabel: CopyOut(ptr, QOR_TEST_PLUGIN == 2 ? "samp" : "x"); return 0;
    case vst::effGetParamDisplay: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%f", QOR_TEST_PLUGIN == 2 ? s->delayParam * 10000.0 : s->gain);
        CopyOut(ptr, buf);
        return 0;
    }
    case vst::effCanBeAutomated: return 1;
    case vst::effSetSampleRate:
        if (s->mains) ++QorOrderFaults;
        s->rate = opt;
        return 0;
    case vst::effSetBlockSize:
        if (s->mains) ++QorOrderFaults;
        s->blockSize = static_cast<int>(value);
        return 0;
    case vst::effMainsChanged:
        if ((value != 0) == (s->mains != 0)) ++QorOrderFaults;
        s->mains = static_cast<int>(value);
        if (value) {
            std::memset(s->line, 0, sizeof s->line);
            s->at = 0;
        }
        return 0;
    case vst::effGetChunk:
        if (QOR_TEST_PLUGIN != 2) return 0;
        *static_cast<void**>(ptr) = &s->chunkValue;
        return 4;
    case vst::effSetChunk:
        if (QOR_TEST_PLUGIN == 2 && value == 4) std::memcpy(&s->chunkValue, ptr, 4);
        return 0;
    case vst::effProcessEvents: {
        auto* ev = static_cast<vst::Events*>(ptr);
        for (int32_t i = 0; i < ev->numEvents; ++i) {
            const vst::MidiEvent* m = ev->events[i];
            if (QorLoggedCount < 4096) {
                QorLoggedEvents[QorLoggedCount][0] = m->midiData[0];
                QorLoggedEvents[QorLoggedCount][1] = m->midiData[1];
                QorLoggedEvents[QorLoggedCount][2] = m->midiData[2];
                QorLoggedEvents[QorLoggedCount][3] = m->deltaFrames;
                ++QorLoggedCount;
            }
            if (s->pendingCount < 512) {
                const int velocity = (m->midiData[0] & 0xF0) == 0x90 ? m->midiData[2] : 0;
                s->pending[s->pendingCount][0] = m->deltaFrames;
                s->pending[s->pendingCount][1] = m->midiData[0];
                s->pending[s->pendingCount][2] = m->midiData[1] | (velocity << 8);
                ++s->pendingCount;
            }
        }
        return 1;
    }
    case vst::effGetVendorString: CopyOut(ptr, "Qor Tests"); return 1;
    case vst::effEditGetRect: {
        static vst::ERect rect{0, 0, 10, 50};
        if (QOR_TEST_PLUGIN != 9 || !ptr) return 0;
        *static_cast<vst::ERect**>(ptr) = &rect;
        return 1;
    }
    case vst::effEditOpen:
        QorEditorParent = reinterpret_cast<intptr_t>(ptr);
        return 1;
    case vst::effEditClose:
        QorEditorClosed = QorEditorParent;
        QorEditorParent = 0;
        return 0;
    case vst::effCanDo:
        return (QOR_TEST_PLUGIN == 3 || QOR_TEST_PLUGIN == 4) && std::strcmp(static_cast<char*>(ptr), "receiveVstMidiEvent") == 0;
    default: return 0;
    }
}

void SetParameter(vst::Effect* e, int32_t, float v) {
    if (QOR_TEST_PLUGIN == 2) StateOf(e)->delayParam = v;
    else StateOf(e)->gain = v;
}
float GetParameter(vst::Effect* e, int32_t) { return QOR_TEST_PLUGIN == 2 ? StateOf(e)->delayParam : StateOf(e)->gain; }

void Replacing(vst::Effect* e, float** in, float** out, int32_t frames) {
    TestState* s = StateOf(e);
    if (!s->mains) ++QorOrderFaults;
#if QOR_TEST_PLUGIN == 2
    for (int32_t i = 0; i < frames; ++i) {
        const float x = in[0][i];
        out[0][i] = s->line[s->at];
        s->line[s->at] = x;
        s->at = (s->at + 1) % 1000;
    }
#elif QOR_TEST_PLUGIN == 3
    (void)in;
    for (int c = 0; c < QOR_OUTPUTS; ++c)
        if (out[c]) std::memset(out[c], 0, sizeof(float) * static_cast<size_t>(frames));
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
        while (next < s->pendingCount && s->pending[next][0] <= i) {
            ApplyNote(s, s->pending[next][1], s->pending[next][2] & 0xFF, s->pending[next][2] >> 8);
            ++next;
        }
        if (s->note < 0) continue;
        const double f = 440.0 * std::pow(2.0, (s->note - 69) / 12.0);
        const float v = static_cast<float>(0.5 * std::sin(s->phase));
        s->phase += 2.0 * M_PI * f / s->rate;
        if (out[0]) out[0][i] = v;
        if (QOR_OUTPUTS > 1 && out[1]) out[1][i] = v;
        // Further pairs: a quarter, an eighth, ... of the sine, the right side inverted.
        for (int c = 2; c < QOR_OUTPUTS; ++c)
            if (out[c]) out[c][i] = (c & 1 ? -v : v) / static_cast<float>(1 << (c / 2 + 1));
    }
    for (; next < s->pendingCount; ++next) ApplyNote(s, s->pending[next][1], s->pending[next][2] & 0xFF, s->pending[next][2] >> 8);
    s->pendingCount = 0;
#elif QOR_TEST_PLUGIN == 4
    int next = 0;
    for (int32_t i = 0; i < frames; ++i) {
        while (next < s->pendingCount && s->pending[next][0] <= i) {
            ApplyNote(s, s->pending[next][1], s->pending[next][2] & 0xFF, s->pending[next][2] >> 8);
            ++next;
        }
        float v = 0.0f;
        if (s->note >= 0) {
            v = static_cast<float>(0.5 * std::sin(s->phase));
            s->phase += 2.0 * M_PI * 440.0 * std::pow(2.0, (s->note - 69) / 12.0) / s->rate;
        }
        out[0][i] = in[0][i] * s->gain + v;
        out[1][i] = in[1][i] * s->gain + v;
    }
    for (; next < s->pendingCount; ++next) ApplyNote(s, s->pending[next][1], s->pending[next][2] & 0xFF, s->pending[next][2] >> 8);
    s->pendingCount = 0;
#else
    for (int c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i) out[c][i] = in[c][i] * s->gain;
#endif
}

// The accumulating call adds to the outputs.
void Accumulating(vst::Effect* e, float** in, float** out, int32_t frames) {
    static float scratch[QOR_OUTPUTS][65536];
    float* tmp[QOR_OUTPUTS];
    for (int c = 0; c < QOR_OUTPUTS; ++c) tmp[c] = scratch[c];
    for (int32_t done = 0; done < frames;) {
        const int32_t n = frames - done < 65536 ? frames - done : 65536;
        float* ins[2] = {in ? in[0] + done : nullptr, in && QOR_TEST_PLUGIN != 2 ? in[1] + done : nullptr};
        Replacing(e, ins, tmp, n);
        for (int c = 0; c < QOR_OUTPUTS; ++c)
            if (out[c])
                for (int32_t i = 0; i < n; ++i) out[c][done + i] += tmp[c][i];
        done += n;
    }
}

[[maybe_unused]] vst::Effect* Make(vst::HostCallback host) {
    auto* s = new TestState;
    vst::Effect& e = s->effect;
    std::memset(&e, 0, sizeof e);
    e.magic = QOR_TEST_PLUGIN == 6 ? 0x12345678 : vst::kEffectMagic;
    e.dispatcher = Dispatcher;
    e.process = Accumulating;
    e.setParameter = SetParameter;
    e.getParameter = GetParameter;
    e.numPrograms = 1;
    e.numParams = 1;
    e.numInputs = QOR_TEST_PLUGIN == 3 ? 0 : (QOR_TEST_PLUGIN == 2 ? 1 : 2);
    e.numOutputs = QOR_TEST_PLUGIN == 3 ? QOR_OUTPUTS : (QOR_TEST_PLUGIN == 2 ? 1 : 2);
    e.flags = vst::kFlagCanReplacing | (QOR_TEST_PLUGIN == 3 ? vst::kFlagIsSynth : 0) |
              (QOR_TEST_PLUGIN == 9 ? vst::kFlagHasEditor : 0) |
              (QOR_TEST_PLUGIN == 2 ? vst::kFlagProgramChunks : 0);
    e.initialDelay = QOR_TEST_PLUGIN == 2 ? 1000 : 0;
    e.object = s;
    e.uniqueID = 0x51540000 + QOR_TEST_PLUGIN;
    e.version = 3;
    e.processReplacing = QOR_TEST_PLUGIN == 3 ? nullptr : Replacing;
    s->host = host;
    return &e;
}

}  // namespace

#if QOR_TEST_PLUGIN != 5
extern "C" __attribute__((visibility("default"))) vst::Effect* VSTPluginMain(vst::HostCallback host) {
#if QOR_TEST_PLUGIN == 8
    raise(SIGSEGV);
#endif
#if QOR_TEST_PLUGIN == 11
    for (;;) pause();  // a library that never answers
#endif
#if QOR_TEST_PLUGIN == 12
    // A library that takes a second to answer and then works as the gain does.
    timespec second{1, 0};
    while (nanosleep(&second, &second) != 0) {
    }
#endif
    if (!host || host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0) == 0) return nullptr;
    return Make(host);
}
#endif
