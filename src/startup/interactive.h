#pragma once

#include <windows.h>

#include "common/handle.h"
#include "install/payload_store.h"

namespace velora {

// The payload's integrity check on a thread of its own, started first thing, so that the
// user interface's set-up runs beside it; the wizard shows, reports and writes nothing
// before Passed() has said yes.
class PayloadCheckThread {
public:
    // Runs the check here when no thread can be started.
    PayloadCheckThread();
    ~PayloadCheckThread() { Passed(); }
    PayloadCheckThread(const PayloadCheckThread&) = delete;
    PayloadCheckThread& operator=(const PayloadCheckThread&) = delete;

    // Waits for the check's end.
    bool Passed();

private:
    static DWORD WINAPI Run(LPVOID self);

    bool intact_ = false;
    char damage_[kPayloadDamageTextSize] = {};
    // Last: the thread writes the members above from its start on.
    UniqueKernelHandle thread_;
};

// Runs the wizard on the main thread. Returns the message loop's exit value, or 0 when
// the start is refused, the payload is damaged or the first page cannot be created.
int RunInteractive(int showCommand, PayloadCheckThread& payloadCheck);

}  // namespace velora
