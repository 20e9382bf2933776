/*
 * Runs a thread's message loop and keeps the process-wide table that finds a loop by thread id.
 * Run calls the idle handlers whenever it finds the queue empty, then sleeps; a message that
 * arrives goes to the filters first and is dispatched only when none claims it. The table stores
 * plain pointers, so a thread must take its loop out before the loop is destroyed. The lock covers
 * the table alone: a loop's filters and handlers are changed without one.
 */
#include "framework/module.h"

#include <algorithm>

namespace velora {

AppModule& appModule = *new AppModule;

namespace {

template <typename T>
void Remove(std::vector<T*>& list, T* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

class Lock {
public:
    explicit Lock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~Lock() { LeaveCriticalSection(&cs_); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    CRITICAL_SECTION& cs_;
};

}  // namespace

void MessageLoop::AddMessageFilter(MessageFilter* filter) {
    filters_.push_back(filter);
}

void MessageLoop::RemoveMessageFilter(MessageFilter* filter) {
    Remove(filters_, filter);
}

void MessageLoop::AddIdleHandler(IdleHandler* handler) {
    idleHandlers_.push_back(handler);
}

void MessageLoop::RemoveIdleHandler(IdleHandler* handler) {
    Remove(idleHandlers_, handler);
}

bool MessageLoop::PreTranslate(MSG* msg) {
    // A filter may remove itself while handling; walk a copy.
    std::vector<MessageFilter*> filters(filters_.rbegin(), filters_.rend());
    for (MessageFilter* filter : filters) {
        if (filter->PreTranslateMessage(msg))
            return true;
    }
    return false;
}

void MessageLoop::RunIdleHandlers() {
    // Walks a copy, since a handler may add or remove handlers while it runs.
    std::vector<IdleHandler*> handlers(idleHandlers_);
    for (IdleHandler* handler : handlers)
        handler->OnIdle();
}

int MessageLoop::Run() {
    MSG msg = {};
    for (;;) {
        // PM_NOREMOVE leaves the message queued for GetMessageW, whose return of 0 is what ends
        // the loop on WM_QUIT. A wake-up that brings no message just runs the idle handlers again.
        while (!PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE))
            RunIdleHandlers(), WaitMessage();
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        // -1 is an error rather than a message, so msg must not be dispatched.
        if (got == -1)
            continue;
        if (!got)
            break;
        if (!PreTranslate(&msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    return static_cast<int>(msg.wParam);
}

AppModule::AppModule() {
    InitializeCriticalSection(&lock_);
}

AppModule::~AppModule() {
    DeleteCriticalSection(&lock_);
}

void AppModule::Init(HINSTANCE instance) {
    instance_ = instance;
}

void AppModule::Term() {
    Lock lock(lock_);
    loops_.clear();
}

bool AppModule::AddMessageLoop(MessageLoop* loop) {
    Lock lock(lock_);
    DWORD id = GetCurrentThreadId();
    for (const Entry& e : loops_) {
        if (e.threadId == id)
            return false;
    }
    loops_.push_back({id, loop});
    return true;
}

bool AppModule::RemoveMessageLoop() {
    Lock lock(lock_);
    // A thread can take out only its own entry.
    DWORD id = GetCurrentThreadId();
    auto it = std::find_if(loops_.begin(), loops_.end(), [id](const Entry& e) { return e.threadId == id; });
    if (it == loops_.end())
        return false;
    loops_.erase(it);
    return true;
}

MessageLoop* AppModule::GetMessageLoop(DWORD threadId) {
    Lock lock(lock_);
    for (const Entry& e : loops_) {
        if (e.threadId == threadId)
            return e.loop;
    }
    return nullptr;
}

}  // namespace velora
