// The statistics reporter against an HTTP server of the test's own on 127.0.0.1: a build
// of the reporter with that endpoint posts its event argument as the body; the release
// build, which has no endpoint, sends nothing; a server that does not answer, or no
// server at all, does not hold the reporter beyond the installer's wait.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "test_support.h"

using namespace testing_support;

namespace {

constexpr unsigned short kPort = 38471;  // the endpoint the test build of the reporter posts to
constexpr DWORD kInstallerWaitMs = 1000;

struct Request {
    std::string method;
    std::string target;
    std::string body;
};

// One listening socket on 127.0.0.1; serves one connection at a time on its own thread.
class LocalServer {
public:
    enum class Mode { Answer, Silent };

    explicit LocalServer(Mode mode) : mode_(mode) {
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(kPort);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        BOOL reuse = TRUE;
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&reuse), sizeof reuse);
        ok_ = bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && listen(listener_, 4) == 0;
        if (ok_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~LocalServer() {
        closesocket(listener_);
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return ok_; }
    int connections() const { return connections_.load(); }
    // Filled when a request was read completely.
    bool WaitForRequest(Request* request, DWORD timeoutMs) {
        HANDLE events[] = {requestDone_};
        if (WaitForMultipleObjects(1, events, FALSE, timeoutMs) != WAIT_OBJECT_0)
            return false;
        *request = request_;
        return true;
    }
    HANDLE accepted() const { return accepted_; }
    HANDLE closedByClient() const { return closedByClient_; }

private:
    void Serve() {
        for (;;) {
            SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET)
                return;
            ++connections_;
            SetEvent(accepted_);
            if (mode_ == Mode::Answer)
                Answer(client);
            else
                WaitForClose(client);
            closesocket(client);
        }
    }

    void Answer(SOCKET client) {
        std::string data;
        char buffer[4096];
        size_t headerEnd = std::string::npos;
        size_t length = 0;
        for (;;) {
            int got = recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return;
            data.append(buffer, got);
            if (headerEnd == std::string::npos && (headerEnd = data.find("\r\n\r\n")) != std::string::npos) {
                std::string headers = data.substr(0, headerEnd);
                for (char& c : headers)
                    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                size_t at = headers.find("content-length:");
                if (at != std::string::npos)
                    length = std::stoul(headers.substr(at + 15));
            }
            if (headerEnd != std::string::npos && data.size() >= headerEnd + 4 + length)
                break;
        }
        std::string requestLine = data.substr(0, data.find("\r\n"));
        request_.method = requestLine.substr(0, requestLine.find(' '));
        size_t targetStart = requestLine.find(' ') + 1;
        request_.target = requestLine.substr(targetStart, requestLine.find(' ', targetStart) - targetStart);
        request_.body = data.substr(headerEnd + 4, length);
        const char kReply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(client, kReply, sizeof kReply - 1, 0);
        SetEvent(requestDone_);
    }

    // Reads and never answers, until the client gives up and closes.
    void WaitForClose(SOCKET client) {
        char buffer[4096];
        while (recv(client, buffer, sizeof buffer, 0) > 0) {
        }
        SetEvent(closedByClient_);
    }

    Mode mode_;
    SOCKET listener_ = INVALID_SOCKET;
    bool ok_ = false;
    std::thread thread_;
    std::atomic<int> connections_{0};
    Request request_;
    HANDLE requestDone_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE accepted_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closedByClient_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
};

class StatsReporterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    static void TearDownTestSuite() { WSACleanup(); }
};

std::wstring LocalReporter() {
    return BinDir() + L"\\stats_reporter_local.exe";
}

HANDLE StartReporter(const std::wstring& program, const std::wstring& argument) {
    return StartProcess(L"\"" + program + L"\" " + argument, {}, L"");
}

struct EventCase {
    const wchar_t* argument;
    const char* body;  // UTF-8
};

const EventCase kEvents[] = {
    {L"BETA_2014/3.10230.23940/2 startinstall", "BETA_2014/3.10230.23940/2 startinstall"},
    {L"BETA_2014/3.10230.23940/3 cancelinstall", "BETA_2014/3.10230.23940/3 cancelinstall"},
    {L"BETA_2014/3.10230.23940/4 quickinstall", "BETA_2014/3.10230.23940/4 quickinstall"},
    {L"slot-7 canceladdsoftware", "slot-7 canceladdsoftware"},
    {L"\u52a0\u901f 1", "\xe5\x8a\xa0\xe9\x80\x9f 1"},
};

}  // namespace

TEST_F(StatsReporterTest, PostsTheEventArgument) {
    for (const EventCase& c : kEvents) {
        SCOPED_TRACE(c.body);
        LocalServer server(LocalServer::Mode::Answer);
        ASSERT_TRUE(server.ok());
        RunResult result = WaitProcess(StartReporter(LocalReporter(), c.argument), 30000);
        ASSERT_TRUE(result.started);
        EXPECT_EQ(result.exitCode, 0u);
        Request request;
        ASSERT_TRUE(server.WaitForRequest(&request, 5000));
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, "/stats");
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(server.connections(), 1);
    }
}

// The release build has no endpoint: it ends without connecting anywhere.
TEST_F(StatsReporterTest, ReleaseBuildSendsNothing) {
    LocalServer server(LocalServer::Mode::Answer);
    ASSERT_TRUE(server.ok());
    // The shipped reporter has no hook for tests: the stand-ins' record variable is ignored.
    std::wstring record = FreshDir(L"reporter_release") + L"\\record.txt";
    RunResult result = WaitProcess(StartProcess(L"\"" + BinDir() + L"\\StatsReporter.exe\" x startinstall",
                                                {{L"VELORA_RECORD", false, record}}, L""),
                                   30000);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0u);
    EXPECT_EQ(WaitForSingleObject(server.accepted(), 500), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(server.connections(), 0);
    EXPECT_FALSE(FileExists(record));
}

// Nobody listens: the reporter fails and ends, with no retry.
TEST_F(StatsReporterTest, NobodyListening) {
    RunResult result = WaitProcess(StartReporter(LocalReporter(), L"x startinstall"), 30000);
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 1u);
}

// A server that takes the request and never answers: the reporter gives up within the
// installer's wait for it, counted from the moment it connected.
TEST_F(StatsReporterTest, SilentServerDoesNotHoldTheReporter) {
    LocalServer server(LocalServer::Mode::Silent);
    ASSERT_TRUE(server.ok());
    HANDLE process = StartReporter(LocalReporter(), L"x startinstall");
    ASSERT_NE(process, nullptr);
    ASSERT_EQ(WaitForSingleObject(server.accepted(), 30000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(WaitForSingleObject(process, kInstallerWaitMs), static_cast<DWORD>(WAIT_OBJECT_0));
    RunResult result = WaitProcess(process, 30000);
    EXPECT_EQ(result.exitCode, 1u);
    EXPECT_EQ(WaitForSingleObject(server.closedByClient(), 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(server.connections(), 1);
}
