#include "common/codepage.h"

#include <windows.h>

namespace velora {

bool NarrowToWide(const char* in, wchar_t* out, size_t outSize) {
    if (outSize == 0)
        return false;
    int n = MultiByteToWideChar(kNarrowCodePage, 0, in, -1, out, static_cast<int>(outSize));
    if (n <= 0) {
        out[0] = 0;
        return false;
    }
    return true;
}

bool WideToNarrow(const wchar_t* in, char* out, size_t outSize, bool* exact) {
    if (outSize == 0)
        return false;
    BOOL usedDefault = FALSE;
    // Without WC_NO_BEST_FIT_CHARS a character with only a "best fit" becomes another
    // character silently, and a folder name with it names another folder.
    DWORD flags = exact ? WC_NO_BEST_FIT_CHARS : 0;
    int n = WideCharToMultiByte(kNarrowCodePage, flags, in, -1, out, static_cast<int>(outSize), nullptr,
                                exact ? &usedDefault : nullptr);
    if (n <= 0) {
        out[0] = 0;
        return false;
    }
    if (exact)
        *exact = !usedDefault;
    return true;
}

}  // namespace velora
