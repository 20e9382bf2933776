// Helpers for the wizard's end-to-end tests: an interactive installer started in the prefix,
// its windows found from this process the way other programs find them (window properties,
// sizes, the owning process), real mouse and keyboard input through xdotool, a watcher
// window of this test, and screenshots of what a person sees.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "test_support.h"
#include "ui_support.h"

namespace wizard_support {

// Written out here rather than taken from the product, so a changed name shows.
extern const wchar_t kFirstPageMarker[];
extern const wchar_t kCommonDlgMarker[];
extern const wchar_t kProductMainMarker[];
constexpr UINT WM_WATCHER_ADD = 11224;
constexpr UINT WM_WATCHER_NOTIFY = 11226;

constexpr DWORD kWindowTimeoutMs = 30000;
// Extraction, the progress page's own pace and the finish notice.
constexpr DWORD kInstallTimeoutMs = 120000;

// The stand-in product, started by tests that need it running.
std::wstring StandInProductPath();

// Ends every installer and product process left in the prefix; returns how many it ended.
int KillLeftovers();

// ---- windows of another process
// The marked first page of process `pid` (visible or not), or null.
HWND FindFirstPage(DWORD pid);
// The marked product window of any process, or null.
HWND FindProductWindow();
// The visible message dialog (CCommonDlg) of `pid`, or null.
HWND FindNotice(DWORD pid);
// The visible quit confirmation of `pid`: 300 x 150, not a CCommonDlg.
HWND FindQuitDialog(DWORD pid);
// The visible custom page of `pid`: 550 x 400, titled "Velora", not the first page, with the
// folder box.
HWND FindCustomPage(DWORD pid);
// The visible progress page of `pid`: 550 x 400, neither the first nor a custom page.
HWND FindProgressPage(DWORD pid);
// The visible finish notice of `pid`: 306 x 93, topmost.
HWND FindFinishNotice(DWORD pid);
// Visible 550 x 400 top-level windows of `pid`.
int CountVisiblePages(DWORD pid);

// The window's layered alpha, or -1 while it has none.
int Alpha(HWND window);
// Waits until the visible window's alpha is 255; `samples` gets every distinct alpha seen.
bool WaitOpaque(HWND window, std::vector<int>* samples = nullptr, DWORD timeoutMs = 10000);
std::wstring WindowText(HWND window);
RECT WindowRect(HWND window);

// ---- input
// Moves the pointer to a client point of `window` and clicks there once; clicks follow each
// other with more than the double-click time between them.
void ClickAt(HWND window, int x, int y);
// Clicks the centre of the child `id` of `window`.
void ClickChild(HWND window, int id);
void PressKeys(const std::string& keys);
// Types ASCII text with the keyboard (single quotes excluded).
void TypeText(const std::string& text);
// Drags `window` by a point of its body from client point (x, y) by (dx, dy).
void DragBy(HWND window, int x, int y, int dx, int dy);

// ---- message dialogs
enum class Answer { Yes, No, Ok };
// Waits for the process's message dialog and gives its text; null on timeout.
HWND WaitNotice(DWORD pid, std::wstring* text, DWORD timeoutMs = kWindowTimeoutMs);
// Clicks the button and waits until the dialog is gone.
bool AnswerNotice(HWND notice, Answer answer);

// ---- screenshots
// Saves the screen area of `window` (with a margin) as <build>/wizard-shots/<name>.png.
void Shot(HWND window, const std::string& name);

// One interactive installer, ended by the test if it is still running at the end.
class Wizard {
public:
    Wizard() = default;
    ~Wizard();
    Wizard(const Wizard&) = delete;
    Wizard& operator=(const Wizard&) = delete;

    // Starts `exe` without arguments in `work`, recording into `record`; the template build's
    // default folder is `programFiles`\velora.
    bool Start(const std::wstring& exe,
               const std::wstring& work,
               const std::wstring& record,
               const std::wstring& programFiles,
               const std::vector<testing_support::EnvChange>& more = {});
    HANDLE process() const { return process_; }
    DWORD pid() const { return pid_; }
    bool Running() const;
    // Waits for the end and gives the exit code; the handle is closed afterwards.
    testing_support::RunResult Wait(DWORD timeoutMs);

    // Waits for the marked first page to be shown and opaque.
    HWND WaitFirstPage(std::vector<int>* alphas = nullptr, DWORD timeoutMs = kWindowTimeoutMs);
    // Clicks the custom-install link and waits for the custom page to be opaque.
    HWND OpenCustomPage(HWND firstPage);

private:
    HANDLE process_ = nullptr;
    DWORD pid_ = 0;
};

// A window of this test registered with the first page; it keeps every notification in
// the order of arrival with the tick it arrived at.
class Watcher {
public:
    struct Notification {
        int code;
        DWORD tick;
    };

    Watcher();
    bool Register(HWND firstPage);
    std::vector<int> Codes() const;

    std::vector<Notification> received;
    // Runs on the first notification of 95 or more, while the message is handled.
    std::function<void()> onFirstAbove94;
    // Runs on every notification, after it was kept.
    std::function<void(int code)> onEach;

private:
    ui_support::TestWindow window_;
};

}  // namespace wizard_support
