// The "Choose Wave Codec" dialog (505) of the WAV exporter: "No compression" with
// its PCM formats and sample rates, or a codec of the codec table with the formats it
// can make from the exporter's source format.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "media/ACMExport.h"
#include "platform/win/dialogs/DialogClass.h"

// A typed or chosen rate box text as a rate: the number when it lies above 100 and
// below 1000000, else 0 (the rate stays).
int32_t AcmRateFromText(const std::string& text);

class CACMCodec : public plat::win::DialogWindow {
public:
    explicit CACMCodec(CACMExport* exporter, plat::win::HWND parent = nullptr);
    // 1 when "No compression" was confirmed.
    bool NoCompression() const { return noCompression_; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    bool OnCommand(int id, int code, plat::win::HWND control) override;

private:
    struct Pair {
        int driver;
        uint16_t tag;
    };
    void FillFormats(int codecRow, bool takeSource);
    void OnRateChange();
    bool FormatPasses(const std::vector<uint8_t>& packed) const;

    CACMExport* exporter_;
    std::vector<Pair> pairs_;
    std::vector<std::vector<uint8_t>> rowFormats_;  // the formats of the listed rows (codec pairs)
    bool noCompression_ = false;
};
