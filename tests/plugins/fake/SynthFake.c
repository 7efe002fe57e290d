/* A synthesizer library stand-in for the host tests: it answers code 12 with
   FAKE_CHANNELS, becomes active on code 1 and renders a 1 kHz sine of half full scale
   on code 7 into the buffer whose token the record holds (resolved through the host
   callback's code 13), at the level a "synt" chunk's state (code 5) sets. It counts
   the calls of every code and keeps the last frames. */
#include <math.h>
#include <stdint.h>
#include <string.h>

typedef int32_t (*HostCallback)(int32_t code, uint8_t* request);

static int32_t g_calls[16];
static int32_t g_lastFrames = -1, g_lastChannel = -1;

static uint32_t Get32(const uint8_t* r, int at) {
    uint32_t v;
    memcpy(&v, r + at, 4);
    return v;
}

int32_t ZintaroSynthesizer(int32_t code, uint8_t* record, HostCallback host) {
    if (code >= 0 && code < 16) ++g_calls[code];
    if (code == 12) return FAKE_CHANNELS;
    if (!record) return 0;
    if (code == 1) {
        const uint32_t active = 1;
        memcpy(record + 584, &active, 4);
        return 1;
    }
    if (code == 5) {
        /* The state of a "synt" chunk: up to 64 bytes kept at record offset 600; its
           first two bytes (when not 0) are the level of the sine. */
        uint8_t request[16] = {0};
        memcpy(request, record + 580, 4);
        if (!host || !host(13, request)) return 0;
        const uint8_t* bytes;
        memcpy(&bytes, request + 8, sizeof bytes);
        uint32_t size = Get32(record, 576);
        if (size > 64) size = 64;
        memset(record + 600, 0, 64);
        memcpy(record + 600, bytes, size);
        return 1;
    }
    if (code == 7) {
        uint8_t request[16] = {0};
        memcpy(request, record + 560, 4);
        if (!host || !host(13, request)) return 0;
        int16_t* buffer;
        memcpy(&buffer, request + 8, sizeof buffer);
        const int32_t frames = (int32_t)Get32(record, 564), position = (int32_t)Get32(record, 568);
        const int32_t rate = (int32_t)Get32(record, 544);
        g_lastFrames = frames;
        g_lastChannel = (int32_t)Get32(record, 864);
        int16_t level;
        memcpy(&level, record + 600, 2);
        const double amplitude = level ? level : 16384.0;
        for (int32_t i = 0; i < frames; ++i)
            buffer[i] = (int16_t)lrint(amplitude * sin(2.0 * M_PI * 1000.0 * (double)(position + i) / rate));
        return 1;
    }
    return 1;
}

int32_t FakeSynthCalls(int32_t code) { return code >= 0 && code < 16 ? g_calls[code] : 0; }
int32_t FakeSynthLastFrames(void) { return g_lastFrames; }
int32_t FakeSynthLastChannel(void) { return g_lastChannel; }
void FakeSynthReset(void) {
    memset(g_calls, 0, sizeof g_calls);
    g_lastFrames = g_lastChannel = -1;
}

#ifdef FAKE_HOSTILE
/* The hostile stand-in also carries a plug-in entry that makes no plug-in, so that it
   is offered as a plug-in library when dropped under a name no opener knows. */
void* VSTPluginMain(void* host) {
    (void)host;
    return 0;
}
#endif

#ifdef FAKE_HOSTILE
/* A hostile stand-in: loading it writes the file QOR_FAKE_MARKER names and crashes. */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
__attribute__((constructor)) static void FakeHostileStart(void) {
    const char* marker = getenv("QOR_FAKE_MARKER");
    FILE* f = marker ? fopen(marker, "w") : NULL;
    if (f) {
        fputs("ran", f);
        fclose(f);
    }
    raise(SIGSEGV);
}
#endif
