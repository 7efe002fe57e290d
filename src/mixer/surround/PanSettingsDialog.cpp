// The surround panner's pan settings dialog.
#include "mixer/surround/PanSettingsDialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/base/Messages.h"
#include "engine/signal/Surround.h"
#include "platform/win/controls/Controls.h"
#include "platform/win/dialogs/Dialog.h"
#include "platform/win/dialogs/DialogClass.h"

namespace pw = plat::win;

float PanSettingsOffset(double db) {
    if (!std::isfinite(db)) db = 0;
    return static_cast<float>(std::pow(10.0, std::clamp(db, -90.0, 10.0) / 20.0));
}

float PanSettingsLevel(double db) {
    if (!std::isfinite(db)) db = 0;
    return static_cast<float>(std::clamp(db, -30.0, 10.0));
}

namespace {
class PanSettingsDialog : public pw::DialogWindow {
public:
    PanSettingsDialog(pw::HWND parent, ProjektInfo* pi, SurroundPanInfo* sp, int32_t track,
                      void (*changed)(void*, bool), void* context)
        : DialogWindow(kPanSettingsTemplate, parent), pi_(pi), sp_(sp), track_(track), changed_(changed),
          context_(context) {}

protected:
    bool OnInitDialog() override {
        char caption[96];
        std::snprintf(caption, sizeof caption, "%s", LoadResString(18, "Surround Pannings Settings Track"));
        std::string text = caption;
        if (track_ + 1 != 0) text += " " + std::to_string(track_ + 1);
        pw::SetWindowText(Handle(), text.c_str());
        pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_SETRANGE, 0, 100);
        if (sp_ && sp_->PannerMode == 1)
            for (int id : {static_cast<int>(kPanSetCharacterBar), 4071, 4072, 4073, 4074, static_cast<int>(kPanSetLinear), static_cast<int>(kPanSetLogarithmic)})
                pw::ShowWindow(Item(id), pw::SW_HIDE);
        Show();
        return true;
    }

    bool OnCommand(int id, int code, pw::HWND) override {
        if (filling_ || !sp_) return false;
        const auto value = [&](int item) {
            std::string t = pw::GetDlgItemString(Handle(), item);
            if (t.size() > 12) t.resize(12);
            return std::atof(t.c_str());
        };
        switch (id) {
            case kPanSetPosX:
            case kPanSetPosY:
                if (code != pw::EN_CHANGE) return false;
                if (id == kPanSetPosX) sp_->PosX[0] = std::clamp(static_cast<int32_t>(value(id)), 0, 1000);
                else sp_->PosY[0] = std::clamp(static_cast<int32_t>(value(id)), 0, 666);
                return true;
            case kPanSetCharacter:
                if (code != pw::EN_CHANGE) return false;
                sp_->FadeCurvePara = static_cast<float>(value(id));
                Changed(false);
                return true;
            case kPanSetSigmaLevel:
            case kPanSetOffset:
                if (code != pw::EN_KILLFOCUS) return false;
                if (id == kPanSetSigmaLevel) sp_->SigmaConstLevel = PanSettingsLevel(value(id));
                else sp_->FadeOffset = PanSettingsOffset(value(id));
                Changed(false);
                Show();
                return true;
            case kPanSetAutoLength:
            case kPanSetSigmaOn:
            case kPanSetLink:
                if (code != pw::BN_CLICKED) return false;
                {
                    const int on = pw::IsDlgButtonChecked(Handle(), id) == pw::BST_CHECKED ? 1 : 0;
                    if (id == kPanSetAutoLength) sp_->AutoLengthMode = on;
                    else if (id == kPanSetSigmaOn) sp_->SigmaKonstFlag = on;
                    else if (SurroundSetup* s = GetSurroundSetup(pi_)) s->LinkAllTracks = on;
                }
                Changed(false);
                Show();
                return true;
            case kPanSetLinear:
            case kPanSetLogarithmic: return code == pw::BN_CLICKED;
            case kPanSetCopyAll:
                if (code != pw::BN_CLICKED) return false;
                Changed(true);
                return true;
            default: return false;
        }
    }

    intptr_t OnMessage(pw::UINT msg, pw::WPARAM w, pw::LPARAM l, bool* handled) override {
        if (msg == pw::WM_VSCROLL && sp_ && reinterpret_cast<pw::HWND>(l) == Item(kPanSetCharacterBar)) {
            // The bar runs from 100 at the top to 0 at the bottom.
            int pos = 100 - static_cast<int>(pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_GETPOS, 0, 0));
            switch (pw::LOWORD(w)) {
                case pw::SB_LINEUP: pos += 1; break;
                case pw::SB_LINEDOWN: pos -= 1; break;
                case pw::SB_PAGEUP: pos += 10; break;
                case pw::SB_PAGEDOWN: pos -= 10; break;
                case pw::SB_THUMBTRACK:
                case pw::SB_THUMBPOSITION: pos = 100 - static_cast<int>(pw::HIWORD(w)); break;
                default: break;
            }
            sp_->FadeCurvePara = static_cast<float>(std::clamp(pos, 0, 100));
            Changed(false);
            Show();
            *handled = true;
            return 0;
        }
        return DialogWindow::OnMessage(msg, w, l, handled);
    }

private:
    void Changed(bool copyAll) {
        if (changed_) changed_(context_, copyAll);
    }
    void Show() {
        filling_ = true;
        char text[32];
        // An offset of exactly 0 becomes the -90 dB factor, so that it shows -90.
        if (sp_->FadeOffset == 0.0f) sp_->FadeOffset = static_cast<float>(std::pow(10.0, -90.0 / 20.0));
        const auto put = [&](int id, const char* format, double v) {
            std::snprintf(text, sizeof text, format, v);
            pw::SetDlgItemText(Handle(), id, text);
        };
        std::snprintf(text, sizeof text, "%d", static_cast<int>(sp_->PosX[0]));
        pw::SetDlgItemText(Handle(), kPanSetPosX, text);
        std::snprintf(text, sizeof text, "%d", static_cast<int>(sp_->PosY[0]));
        pw::SetDlgItemText(Handle(), kPanSetPosY, text);
        put(kPanSetCharacter, "%.2f", sp_->FadeCurvePara);
        put(kPanSetSigmaLevel, "%.2f", sp_->SigmaConstLevel);
        put(kPanSetOffset, "%.2f", 20 * std::log10(sp_->FadeOffset));
        std::snprintf(text, sizeof text, "%d", static_cast<int>(sp_->FadeLenght));
        pw::SetDlgItemText(Handle(), kPanSetFadeLength, text);
        pw::CheckDlgButton(Handle(), kPanSetAutoLength, sp_->AutoLengthMode ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        pw::CheckDlgButton(Handle(), kPanSetSigmaOn, sp_->SigmaKonstFlag ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        SurroundSetup* s = GetSurroundSetup(pi_);
        pw::CheckDlgButton(Handle(), kPanSetLink, s && s->LinkAllTracks == 1 ? pw::BST_CHECKED : pw::BST_UNCHECKED);
        pw::CheckDlgButton(Handle(), kPanSetLinear, pw::BST_CHECKED);
        pw::EnableWindow(Item(kPanSetFadeLength), !sp_->AutoLengthMode);
        pw::EnableWindow(Item(kPanSetSigmaLevel), sp_->SigmaKonstFlag != 0);
        pw::SendMessage(Item(kPanSetCharacterBar), pw::SBM_SETPOS,
                        static_cast<pw::WPARAM>(100 - std::clamp(static_cast<int>(sp_->FadeCurvePara), 0, 100)), 1);
        filling_ = false;
    }

    ProjektInfo* pi_;
    SurroundPanInfo* sp_;
    int32_t track_;
    void (*changed_)(void*, bool);
    void* context_;
    bool filling_ = false;
};
}  // namespace

int RunPanSettingsDialog(pw::HWND parent, ProjektInfo* pi, SurroundPanInfo* sp, int32_t track,
                         void (*changed)(void*, bool), void* context) {
    if (!sp) return 0;
    PanSettingsDialog dialog(parent, pi, sp, track, changed, context);
    return dialog.DoModal() == pw::IDOK ? 1 : 0;
}
