// Fuzzes the page rules that turn numbers from outside into what the pages show: the free
// space the volume reports, and the progress timer's ticks with the worker ending on any
// tick. The free-space test must follow the byte count, and the progress page must never
// go back, never show 100 % or finish while the worker runs, and finish in bounded time
// once it is done.
#include <cmath>
#include <cstdint>

#include "fuzz_support.h"
#include "pages/page_rules.h"

using namespace velora;
using velora::fuzz::InputReader;

namespace {

uint32_t Word(InputReader& input) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | input.Byte();
    return value;
}

float Megabytes(uint64_t bytes) {
    return FreeMegabytesFromHalves(static_cast<uint32_t>(bytes >> 32), static_cast<uint32_t>(bytes));
}

void CheckFreeSpace(uint64_t bytes, uint64_t more) {
    float megabytes = Megabytes(bytes);
    // Within float rounding of the exact count: a binary fraction, so long double holds it.
    long double exact = static_cast<long double>(bytes) / 1048576.0L;
    FUZZ_CHECK(std::fabs(static_cast<long double>(megabytes) - exact) <= exact * 0x1p-24L);

    // More free bytes never read as less space, nor turn "enough" into "not enough".
    uint64_t larger = bytes + more < bytes ? UINT64_MAX : bytes + more;
    FUZZ_CHECK(Megabytes(larger) >= megabytes);
    FUZZ_CHECK(!HasEnoughSpace(megabytes) || HasEnoughSpace(Megabytes(larger)));

    // 22 MB and more is enough; below it only the last byte may round up to 22.
    constexpr uint64_t kMinimumBytes = 22ull << 20;
    FUZZ_CHECK(HasEnoughSpace(megabytes) == (megabytes >= kMinimumFreeMegabytes));
    if (bytes >= kMinimumBytes)
        FUZZ_CHECK(HasEnoughSpace(megabytes));
    if (bytes < kMinimumBytes - 1)
        FUZZ_CHECK(!HasEnoughSpace(megabytes));
}

// The bar's head passes the end (510) only after the value has grown past 479 by steps of
// 1.6, so the page cannot finish in fewer ticks. Once the worker is done and that time has
// passed, the value still has to climb from the hold (scale 284, value 454.4) past 479, and
// the head then moves on every third frame turn, one turn per four scale steps.
constexpr int kTicksToBarEnd = 300;
constexpr int kTicksFromHold = 16;
constexpr int kTicksPerHeadMove = 12;

void CheckProgress(int doneTick) {
    ProgressState state;
    int lastPercent = 0;
    int lastHeadX = state.barHeadX;
    bool finished = false;
    int limit = (doneTick > kTicksToBarEnd ? doneTick : kTicksToBarEnd) + kTicksFromHold + kTicksPerHeadMove;
    for (int tick = 1; tick <= limit; ++tick) {
        bool done = tick >= doneTick;
        ProgressTick result = AdvanceProgress(state, done);
        FUZZ_CHECK(state.barHeadFrame >= 0 && state.barHeadFrame <= 2);
        FUZZ_CHECK(state.barHeadX >= lastHeadX);
        lastHeadX = state.barHeadX;
        if (result.percentUpdated) {
            FUZZ_CHECK(result.percent >= lastPercent && result.percent <= 100);
            lastPercent = result.percent;
        }
        if (!done) {
            // The page waits at 94 % for the worker.
            FUZZ_CHECK(!result.complete && lastPercent <= 94 && state.progressScale <= 284);
        }
        if (result.complete) {
            FUZZ_CHECK(result.percentUpdated && result.percent == 100);
            FUZZ_CHECK(tick >= kTicksToBarEnd);
            finished = true;
            break;
        }
    }
    FUZZ_CHECK(finished);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Eight bytes of free space, eight of extra space, two for the tick the worker ends on.
    InputReader input(data, size);
    uint64_t bytes = Word(input);
    bytes = bytes << 32 | Word(input);
    uint64_t more = Word(input);
    more = more << 32 | Word(input);
    CheckFreeSpace(bytes, more);
    int doneTick = input.Byte();
    doneTick = (doneTick << 8 | input.Byte()) % 1024;
    CheckProgress(doneTick);
    return 0;
}
