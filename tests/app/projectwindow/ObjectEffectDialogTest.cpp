// An object's effects edited from the object editor: the editor works on a live copy
// in the object's chain, so Cancel leaves the chain exactly as it was (the same
// effect, still bypassed, its settings kept) while OK without a change leaves it
// switched on and unbypassed; "FX / Routing ..." opens the effect routing on the
// object's own order, and a changed order stays after Cancel.
#include <gtest/gtest.h>

#include "mixer/effects/EffectRouting.h"

#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "AudioEffects/core/AudioEffect.h"
#include "app/ObjectEditorFixture.h"
#include "engine/Lists.h"
#include "engine/base/Progress.h"
#include "engine/memory/Memory.h"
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

TEST_F(ObjectEffectDialogTest, FxRoutingOpensOnTheObjectsOrderAndCancelKeepsTheNewOrder) {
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
    // Cancel undoes the chain's changes only: the first two kinds stay exchanged.
    EXPECT_EQ(o->ple_EffectOrder[0], kept[1]);
    EXPECT_EQ(o->ple_EffectOrder[1], kept[0]);
    EXPECT_EQ(std::memcmp(o->ple_EffectOrder + 2, kept + 2, 18), 0);
    EXPECT_EQ(h.UnansweredModals(), 0);
}

// The routing of an object: the track's buttons (order clipboard, input and output
// and settings for every track) are not shown, Play/Stop plays; "AUX Send (Post)"
// neither moves nor lets the row above it move down onto its place.
TEST_F(ObjectEffectDialogTest, FxRoutingOfAnObjectKeepsItsPostFaderSendAndOffersNoTrackButtons) {
    PlayListEntry* o = Object(0, 0);
    CFadeObject* e = OpenEditorOn(o);
    ASSERT_NE(e, nullptr);
    uint8_t kept[20];
    std::memcpy(kept, o->ple_EffectOrder, 20);
    std::vector<int> shownTrackButtons;
    bool playEnabled = false, played = false;
    h.AnswerModalWith([&](pw::HWND dlg) {
        for (int id : {515, 516, 462, 463, 862, 864})
            if (pw::IsWindowVisible(pw::GetDlgItem(dlg, id))) shownTrackButtons.push_back(id);
        playEnabled = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 189));
        pw::HWND list = pw::GetDlgItem(dlg, 1007);
        int post = -1;
        const int rows = static_cast<int>(pw::SendMessage(list, pw::LVM_GETITEMCOUNT, 0, 0));
        for (int r = 0; r < rows; ++r) {
            pw::LVITEM cell;
            pw::SendMessage(list, pw::LVM_GETITEMTEXT, static_cast<pw::WPARAM>(r), reinterpret_cast<pw::LPARAM>(&cell));
            if (cell.text.find("AUX Send (Post)") != std::string::npos) post = r;
        }
        ASSERT_GT(post, 0);
        // The send itself up, the row above it down.
        const struct {
            int row, button;
        } moves[] = {{post, 857}, {post - 1, 117}};
        for (const auto& m : moves) {
            SCOPED_TRACE(m.button);
            pw::LVITEM st;
            st.state = st.stateMask = pw::LVIS_SELECTED | pw::LVIS_FOCUSED;
            pw::SendMessage(list, pw::LVM_SETITEMSTATE, static_cast<pw::WPARAM>(m.row), reinterpret_cast<pw::LPARAM>(&st));
            Click(dlg, m.button);
            EXPECT_EQ(std::memcmp(o->ple_EffectOrder, kept, 20), 0);
        }
        Click(dlg, 189);
        played = PlaybackActive;
        if (PlaybackActive) Click(dlg, 189);
        Click(dlg, pw::IDOK);
    });
    pw::SendMessage(e->Handle(), pw::WM_COMMAND, 855, 0);
    h.Pump();
    EXPECT_EQ(shownTrackButtons, std::vector<int>{});
    EXPECT_TRUE(playEnabled);
    EXPECT_TRUE(played);
    EXPECT_FALSE(PlaybackActive);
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


// Effect settings copied in one object's routing and pasted in another's: the second
// object takes the first one's order, processing switches, dynamics block and FX
// insert (its own copies of them) and keeps its volume.
TEST_F(ObjectEffectDialogTest, FxRoutingCopiesAndPastesTheEffectSettingsOfAnObject) {
    PlayListEntry* from = Object(0, 0);
    PlayListEntry* to = Object(0, 1);
    ASSERT_NE(to, nullptr);
    std::swap(from->ple_EffectOrder[0], from->ple_EffectOrder[1]);
    from->ple_Flags2 |= 0x1000u | 0x400u;  // dynamics and equalizer on
    from->ple_Dynamics = AllocRecord<DynamicsBlock>(1);
    ASSERT_NE(from->ple_Dynamics, nullptr);
    *from->ple_Dynamics = DynamicsBlock{};
    from->ple_Dynamics->threshold = -18.0f;
    from->ple_Dynamics->ratio = 3.0f;
    CAudioEffect* insert = static_cast<CAudioEffect*>(GetObjectSlotHooks().getObjectEffect(v, from, 234, true));
    ASSERT_NE(insert, nullptr);
    ple_Volume(to) = 40000;
    auto routing = [&](PlayListEntry* o, int button, bool* pasteOffered) {
        CFadeObject* e = OpenEditorOn(o);
        ASSERT_NE(e, nullptr);
        h.AnswerModalWith([&, button, pasteOffered](pw::HWND dlg) {
            if (pasteOffered) *pasteOffered = pw::IsWindowEnabled(pw::GetDlgItem(dlg, 518));
            Click(dlg, button);
            Click(dlg, pw::IDOK);
        });
        pw::SendMessage(e->Handle(), pw::WM_COMMAND, 855, 0);
        h.Pump();
        EXPECT_EQ(h.UnansweredModals(), 0);
        pw::SendMessage(e->Handle(), pw::WM_CLOSE, 0, 0);
        h.Pump();
    };
    routing(from, 517, nullptr);
    bool pasteOffered = false;
    routing(to, 518, &pasteOffered);
    EXPECT_TRUE(pasteOffered);
    EXPECT_EQ(std::memcmp(to->ple_EffectOrder, from->ple_EffectOrder, 20), 0);
    EXPECT_EQ(to->ple_Flags2 & (0x1000u | 0x400u), 0x1000u | 0x400u);
    ASSERT_NE(to->ple_Dynamics, nullptr);
    EXPECT_NE(to->ple_Dynamics, from->ple_Dynamics);
    EXPECT_EQ(to->ple_Dynamics->threshold, -18.0f);
    EXPECT_EQ(to->ple_Dynamics->ratio, 3.0f);
    CAudioEffect* pasted = Multiband(to);
    ASSERT_NE(pasted, nullptr);
    EXPECT_NE(pasted, Multiband(from));
    EXPECT_EQ(pasted->GetEffectId(), Multiband(from)->GetEffectId());
    EXPECT_EQ(ple_Volume(to), 40000);
}

}  // namespace object_effect_dialog_test
