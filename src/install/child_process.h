// Child processes and statistics reports. Every child gets its own console, the
// installer's environment and current directory, and a normally shown window.
#pragma once

#include <windows.h>

namespace velora {

// Starts `commandLine` and waits up to 1000 ms (narrow form) or 3000 ms (wide form).
// The child keeps running when it takes longer.
void RunAndWait(const char* commandLine);
void RunAndWait(const wchar_t* commandLine);

// Runs a temporary copy of the statistics reporter with `argument` and waits for it. Reports
// reach the reporter in the order they were asked for: a report first waits for the ones
// still under way on their own threads, each at most `kStatsReportBoundMs` from its start.
void SendStatsReport(const char* argument);
void ReportDeclinedSoftware(const char* statsId);

// The longest a report holds anyone: the reporter's 1000 ms, and as long again for writing
// its copy to the temporary folder and starting it.
constexpr DWORD kStatsReportBoundMs = 2000;

// The same report on a thread of its own, so that the caller's window goes on meanwhile.
// Falls back to sending it here when no thread can be started.
void StartStatsReport(const char* argument);

// Keeps a report to be started on its own thread later: by StartHeldStatsReport, or else by
// the next report or FinishStatsReports, before their own work, so that it is sent once and
// in its place among the reports. The wizard holds its start report until the first page has
// been drawn: starting the reporter's process would compete with the page for the processor.
void HoldStatsReport(const char* argument);
void StartHeldStatsReport();

// Waits for the reports still under way on their own threads, each at most
// `kStatsReportBoundMs` from its start; whoever ends the process calls it first, so that a
// report is not cut short.
void FinishStatsReports();

// Runs the selected additional software and reports the offered slots that were declined.
void RunAdditionalSoftware();

// Starts the icon animation program of the installation's bitness.
void StartIconAnimation();

// Starts `fileName` from the installation folder without waiting.
void StartProduct(const wchar_t* fileName);

// True when this process runs on 64-bit Windows (a 64-bit build always does).
bool RunsOn64BitWindows();

}  // namespace velora
