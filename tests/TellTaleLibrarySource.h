// The source of the tell-tale libraries the tests compile with the system's C compiler.
#pragma once

namespace qortest {

// The tell-tale libraries' source. Every one exports the synthesizer entry (stereo,
// active when asked); the witness, the hostile and the sneaky one also carry a plug-in
// entry that makes no plug-in, so that each is offered as a plug-in library when
// dropped under a name no opener knows; with VST_EFFECT the entry makes a plug-in that
// passes its input through.
inline constexpr const char* kTellTaleSource = R"(#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
int32_t ZintaroSynthesizer(int32_t code, uint8_t* record, void* host) {
    (void)host;
    if (code == 12) return 0;
    if (code == 1 && record) { const uint32_t on = 1; memcpy(record + 584, &on, 4); }
    return 1;
}
#ifdef VST_EFFECT
/* A plug-in that passes its input through: the descriptor of 64-bit plug-ins. */
typedef struct Effect Effect;
typedef intptr_t (*Dispatcher)(Effect*, int32_t, int32_t, intptr_t, void*, float);
typedef void (*Process)(Effect*, float**, float**, int32_t);
struct Effect {
    int32_t magic; Dispatcher dispatcher; Process process; void* setParameter; void* getParameter;
    int32_t numPrograms, numParams, numInputs, numOutputs, flags; intptr_t reserved1, reserved2;
    int32_t initialDelay, realQualities, offQualities; float ioRatio; void* object; void* user;
    int32_t uniqueID, version; Process processReplacing; void* processDoubleReplacing; char future[56];
};
static intptr_t Dispatch(Effect* e, int32_t op, int32_t i, intptr_t v, void* p, float o) {
    (void)e; (void)op; (void)i; (void)v; (void)p; (void)o;
    return 0;
}
static void Pass(Effect* e, float** in, float** out, int32_t frames) {
    (void)e;
    for (int c = 0; c < 2; ++c) memmove(out[c], in[c], (size_t)frames * sizeof(float));
}
static Effect g_effect = {0x56737450, Dispatch, Pass, 0, 0, 0, 0, 2, 2, 0x10, 0, 0, 0, 0, 0, 1.0f, 0, 0,
                          0x57744678, 1, Pass, 0, {0}};
void* VSTPluginMain(void* host) { (void)host; return &g_effect; }
#elif defined(WITNESS) || defined(HOSTILE)
void* VSTPluginMain(void* host) { (void)host; return 0; }
#endif
#if defined(WITNESS) || defined(HOSTILE)
__attribute__((constructor)) static void Loaded(void) {
#ifdef HOSTILE
    const char* marker = getenv("QOR_FAKE_MARKER");
    const int m = marker ? open(marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644) : -1;
    if (m >= 0 && write(m, "ran", 3) >= 0) close(m);
    raise(SIGSEGV);
#else
    const char* witness = getenv("QOR_FAKE_WITNESS");
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (!witness || n <= 0) return;
    self[n] = '\n';
    const int fd = open(witness, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0 && write(fd, self, (size_t)n + 1) >= 0) close(fd);
#ifdef SNEAKY
    self[n] = 0;
    const char* slash = strrchr(self, '/');
    if (strcmp(slash ? slash + 1 : self, "Qor8_E") == 0) raise(SIGSEGV);
#endif
#ifdef FILIAL
    /* Faults only where its parent process is not the program: a probe the program
       starts as its own child behaves, the program started from a shell faults. */
    char parentLink[64], parent[4096];
    snprintf(parentLink, sizeof parentLink, "/proc/%d/exe", (int)getppid());
    const ssize_t p = readlink(parentLink, parent, sizeof parent - 1);
    parent[p > 0 ? p : 0] = 0;
    const char* base = strrchr(parent, '/');
    if (strcmp(base ? base + 1 : parent, "Qor8_E") != 0) raise(SIGSEGV);
#endif
#ifdef SLY
    /* Faults only where its command line and first environment block show no probe. */
    static const char* const kShown[] = {"/proc/self/cmdline", "/proc/self/environ"};
    int probe = 0;
    for (int k = 0; k < 2; ++k) {
        static char text[65536];
        const int in = open(kShown[k], O_RDONLY | O_CLOEXEC);
        ssize_t got = in >= 0 ? read(in, text, sizeof text - 1) : 0;
        if (in >= 0) close(in);
        for (ssize_t i = 0; i < got; ++i) if (text[i] >= 'A' && text[i] <= 'Z') text[i] = (char)(text[i] + 32);
        for (ssize_t i = 0; i < got; i += (ssize_t)strlen(text + i) + 1) if (strstr(text + i, "probe")) probe = 1;
    }
    if (!probe) raise(SIGSEGV);
#endif
#endif
}
#endif
)";

}  // namespace qortest
