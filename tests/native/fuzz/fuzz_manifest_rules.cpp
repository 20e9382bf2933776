// Fuzzes the rules that read bytes an earlier installation or the installer's own file name
// supply: the manifest header, the channel identifier, and command lines formed from table
// entries. Results must stay inside their buffers and keep their stated properties.
#include <cstdint>
#include <cstring>
#include <string>

#include "install/command_rules.h"
#include "common/manifest_layout.h"
#include "integration/integration_rules.h"

using namespace velora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);

    ManifestHeader header = ReadManifestHeader(bytes, size);
    if (strnlen(header.link, sizeof header.link) >= sizeof header.link ||
        strnlen(header.name, sizeof header.name) >= sizeof header.name)
        __builtin_trap();
    IsInnoLogHeader(header.link);

    std::string text(bytes, strnlen(bytes, size));
    char channel[260];
    if (ChannelIdentifier(text.c_str(), channel)) {
        size_t n = strnlen(channel, sizeof channel);
        // The identifier is a part of the path, never longer than it, never empty.
        if (n == 0 || n >= sizeof channel || text.find(channel) == std::string::npos)
            __builtin_trap();
    }

    char command[260];
    size_t half = text.size() / 2;
    std::string folder = text.substr(0, half), entry = text.substr(half);
    if (FormTableCommand(command, folder.c_str(), entry.c_str())) {
        if (command[0] != '"' || strnlen(command, sizeof command) >= sizeof command)
            __builtin_trap();
    } else if (command[0] != 0) {
        __builtin_trap();
    }

    std::wstring wide(text.begin(), text.end());
    IsSafeUninstallKeyName(wide.c_str());
    IsPlainFileName(wide.c_str());
    RegistryRootFromName(text.c_str());
    return 0;
}
