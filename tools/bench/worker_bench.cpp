// Times the installation worker inside one process, without the entry point around it (whose
// whole-second polling rounds the end of a silent run up). The worker's own fixed pauses, the
// 1000 ms before extraction and the 200 ms after the manifest, are taken off the time printed
// as "without pauses".
//   worker_bench_<storage> <folder> <rounds>
// Prints one line per round and the medians, in milliseconds.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_support.h"
#include "common/codepage.h"
#include "common/installer_config.h"
#include "install/file_ops.h"
#include "install/install_worker.h"
#include "install/payload_store.h"

using namespace velora;
using bench::Median;
using bench::Now;
using bench::Print;

namespace {

constexpr double kFixedPausesMs = 1000 + 200;

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    char folder[kPathBytes] = {};
    if (__argc != 3 || !WideToNarrow(__wargv[1], folder)) {
        Print("usage: worker_bench <folder> <rounds>\n");
        return 2;
    }
    int rounds = _wtoi(__wargv[2]);
    std::vector<double> times;
    char line[200];
    unsigned blocks = 0;
    while (FindResourceW(nullptr, MAKEINTRESOURCEW(blocks + 1), L"IVZ"))
        ++blocks;
    snprintf(line, sizeof line, "blocks %u, decode threads %u\n", blocks, blocks ? DecodeThreadCount(blocks) : 0);
    Print(line);
    if (rounds <= 0)
        return 0;
    for (int round = 0; round < rounds; ++round) {
        RemoveTree(__wargv[1]);
        std::memcpy(installOptions.installDir, folder, sizeof folder);
        installOptions.installDone.store(0);
        double start = Now();
        InstallWorker(nullptr);
        times.push_back(Now() - start - kFixedPausesMs);
        snprintf(line, sizeof line, "round %d: worker without pauses %.1f ms\n", round + 1, times.back());
        Print(line);
    }
    snprintf(line, sizeof line, "median: worker without pauses %.1f ms\n", Median(times));
    Print(line);
    return 0;
}
