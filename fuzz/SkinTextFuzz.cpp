// libFuzzer target for the skin file reader: every input is read as skin text in
// window mode (a tree with every kind of control and the fixture's name table),
// in mixer mode and in arrangement mode; the tree is then written back with the
// skin writer, so that whatever the reader accepts the writer can write.
#include <cstdint>
#include <string>

#include "ui/skin/SkinFile.h"
#include "ui/skin/SkinFixture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool quiet = (SetSkinMessageSink([](const std::string&, const std::string&) {}), true);
    (void)quiet;
    const char* text = reinterpret_cast<const char*>(data);
    const int32_t length = size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(size);
    SctrlControl* root = SctrlCreateRoot(SK_WINDOWROOT, 320, 240);
    root->rf->store->path[0] = 0;  // no folder: every image is missing
    const int32_t kinds[] = {SK_FADER, SK_KNOB, SK_HFADER, SK_BUTTON, SK_BUTTON, SK_IMAGE, SK_SCROLLBAR, SK_SURPAN, SK_KNOB};
    const int32_t ids[] = {kFixFader, kFixKnob, kFixHFader, kFixToggle, kFixCounter, kFixTitle, kFixScroll, kFixPad, kFixValueKnob};
    for (int i = 0; i < 9; ++i) SctrlSetIds(SctrlAddChild(root, kinds[i], 0, 0, 10, 10), ids[i], 0xffff, 0);
    ParseSkinText(root, kFixtureTable, text, length, nullptr, 0);
    ParseSkinText(nullptr, nullptr, text, length, nullptr, 0);
    ArrangementSkin arrangement;
    InitBitmapStore(&arrangement.store, "");
    ParseSkinText(nullptr, kFixtureTable, text, length, &arrangement, 0);
    FreeBitmapStore(&arrangement.store);
    SkinWriter w;
    w.open = true;
    WriteSkinSection(root, &w, kFixtureTable, 0);
    SctrlFreeControl(root);
    ResetSkinMixerGeometry();
    return 0;
}
