#include "integration/sales_channel.h"

#include <windows.h>

#include <shlwapi.h>

#include <string>

#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/path_size.h"
#include "integration/integration_rules.h"

namespace velora {

namespace {

constexpr int kEncodedBytes = 500;
using EncodeFn =
    int (*)(unsigned char* out, int* outLength, const unsigned char* in, int inLength, int mode, int flags);

}  // namespace

bool WriteSalesChannelFile(const wchar_t* folder) {
    char installerPath[kPathBytes] = {};
    DWORD n = GetModuleFileNameA(nullptr, installerPath, sizeof installerPath);
    if (n == 0 || n >= sizeof installerPath)
        return false;
    char channel[kPathBytes];
    if (!ChannelIdentifier(installerPath, channel))
        return false;

    wchar_t configDir[kPathBytes];
    wchar_t library[kPathBytes];
    wchar_t channelFile[kPathBytes];
    if (!CopyText(configDir, folder) || !AppendText(configDir, L"\\config") || !CopyText(library, folder) ||
        !AppendText(library, L"\\js.dll") || !CopyText(channelFile, configDir) ||
        !AppendText(channelFile, L"\\subSalesID.txt"))
        return false;
    if (!PathIsDirectoryW(configDir))
        CreateDirectoryW(configDir, nullptr);

    // The library stays loaded for the rest of the run, as the product expects of its
    // callers.
    HMODULE js = LoadLibraryW(library);
    if (!js)
        return false;
    auto encode = reinterpret_cast<EncodeFn>(GetProcAddress(js, "velora_encode"));
    if (!encode)
        return false;
    unsigned char encoded[kEncodedBytes] = {};
    int encodedLength = kEncodedBytes;
    if (encode(encoded, &encodedLength, reinterpret_cast<const unsigned char*>(channel),
               static_cast<int>(lstrlenA(channel)), 1, 0) != 0)
        return false;

    UniqueFile file(CreateFileW(channelFile, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid())
        return true;
    if (encoded[0] != 0) {
        // A length the library reports beyond its buffer is not believed.
        int length = encodedLength < 0 ? 0 : (encodedLength > kEncodedBytes ? kEncodedBytes : encodedLength);
        // Text mode: a line feed is stored as CR LF.
        std::string text;
        for (int i = 0; i < length; ++i) {
            if (encoded[i] == '\n')
                text += '\r';
            text += static_cast<char>(encoded[i]);
        }
        DWORD written = 0;
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    return true;
}

}  // namespace velora
