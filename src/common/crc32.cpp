#include "common/crc32.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VELORA_CRC32_FOLDING 1
#endif

namespace velora {

namespace {

// Eight tables, so that the loop takes eight bytes a step: the whole payload is checked before
// every installation, and a byte-wise loop would be the slowest part of a start.
struct Crc32Tables {
    uint32_t t[8][256];

    constexpr Crc32Tables() : t{} {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (uint32_t i = 0; i < 256; ++i) {
            for (int k = 1; k < 8; ++k)
                t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
        }
    }
};

constexpr Crc32Tables kTables;

#if VELORA_CRC32_FOLDING
// The whole payload is checked before every installation's first page, on a thread beside
// the page's making: at the tables' 2 GB/s its 27 MB took a processor for over 10 ms of that
// time. Folding 64 bytes a step with the processor's carry-less multiply (PCLMULQDQ, from
// 2010 on) takes a fifth of that. The fold and its
// constants are those of Intel's "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ
// Instruction" (2009) for the bit-reflected IEEE polynomial, as zlib's x86 builds use them.
constexpr size_t kFoldingMinimum = 64;

#define VELORA_FOLDING __attribute__((target("pclmul,sse4.1")))

VELORA_FOLDING inline __m128i Load(const void* at) {
    return _mm_loadu_si128(static_cast<const __m128i*>(at));
}

// Folds `x` forward over 128 bits with the constant pair `k`, onto `next`.
VELORA_FOLDING inline __m128i Fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00)), next);
}

// `size` is at least 64 and a multiple of 16; `crc` and the result are not inverted.
VELORA_FOLDING uint32_t FoldCrc32(const unsigned char* p, size_t size, uint32_t crc) {
    alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

    // Four lanes of 128 bits, each folded over 512 bits a step.
    __m128i x1 = _mm_xor_si128(Load(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load(p + 16);
    __m128i x3 = Load(p + 32);
    __m128i x4 = Load(p + 48);
    p += 64;
    size -= 64;
    __m128i k = Load(k1k2);
    while (size >= 64) {
        x1 = Fold(x1, k, Load(p));
        x2 = Fold(x2, k, Load(p + 16));
        x3 = Fold(x3, k, Load(p + 32));
        x4 = Fold(x4, k, Load(p + 48));
        p += 64;
        size -= 64;
    }
    // The four lanes into one, then the rest 128 bits at a time.
    k = Load(k3k4);
    x1 = Fold(x1, k, x2);
    x1 = Fold(x1, k, x3);
    x1 = Fold(x1, k, x4);
    while (size >= 16) {
        x1 = Fold(x1, k, Load(p));
        p += 16;
        size -= 16;
    }
    // 128 bits to 64, then Barrett's reduction to 32.
    __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(x1, k, 0x10));
    k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x00), _mm_srli_si128(x1, 4));
    k = Load(poly);
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, low32), k, 0x10), low32);
    x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, k, 0x00));
    return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool FoldingAvailable() {
    unsigned int a, b, c, d;
    return __get_cpuid(1, &a, &b, &c, &d) && (c & bit_PCLMUL) && (c & bit_SSE4_1);
}

// Asked once, before the program's first line.
const bool kFoldingAvailable = FoldingAvailable();
#endif

}  // namespace

uint32_t Crc32Portable(uint32_t crc, const void* bytes, size_t size) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    const auto& t = kTables.t;
    crc = ~crc;
    while (size >= 8) {
        uint32_t low = crc ^ (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
        crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^ t[3][p[4]] ^
              t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
        p += 8;
        size -= 8;
    }
    while (size--)
        crc = t[0][(crc ^ *p++) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

uint32_t Crc32(uint32_t crc, const void* bytes, size_t size) {
#if VELORA_CRC32_FOLDING
    if (kFoldingAvailable && size >= kFoldingMinimum) {
        const unsigned char* p = static_cast<const unsigned char*>(bytes);
        size_t folded = size & ~size_t{15};
        crc = ~FoldCrc32(p, folded, ~crc);
        return Crc32Portable(crc, p + folded, size - folded);
    }
#endif
    return Crc32Portable(crc, bytes, size);
}

}  // namespace velora
