#include "install/nt_calls.h"

#include "common/fixed_text.h"

namespace velora {

namespace {

template <typename Fn>
void Find(HMODULE ntdll, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(ntdll, name)));
}

NtCalls Load() {
    NtCalls calls;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return calls;
    Find(ntdll, "NtCreateFile", &calls.createFile);
    Find(ntdll, "NtQueryInformationFile", &calls.queryInformationFile);
    Find(ntdll, "NtSetInformationFile", &calls.setInformationFile);
    Find(ntdll, "NtQueryDirectoryFile", &calls.queryDirectoryFile);
    Find(ntdll, "NtQueryVolumeInformationFile", &calls.queryVolumeInformationFile);
    Find(ntdll, "RtlNtStatusToDosError", &calls.statusToError);
    Find(ntdll, "NtQueryObject", &calls.queryObject);
    Find(ntdll, "NtAreMappedFilesTheSame", &calls.areMappedFilesTheSame);
    calls.loaded = calls.createFile && calls.queryInformationFile && calls.setInformationFile &&
                   calls.queryDirectoryFile && calls.queryVolumeInformationFile && calls.statusToError &&
                   calls.queryObject;
    return calls;
}

// Looked up before the program's first line (ntdll is in every process), so that every thread
// finds them ready without a guard.
const NtCalls loadedCalls = Load();

}  // namespace

const NtCalls& Nt() {
    return loadedCalls;
}

DWORD ErrorFromStatus(LONG status) {
    return Nt().statusToError ? Nt().statusToError(status) : ERROR_INVALID_FUNCTION;
}

LONG OpenRelative(HANDLE root,
                  const wchar_t* name,
                  ACCESS_MASK access,
                  ULONG share,
                  ULONG disposition,
                  ULONG options,
                  PSECURITY_DESCRIPTOR descriptor,
                  HANDLE* out,
                  bool followLinks) {
    *out = INVALID_HANDLE_VALUE;
    if (!Nt().loaded)
        return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
    size_t length = BoundedLength(name, 32768);
    if (length * sizeof(wchar_t) > 0xFFF0)
        return static_cast<LONG>(0xC0000033);  // STATUS_OBJECT_NAME_INVALID
    UNICODE_STRING text;
    text.Buffer = const_cast<wchar_t*>(name);
    text.Length = static_cast<USHORT>(length * sizeof(wchar_t));
    text.MaximumLength = text.Length;
    OBJECT_ATTRIBUTES object;
    InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, root, descriptor);
    IO_STATUS_BLOCK status = {};
    HANDLE handle = INVALID_HANDLE_VALUE;
    LONG result = Nt().createFile(&handle, access | SYNCHRONIZE | FILE_READ_ATTRIBUTES, &object, &status, nullptr,
                                  FILE_ATTRIBUTE_NORMAL, share, disposition,
                                  options | (followLinks ? 0 : kFileOpenReparsePoint) | FILE_SYNCHRONOUS_IO_NONALERT,
                                  nullptr, 0);
    if (result >= 0)
        *out = handle;
    return result;
}

bool ObjectName(HANDLE handle, std::wstring* name) {
    if (!Nt().loaded)
        return false;
    // OBJECT_NAME_INFORMATION: a counted string followed by its characters.
    alignas(8) unsigned char buffer[4096 * sizeof(wchar_t) + sizeof(UNICODE_STRING)];
    ULONG returned = 0;
    constexpr ULONG kObjectNameInformation = 1;
    if (Nt().queryObject(handle, kObjectNameInformation, buffer, sizeof buffer, &returned) < 0)
        return false;
    const auto* text = reinterpret_cast<const UNICODE_STRING*>(buffer);
    if (!text->Buffer || text->Length == 0)
        return false;
    name->assign(text->Buffer, text->Length / sizeof(wchar_t));
    return true;
}

}  // namespace velora
