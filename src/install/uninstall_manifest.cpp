#include "install/uninstall_manifest.h"

#include <windows.h>

#include <string>

#include "common/codepage.h"
#include "common/fixed_text.h"
#include "common/handle.h"
#include "common/install_log.h"
#include "common/installer_config.h"
#include "common/manifest_layout.h"
#include "install/payload_failures.h"

namespace velora {

namespace {

// Gives readers that poll the folder time to see the finished manifest before the next
// steps start writing shortcuts and registry entries.
constexpr DWORD kPauseAfterManifestMs = 200;

}  // namespace

bool WriteUninstallManifest(const wchar_t* folder) {
    InstallLog log(InstallLog::Mode::Truncate);
    LogPayloadFailures(log);

    wchar_t path[kPathBytes];
    if (!CopyText(path, folder) || !AppendText(path, L"\\uninstall.dat")) {
        log.Line("manifest path too long, skipped");
        return false;
    }
    if (GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) {
        log.Line("path file exit");
        DeleteFileW(path);
    }

    // Formed before the file is made: an empty manifest would tell the product's uninstaller
    // and later installers that there is nothing to remove.
    const auto& list = installerConfig.uninstallEntries;
    const char* entries[sizeof list.entries / sizeof list.entries[0]];
    for (int i = 0; i < list.count; ++i)
        entries[i] = list.entries[i];
    std::string bytes;
    bool formed = FormUninstallManifest(installerConfig.fullName, installerConfig.shortName, entries,
                                        static_cast<size_t>(list.count), &bytes);
    char narrowPath[kPathBytes * 2];
    WideToNarrow(path, narrowPath);
    if (!formed) {
        // A name that does not fit its field would be read back as another name.
        log.Line(narrowPath);
        log.Line("manifest field too long, nothing written");
        return false;
    }

    UniqueFile file(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD error = file.valid() ? 0 : GetLastError();
    log.Line(narrowPath);
    if (!file.valid()) {
        log.Line("open failed");
        log.Line("error code   ", error);
        return false;
    }
    log.Line("create file succeed");
    DWORD written = 0;
    BOOL ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    if (!ok || written != bytes.size()) {
        // A manifest cut short would be read back with its later names missing; none is
        // better. A write that stops short without an error has met a full disk.
        DWORD writeError = ok ? ERROR_DISK_FULL : GetLastError();
        file.reset();
        DeleteFileW(path);
        log.Line("write failed");
        log.Line("error code   ", writeError);
        return false;
    }
    file.reset();
    Sleep(kPauseAfterManifestMs);
    return true;
}

}  // namespace velora
