// The keyboard lane's click rule.
#include "ui/custom/CZNKeybCtrl.h"

#include <algorithm>

// Clears the selection, then turns each click on a key from 0 to 127 into edits of selected: a
// plain click toggles, Shift fills towards a selected neighbour, and Ctrl copies the opposite of
// the key's state to keys twelve apart.
CZNKeybCtrl::CZNKeybCtrl() { std::fill(std::begin(selected), std::end(selected), uint8_t{0}); }

void CZNKeybCtrl::OnKeyClick(int n, int flags) {
    const int lo = lowestKey, c = keyCount;
    if (n < 0 || n >= 128) return;
    const bool shift = flags & 4, ctrl = flags & 8;
    if (!shift && !ctrl) selected[n] = !selected[n];
    if (shift) {
        int a = n, b = n;
        for (int k = n; k < c; ++k)
            if (selected[k]) {
                a = k;
                break;
            }
        for (int k = n; k > lo; --k)
            if (selected[k]) {
                b = k;
                break;
            }
        if (b == n && n == lo && selected[lo]) b = lo;
        const int below = n - b, above = a - n;
        // With keys 60 and 64 selected, a Shift click on 62 gives below 2 and above 2; the tie
        // goes upwards and selects 62 to 64.
        if (below < 1 || (above <= below && a != n)) {
            for (int k = n; k <= std::max(a, n); ++k) selected[k] = 1;
        } else {
            for (int k = b; k <= n; ++k) selected[k] = 1;
        }
    }
    if (ctrl) {
        const int k = (c - lo) / 12;
        const uint8_t set = selected[n] ? 0 : 1;
        for (int j = -k; j < k; ++j) {
            const int note = std::clamp(n + 12 * j, lo, c - 1);
            selected[note] = set;
        }
    }
    updateWord = 0x2000;
}
