// The statistics reporter carried inside the installer. It sends its event argument (the
// whole command line after the program) to the statistics endpoint fixed at build time,
// as the body of one HTTP POST with short time-outs and no retry, so that it is done
// well within the installer's wait. Built without an endpoint it only exits. It runs
// elevated from the installer's temporary folder: its first act restricts DLL loading to
// the system folder, and WinHTTP, no DLL that Windows always maps from there, is loaded
// from there by full path.
#include <windows.h>

#include <winhttp.h>

#include <string>

#include "common/system_library.h"

#ifndef VELORA_STATS_ENDPOINT
#define VELORA_STATS_ENDPOINT L""
#endif

namespace {

// Each phase of the request may take this long; resolving, connecting, sending and
// receiving together stay under the installer's 1000 ms wait.
constexpr int kPhaseTimeoutMs = 200;
// Not every WinHTTP honours the phase time-outs (a server that takes the request and never
// answers can hold it for good), so the whole exchange also runs under this budget.
constexpr DWORD kTotalBudgetMs = 700;

// The command line after the program's own (possibly quoted) path.
const wchar_t* Arguments(const wchar_t* commandLine) {
    const wchar_t* p = commandLine;
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"')
            ++p;
        if (*p == L'"')
            ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t')
            ++p;
    }
    while (*p == L' ' || *p == L'\t')
        ++p;
    return p;
}

std::string ToUtf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// The WinHTTP functions the exchange uses, from the system folder's WinHTTP.
struct WinHttp {
    decltype(&WinHttpCrackUrl) crackUrl = nullptr;
    decltype(&WinHttpOpen) open = nullptr;
    decltype(&WinHttpSetTimeouts) setTimeouts = nullptr;
    decltype(&WinHttpConnect) connect = nullptr;
    decltype(&WinHttpOpenRequest) openRequest = nullptr;
    decltype(&WinHttpSendRequest) sendRequest = nullptr;
    decltype(&WinHttpReceiveResponse) receiveResponse = nullptr;
    decltype(&WinHttpCloseHandle) closeHandle = nullptr;
};
WinHttp winHttp;

// False when WinHTTP or one of its functions is missing: then nothing is sent. The module
// stays loaded until the process ends, which follows soon.
bool LoadWinHttp() {
    using velora::SystemFunction;
    HMODULE module = velora::LoadSystemLibrary(L"winhttp.dll");
    winHttp.crackUrl = SystemFunction<decltype(winHttp.crackUrl)>(module, "WinHttpCrackUrl");
    winHttp.open = SystemFunction<decltype(winHttp.open)>(module, "WinHttpOpen");
    winHttp.setTimeouts = SystemFunction<decltype(winHttp.setTimeouts)>(module, "WinHttpSetTimeouts");
    winHttp.connect = SystemFunction<decltype(winHttp.connect)>(module, "WinHttpConnect");
    winHttp.openRequest = SystemFunction<decltype(winHttp.openRequest)>(module, "WinHttpOpenRequest");
    winHttp.sendRequest = SystemFunction<decltype(winHttp.sendRequest)>(module, "WinHttpSendRequest");
    winHttp.receiveResponse = SystemFunction<decltype(winHttp.receiveResponse)>(module, "WinHttpReceiveResponse");
    winHttp.closeHandle = SystemFunction<decltype(winHttp.closeHandle)>(module, "WinHttpCloseHandle");
    return winHttp.crackUrl && winHttp.open && winHttp.setTimeouts && winHttp.connect && winHttp.openRequest &&
           winHttp.sendRequest && winHttp.receiveResponse && winHttp.closeHandle;
}

struct InternetHandle {
    HINTERNET h = nullptr;
    explicit InternetHandle(HINTERNET handle) : h(handle) {}
    ~InternetHandle() {
        if (h)
            winHttp.closeHandle(h);
    }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;
};

bool Send(const wchar_t* endpoint, const std::string& body) {
    URL_COMPONENTS url = {};
    url.dwStructSize = sizeof url;
    wchar_t host[256] = {};
    wchar_t path[1024] = {};
    url.lpszHostName = host;
    url.dwHostNameLength = ARRAYSIZE(host);
    url.lpszUrlPath = path;
    url.dwUrlPathLength = ARRAYSIZE(path);
    if (!winHttp.crackUrl(endpoint, 0, 0, &url))
        return false;

    InternetHandle session(winHttp.open(L"VeloraStats/1.0", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                        WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h)
        return false;
    winHttp.setTimeouts(session.h, kPhaseTimeoutMs, kPhaseTimeoutMs, kPhaseTimeoutMs, kPhaseTimeoutMs);
    InternetHandle connection(winHttp.connect(session.h, host, url.nPort, 0));
    if (!connection.h)
        return false;
    DWORD flags = url.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0;
    InternetHandle request(winHttp.openRequest(connection.h, L"POST", path[0] ? path : L"/", nullptr,
                                               WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags));
    if (!request.h)
        return false;
    const wchar_t kHeaders[] = L"Content-Type: text/plain; charset=utf-8\r\n";
    if (!winHttp.sendRequest(request.h, kHeaders, static_cast<DWORD>(-1), const_cast<char*>(body.data()),
                             static_cast<DWORD>(body.size()), static_cast<DWORD>(body.size()), 0))
        return false;
    return winHttp.receiveResponse(request.h, nullptr) != FALSE;
}

struct Exchange {
    const wchar_t* endpoint;
    std::string body;
};

DWORD WINAPI SendThread(LPVOID argument) {
    auto* exchange = static_cast<Exchange*>(argument);
    return Send(exchange->endpoint, exchange->body) ? 0 : 1;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    velora::RestrictDllSearch();
    const wchar_t* endpoint = VELORA_STATS_ENDPOINT;
    if (!endpoint[0])
        return 0;
    if (!LoadWinHttp())
        return 1;
    // Lives until the process ends: a request still running past the budget keeps using it
    // until the process exit ends its thread.
    static Exchange exchange{endpoint, ToUtf8(Arguments(GetCommandLineW()))};
    HANDLE thread = CreateThread(nullptr, 0, SendThread, &exchange, 0, nullptr);
    if (!thread)
        return 1;
    DWORD result = 1;
    if (WaitForSingleObject(thread, kTotalBudgetMs) == WAIT_OBJECT_0)
        GetExitCodeThread(thread, &result);
    CloseHandle(thread);
    // Ends the process, and with it a request that is still waiting for an answer.
    ExitProcess(result);
}
