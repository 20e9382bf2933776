#include "install/folder_rights.h"

#include <aclapi.h>

#include <vector>

#include "common/path_size.h"
#include "install/file_ops.h"

namespace velora {

namespace {

struct WellKnownSid {
    BYTE bytes[SECURITY_MAX_SID_SIZE];
    PSID get() { return bytes; }
};

bool MakeSid(WELL_KNOWN_SID_TYPE type, WellKnownSid* sid) {
    DWORD size = sizeof sid->bytes;
    return CreateWellKnownSid(type, nullptr, sid->bytes, &size) != FALSE;
}

// The rights would be set on whatever a link points to, and a volume without rights (FAT)
// would take the call and keep nothing.
DWORD CheckFolderKeepsRights(const wchar_t* folder) {
    DWORD attributes = GetFileAttributesW(folder);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return GetLastError();
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY))
        return ERROR_DIRECTORY;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return kErrorThroughLink;
    wchar_t volume[kPathBytes];
    DWORD flags = 0;
    if (!GetVolumePathNameW(folder, volume, kPathBytes) ||
        !GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return GetLastError();
    return (flags & FILE_PERSISTENT_ACLS) ? ERROR_SUCCESS : ERROR_NOT_SUPPORTED;
}

}  // namespace

DWORD SetInstallFolderRights(const wchar_t* folder) {
    DWORD error = CheckFolderKeepsRights(folder);
    if (error != ERROR_SUCCESS)
        return error;

    WellKnownSid system, administrators, users;
    if (!MakeSid(WinLocalSystemSid, &system) || !MakeSid(WinBuiltinAdministratorsSid, &administrators) ||
        !MakeSid(WinBuiltinUsersSid, &users))
        return GetLastError();
    struct Entry {
        PSID sid;
        DWORD rights;
    } entries[] = {
        {system.get(), FILE_ALL_ACCESS},
        {administrators.get(), FILE_ALL_ACCESS},
        {users.get(), FILE_GENERIC_READ | FILE_GENERIC_EXECUTE},
    };
    DWORD size = sizeof(ACL);
    for (const Entry& entry : entries)
        size += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(entry.sid);
    std::vector<DWORD> buffer((size + sizeof(DWORD) - 1) / sizeof(DWORD));
    PACL acl = reinterpret_cast<PACL>(buffer.data());
    if (!InitializeAcl(acl, size, ACL_REVISION))
        return GetLastError();
    for (const Entry& entry : entries) {
        if (!AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE, entry.rights,
                                   entry.sid))
            return GetLastError();
    }
    // Owned by Administrators: whoever made the folder could otherwise change its access list
    // again, as its owner. Setting it by name lets the system pass the entries
    // on to what the folder already holds, replacing what those inherited from the drive.
    return SetNamedSecurityInfoW(
        const_cast<wchar_t*>(folder), SE_FILE_OBJECT,
        OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        administrators.get(), nullptr, acl, nullptr);
}

}  // namespace velora
