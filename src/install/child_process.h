// Child processes and statistics reports. Every child gets its own console, the
// installer's environment and current directory, and a normally shown window.
#pragma once

namespace velora {

// Starts `commandLine` and waits up to 1000 ms (narrow form) or 3000 ms (wide form).
// The child keeps running when it takes longer.
void RunAndWait(const char* commandLine);
void RunAndWait(const wchar_t* commandLine);

// Runs a temporary copy of the statistics reporter with `argument`.
void SendStatsReport(const char* argument);
void ReportDeclinedSoftware(const char* statsId);

// Runs the selected additional software and reports the offered slots that were declined.
void RunAdditionalSoftware();

// Starts the icon animation program of the installation's bitness.
void StartIconAnimation();

// Starts `fileName` from the installation folder without waiting.
void StartProduct(const wchar_t* fileName);

// True when this process runs on 64-bit Windows (a 64-bit build always does).
bool RunsOn64BitWindows();

}  // namespace velora
