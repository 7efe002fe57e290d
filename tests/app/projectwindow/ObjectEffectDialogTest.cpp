// An object's effects edited from the object editor: the editor works on a live copy
// in the object's chain, so Cancel leaves the chain exactly as it was (the same
// effect, still bypassed, its settings kept) while OK without a change leaves it
// switched on and unbypassed; "FX / Routing ..." opens the effect routing on the
// object's own order, and Cancel puts a changed order back.
#include <gtest/gtest.h>

#include "mixer/effects/EffectRouting.h"

#include <cstring>
#include <string>

#include "AudioEffects/core/AudioEffect.h"
#include "app/ObjectEditorFixture.h"
#include "engine/Lists.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "view/objecteditor/ObjectEditorSlots.h"

namespace pw = plat::win;

namespace object_effect_dialog_test {

constexpr unsigned kMultibandCommand = 39637;

struct ObjectEffectDialogTest : ObjectEditorFixture {
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ObjectEditorFixture::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenSong(false));
    }
    CFadeObject* OpenEditorOn(PlayListEntry* o) {
        for (SampleInfo* t = HeadOf<SampleInfo>(&v->pi_TrackList); t; t = NextOf(t))
            for (PlayListEntry* x = HeadOf<PlayListEntry>(&t->si_ObjectList); x; x = NextOf(x))
                x->ple_Flags &= ~PLE_SELECTED;
        o->ple_Flags |= PLE_SELECTED;
        Command(32973);
        return GetOpenObjectEditor();
    }
    void Click(pw::HWND dlg, int id) {
        h.Click(h.Centre(pw::GetDlgItem(dlg, id)));
        h.Pump();
        h.Advance(600);
    }
    CAudioEffect* Multiband(PlayListEntry* o) {
        return static_cast<CAudioEffect*>(GetObjectSlotHooks().getObjectEffect(v, o, 234, false));
    }
};

TEST_F(ObjectEffectDialogTest, CancelLeavesTheChainAsItWasAndOkUnbypasses) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    // First made through the editor's command and confirmed.
    h.AnswerModalWith([&](pw::HWND dlg) { Click(dlg, pw::IDOK); });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, kMultibandCommand, 0);
    h.Pump();
    CAudioEffect* fx = Multiband(o);
    ASSERT_NE(fx, nullptr);
    fx->SetBypass(true, false, false);
    const float filterType = fx->GetParameterValue(6);
    // Cancel after a change: the same effect stands in the chain, bypassed, unchanged.
    std::string caption;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        pw::SendDlgItemMessage(dlg, 4507, pw::CB_SETCURSEL, filterType == 1.0f ? 2 : 1, 0);
        pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(4507, pw::CBN_SELCHANGE),
                        reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 4507)));
        h.Pump();
        Click(dlg, pw::IDCANCEL);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, kMultibandCommand, 0);
    h.Pump();
    EXPECT_EQ(caption, "Multiband Dynamics - Object Editor");
    EXPECT_EQ(Multiband(o), fx);
    EXPECT_TRUE(fx->IsBypassed());
    EXPECT_EQ(fx->GetParameterValue(6), filterType);
    // OK without a change: switched on and unbypassed.
    h.AnswerModalWith([&](pw::HWND dlg) { Click(dlg, pw::IDOK); });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, kMultibandCommand, 0);
    h.Pump();
    CAudioEffect* after = Multiband(o);
    ASSERT_NE(after, nullptr);
    EXPECT_FALSE(after->IsBypassed());
    EXPECT_TRUE(after->IsOn());
    EXPECT_EQ(after->GetParameterValue(6), filterType);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

TEST_F(ObjectEffectDialogTest, FxRoutingOpensOnTheObjectsOrderAndCancelPutsItBack) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    uint8_t kept[20];
    std::memcpy(kept, o->ple_EffectOrder, 20);
    int orderLength = 0;
    while (orderLength < 20 && kept[orderLength]) ++orderLength;
    ASSERT_GE(orderLength, 2);
    std::string caption;
    int rows = -1;
    h.AnswerModalWith([&](pw::HWND dlg) {
        caption = pw::GetWindowString(dlg);
        rows = static_cast<int>(pw::SendMessage(pw::GetDlgItem(dlg, 1007), pw::LVM_GETITEMCOUNT, 0, 0));
        // The second row moved up, then Cancel.
        pw::LVITEM st;
        st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
        pw::SendMessage(pw::GetDlgItem(dlg, 1007), pw::LVM_SETITEMSTATE, 1, reinterpret_cast<pw::LPARAM>(&st));
        Click(dlg, 857);
        EXPECT_EQ(o->ple_EffectOrder[0], kept[1]);
        Click(dlg, pw::IDCANCEL);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 855, 0);
    h.Pump();
    EXPECT_EQ(caption, "Effect Routing - Object Editor");
    EXPECT_EQ(rows, orderLength);
    EXPECT_EQ(std::memcmp(o->ple_EffectOrder, kept, 20), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// An FX insert removed in the routing dialog comes back with Cancel and stays gone
// with OK.
TEST_F(ObjectEffectDialogTest, FxRoutingRemoveIsUndoneByCancelAndKeptByOk) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    h.AnswerModalWith([&](pw::HWND dlg) { Click(dlg, pw::IDOK); });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, kMultibandCommand, 0);
    h.Pump();
    ASSERT_NE(Multiband(o), nullptr);
    // The FX inserts shown row by row.
    const bool expanded = FxInsertsExpanded();
    FxInsertsExpanded() = true;
    for (const int end : {pw::IDCANCEL, pw::IDOK}) {
        SCOPED_TRACE(end);
        bool removed = false;
        h.AnswerModalWith([&](pw::HWND dlg) {
            pw::HWND list = pw::GetDlgItem(dlg, 1007);
            const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
            // The insert's row, from the last one up: selected, then "Remove".
            for (int row = rows - 1; row >= 0 && !removed; --row) {
                pw::LVITEM st;
                st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
                pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(row), reinterpret_cast<pw::LPARAM>(&st));
                pw::SendMessage(dlg, pw::WM_COMMAND, pw::MAKEWPARAM(863, pw::BN_CLICKED),
                                reinterpret_cast<pw::LPARAM>(pw::GetDlgItem(dlg, 863)));
                h.Pump();
                removed = Multiband(o) == nullptr;
            }
            Click(dlg, end);
        });
        pw::SendMessage(e->Handle(), pw::WM_COMMAND, 855, 0);
        h.Pump();
        EXPECT_TRUE(removed);
        if (end == pw::IDCANCEL) EXPECT_NE(Multiband(o), nullptr);
        else EXPECT_EQ(Multiband(o), nullptr);
    }
    FxInsertsExpanded() = expanded;
    EXPECT_EQ(h.UnansweredModals(), 0);
}

}  // namespace object_effect_dialog_test
