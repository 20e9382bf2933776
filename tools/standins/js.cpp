// Stand-in for the product's library "js.dll". Its export velora_encode turns the input
// into "VE1:" followed by the bytes XOR 0x5A as upper-case hex: reversible, and never
// containing a line break or a NUL.
#include <windows.h>

extern "C" __declspec(dllexport) int velora_encode(unsigned char* out, int* outLength, const unsigned char* in,
                                                   int inLength, int mode, int flags) {
    if (!out || !outLength || !in || inLength < 0 || mode != 1 || flags != 0)
        return 1;
    const char kHex[] = "0123456789ABCDEF";
    int needed = 4 + 2 * inLength;
    if (needed > *outLength)
        return 2;
    out[0] = 'V', out[1] = 'E', out[2] = '1', out[3] = ':';
    for (int i = 0; i < inLength; ++i) {
        unsigned char b = in[i] ^ 0x5A;
        out[4 + 2 * i] = kHex[b >> 4];
        out[5 + 2 * i] = kHex[b & 15];
    }
    *outLength = needed;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) {
    return TRUE;
}
