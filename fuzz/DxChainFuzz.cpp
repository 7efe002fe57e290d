// libFuzzer target for the DirectX chain readers: the first byte picks the stored form
// (current or named, class id, index), the rest is a chain chunk body. The chain read
// is snapshotted, written back and restored into a second chain.
#include <cstdint>
#include <vector>

#include "plugins/DxChain.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!size) return 0;
    const DxChunkForm form = data[0] % 3 == 0 ? DxChunkForm::Current : data[0] % 3 == 1 ? DxChunkForm::ClassId : DxChunkForm::Index;
    void* slot = nullptr;
    const DxChainLoad r = LoadDxChainBytes(data + 1, size - 1, form, nullptr, &slot, 1 + data[0] / 3 % 3, 1,
                                           "First\nSecond\n", 0);
    if (r.chain) {
        std::vector<uint8_t> out;
        (void)DxChainChunkBytes(r.chain, &out);
        r.chain->Touched();
        (void)DxChainChunkBytes(r.chain, &out);
        void* other = nullptr;
        if (FilterGraph* g = CreateDxChain(&other, nullptr, 2, 4, 0)) {
            (void)RestoreChainState(r.chain->snapshot, g->mode, g);
            ReleaseDxChain(&other, 0);
        }
    }
    ReleaseDxChain(&slot, 0);
    FreeDxClipboards();
    return 0;
}
