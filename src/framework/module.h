// The application module: the process's instance handle and the registry of message
// loops, one per thread, guarded by a lock because pages run on more than one thread.
#pragma once

#include <windows.h>

#include <vector>

namespace velora {

class MessageFilter {
public:
    virtual ~MessageFilter() = default;
    // True when the message was handled and must not be dispatched.
    virtual bool PreTranslateMessage(MSG* msg) = 0;
};

class IdleHandler {
public:
    virtual ~IdleHandler() = default;
    virtual bool OnIdle() = 0;
};

// A thread's message loop. Filters are offered each message before translation, the
// most recently added first; idle handlers run when the queue is empty.
class MessageLoop {
public:
    void AddMessageFilter(MessageFilter* filter);
    void RemoveMessageFilter(MessageFilter* filter);
    void AddIdleHandler(IdleHandler* handler);
    void RemoveIdleHandler(IdleHandler* handler);

    // Runs until WM_QUIT; returns its exit value.
    int Run();

private:
    bool PreTranslate(MSG* msg);
    void RunIdleHandlers();

    std::vector<MessageFilter*> filters_;
    std::vector<IdleHandler*> idleHandlers_;
};

class AppModule {
public:
    AppModule();
    ~AppModule();
    AppModule(const AppModule&) = delete;
    AppModule& operator=(const AppModule&) = delete;

    void Init(HINSTANCE instance);
    void Term();
    HINSTANCE Instance() const { return instance_; }

    bool AddMessageLoop(MessageLoop* loop);
    bool RemoveMessageLoop();
    MessageLoop* GetMessageLoop(DWORD threadId = GetCurrentThreadId());

private:
    struct Entry {
        DWORD threadId;
        MessageLoop* loop;
    };
    HINSTANCE instance_ = nullptr;
    CRITICAL_SECTION lock_;
    std::vector<Entry> loops_;
};

// Never destroyed: a page ends the process with a normal exit while another thread may
// still be running a message loop that looks itself up here.
extern AppModule& appModule;

}  // namespace velora
