#include "common/installer_config.h"

// Build variants; the release configuration leaves all of them at 0.
#ifndef VELORA_HIDE_SHORTCUT_OPTION
#define VELORA_HIDE_SHORTCUT_OPTION 0
#endif
#ifndef VELORA_HIDE_AUTORUN_OPTION
#define VELORA_HIDE_AUTORUN_OPTION 0
#endif
#ifndef VELORA_SILENT_BY_DEFAULT
#define VELORA_SILENT_BY_DEFAULT 0
#endif
#ifndef VELORA_DEFAULT_INSTALL_DIR
#define VELORA_DEFAULT_INSTALL_DIR "{PROGRAMFILES}/velora"
#endif
// Additional software: the slots (label, command, statistics id) and which are offered.
#ifndef VELORA_ADDITIONAL_SOFTWARE
#define VELORA_ADDITIONAL_SOFTWARE
#endif
#ifndef VELORA_ADDITIONAL_SOFTWARE_OFFERED
#define VELORA_ADDITIONAL_SOFTWARE_OFFERED 0, 0, 0, 0, 0
#endif
#ifndef VELORA_ASK_ICONS_AFTER_INSTALL
#define VELORA_ASK_ICONS_AFTER_INSTALL 0
#endif

namespace velora {

// Narrow texts are code page 936 bytes; "\xcd\xf8\xd3\xce\xbc\xd3\xcb\xd9\xc6\xf7" is
// the product's Chinese descriptor (online-game accelerator).
const InstallerConfig installerConfig = {
    "velora",
    "Velora",
    "https://www.velora-net.com/html/userduty.htm",
    "Velora",
    "Velora\xcd\xf8\xd3\xce\xbc\xd3\xcb\xd9\xc6\xf7",
    "BETA_2014/3.10230.23940/2 startinstall",
    "BETA_2014/3.10230.23940/3 cancelinstall",
    "BETA_2014/3.10230.23940/4 quickinstall",
    1,
    "Uninstall.exe",
    "Uninstall.exe -s",
    L"Morva Network Technology Co., Ltd.",
    L"https://www.velora-net.com/",
    {kPreInstallDeletionCount,
     {
#include "pre_install_deletions.inc"
     }},
    {5,
     {
         "BETA_2014/3.10230.23940",
         "VersionCollect.exe BETA_2014/3.10230.23940 uninstall",
         "ResetNetWork.exe",
         "VLQuick.exe uninstall_icon",
         "VLQuick64.exe uninstall_icon",
     }},
    {1, {"VersionCollect.exe BETA_2014/3.10230.23940/0 install"}},
    {1, {"VersionCollect.exe BETA_2014/3.10230.23940/1 install"}},
    {kPayloadCount,
     {
#include "payload_entries.inc"
     }},
    VELORA_HIDE_SHORTCUT_OPTION,
    VELORA_HIDE_AUTORUN_OPTION,
    VELORA_SILENT_BY_DEFAULT,
    VELORA_ASK_ICONS_AFTER_INSTALL,
    {VELORA_ADDITIONAL_SOFTWARE},
    L"版本 3.10230",
};

InstallOptions installOptions = {
    VELORA_DEFAULT_INSTALL_DIR, 1, 1, 0, {VELORA_ADDITIONAL_SOFTWARE_OFFERED}, {0},
};

}  // namespace velora
