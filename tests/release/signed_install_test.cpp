// A signed installer installs exactly what the unsigned build does: the signature is
// appended to the file, and nothing the installer reads of itself (its resources, its own
// name for the sales channel) changes. Both run silently from copies of the same name on a
// machine without the product, and everything they leave is compared.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "install_checks.h"
#include "test_support.h"

using namespace testing_support;
using namespace install_checks;

namespace {

// The name carries a sales channel, so the channel file and the library that encodes it
// take part in the comparison.
const wchar_t kInstallerName[] = L"setup+signtest.exe";

std::wstring Replaced(std::wstring text, const std::wstring& what, const std::wstring& with) {
    for (size_t at = text.find(what); at != std::wstring::npos; at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

bool HasCertificateTable(const std::wstring& path) {
    std::string image;
    if (!ReadFileBytes(path, &image) || image.size() < sizeof(IMAGE_DOS_HEADER))
        return false;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(image.data());
    if (static_cast<size_t>(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS) > image.size())
        return false;
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(image.data() + dos->e_lfanew);
    return nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_SECURITY].Size != 0;
}

// What one silent installation left, with its folder written as "<folder>".
struct Installation {
    std::map<std::wstring, std::string> files;
    std::vector<std::wstring> children;
    std::vector<std::string> log;
    std::map<std::wstring, std::wstring> registry;
};

Installation Install(const std::wstring& installer, const std::wstring& name) {
    Installation result;
    ForgetProduct();
    std::wstring work = FreshDir(L"signed-install-" + name);
    std::wstring copy = work + L"\\" + kInstallerName;
    std::wstring folder = work + L"\\velora";
    std::wstring record = work + L"\\record.txt";
    EXPECT_TRUE(CopyFileW(installer.c_str(), copy.c_str(), FALSE)) << GetLastError();
    EXPECT_TRUE(RunSilent(copy, folder, record));
    // The icon animation is the last child of a silent run that does not start the product.
    for (const RecordLine& line : WaitForRecord(record, L"VLQuick64.exe", 10000))
        result.children.push_back(line.program + L" " + Replaced(line.Arguments(), folder, L"<folder>"));

    for (const std::wstring& file : FilesBelow(folder))
        ReadFileBytes(folder + L"\\" + file, &result.files[file]);
    std::string narrowFolder = WideToUtf8(folder);
    for (std::string line : ReadLogLines()) {
        for (size_t at = line.find(narrowFolder); at != std::string::npos; at = line.find(narrowFolder))
            line.replace(at, narrowFolder.size(), "<folder>");
        result.log.push_back(line);
    }
    const std::wstring key = std::wstring(kUninstallRoot) + L"\\Velora";
    for (const wchar_t* value : {L"DisplayName", L"InstallLocation", L"UninstallString", L"QuietUninstallString",
                                 L"DisplayIcon", L"Publisher", L"URLInfoAbout", L"URLUpdateInfo", L"HelpLink"}) {
        std::wstring data = L"<missing>";
        ReadString(key, value, &data);
        result.registry[value] = Replaced(data, folder, L"<folder>");
    }
    std::wstring path = L"<missing>";
    ReadString(L"SOFTWARE\\morva\\velora", L"path", &path);
    result.registry[L"vendor path"] = Replaced(path, folder, L"<folder>");
    return result;
}

}  // namespace

TEST(SignedInstaller, InstallsWhatTheUnsignedBuildInstalls) {
    const std::wstring signedSetup = VELORA_SIGNED_SETUP;
    ASSERT_TRUE(HasCertificateTable(signedSetup)) << "the signing test left no signed installer";
    ASSERT_FALSE(HasCertificateTable(SetupPath()));

    // Folders of one length: the log holds the length of every value that names the folder.
    Installation plain = Install(SetupPath(), L"run-1");
    Installation signedRun = Install(signedSetup, L"run-2");

    ASSERT_FALSE(plain.files.empty());
    EXPECT_EQ(plain.files.size(), signedRun.files.size());
    for (const auto& [path, bytes] : plain.files) {
        SCOPED_TRACE(WideToUtf8(path));
        auto other = signedRun.files.find(path);
        ASSERT_NE(other, signedRun.files.end()) << "missing after the signed installer";
        EXPECT_TRUE(other->second == bytes) << "sizes " << bytes.size() << " / " << other->second.size();
    }
    EXPECT_EQ(plain.children, signedRun.children);
    EXPECT_EQ(plain.log, signedRun.log);
    EXPECT_EQ(plain.registry, signedRun.registry);
    EXPECT_EQ(signedRun.registry[L"Publisher"], L"Morva Network Technology Co., Ltd.");
    EXPECT_TRUE(signedRun.files.count(L"config\\subSalesID.txt")) << "the sales channel was not written";

    // And what it installed is the payload as built.
    for (const PayloadSource& row : ReadPayloadSources()) {
        SCOPED_TRACE(row.path);
        std::wstring path = Utf8ToWide(row.path);
        for (wchar_t& c : path)
            c = c == L'/' ? L'\\' : c;
        auto installed = signedRun.files.find(path);
        ASSERT_NE(installed, signedRun.files.end());
        std::string expected;
        if (!row.source.empty()) {
            ASSERT_TRUE(ReadFileBytes(row.source, &expected));
        }
        EXPECT_TRUE(installed->second == expected);
    }
}
