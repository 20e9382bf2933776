// The build-time configuration of one product release, the payload table and the
// process-wide run-time options. Free of Windows headers so the rules that read it also
// build natively.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "common/path_size.h"
#include "payload_counts.h"  // generated from the payload build data

namespace velora {

constexpr int kAdditionalSoftwareSlots = 5;
constexpr int kFirstPayloadResourceId = 5000;

// A list of fixed 260-byte narrow entries, processed in stored order.
template <size_t N>
struct EntryList {
    int32_t count;
    char entries[N][kPathBytes];
};

struct AdditionalSoftwareSlot {
    char label[20];
    char command[1000];
    char statsId[1000];
};

using PayloadManifest = EntryList<kPayloadCount>;

struct InstallerConfig {
    const char* productWord;
    const char* productTitle;
    const char* licenceUrl;
    const char* shortName;
    const char* fullName;
    const char* statsStartCommand;
    const char* statsCancelCommand;
    const char* statsQuickCommand;
    uint8_t launchAfterInstall;
    const char* uninstallerName;
    const char* quietUninstallCommand;
    const wchar_t* publisherName;
    const wchar_t* publisherUrl;
    EntryList<kPreInstallDeletionSlots> preInstallDeletions;
    EntryList<5> uninstallEntries;
    EntryList<1> collectCommandsFresh;
    EntryList<1> collectCommandsKnown;
    PayloadManifest payload;
    uint8_t hideShortcutOption;
    uint8_t hideAutorunOption;
    uint8_t silentByDefault;
    uint8_t askIconsAfterInstall;
    AdditionalSoftwareSlot additionalSoftware[kAdditionalSoftwareSlots];
    // One line at the foot of the first page, beside the publisher's credit.
    const wchar_t* publisherNote;
};

// What one run of the install worker achieved, as its caller reports it: everything, nothing
// (it refused to start, so nothing was deleted or written), or an installation with parts
// missing that the install log names.
enum class InstallOutcome : uint8_t { Complete, NothingInstalled, Incomplete };

struct InstallOptions {
    char installDir[kPathBytes];
    uint8_t createIcons;
    uint8_t autorun;
    int32_t additionalSoftwareShown;
    int32_t additionalSoftwareSelected[kAdditionalSoftwareSlots];
    // Written once by the worker with release order, polled with acquire order.
    std::atomic<uint8_t> installDone;
    // Written by the worker before its release of installDone, so a reader that has seen
    // installDone at 1 with acquire order reads the final value.
    InstallOutcome installOutcome;
};

extern const InstallerConfig installerConfig;
extern InstallOptions installOptions;

// Resource identifier of payload entry `index` (type "IVL").
inline int PayloadResourceId(int index) {
    return kFirstPayloadResourceId + index;
}

}  // namespace velora
