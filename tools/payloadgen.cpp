// Makes the sample content of a payload entry: deterministic bytes of a given size, chosen
// by the entry's path. Text samples mix LF and CR LF line ends and code page 936 bytes;
// binary samples hold every byte value, NUL, CR, LF and 0x1A included, so that any
// text-mode or truncating copy shows up as a difference.
//   payloadgen <text|bin> <size> <seed text> <output file>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: payloadgen <text|bin> <size> <seed text> <output file>\n");
        return 2;
    }
    const bool text = std::strcmp(argv[1], "text") == 0;
    const long size = std::strtol(argv[2], nullptr, 10);
    uint64_t state = 1469598103934665603ull;
    for (const char* p = argv[3]; *p; ++p)
        state = (state ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    auto next = [&state]() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };

    std::string out;
    out.reserve(size);
    if (text) {
        // "; \xb2\xe2\xca\xd4" is a code page 936 comment word (test).
        for (int line = 0; static_cast<long>(out.size()) < size; ++line) {
            char buffer[128];
            std::snprintf(buffer, sizeof buffer, "key_%d=%08llx; \xb2\xe2\xca\xd4 %s%s", line,
                          static_cast<unsigned long long>(next() & 0xffffffffull), argv[3],
                          line % 3 == 0 ? "\n" : "\r\n");
            out += buffer;
        }
        out.resize(size);
    } else {
        while (static_cast<long>(out.size()) < size)
            out.push_back(static_cast<char>(next() >> 24));
        if (size > 4) {
            out[0] = 'M', out[1] = 'Z', out[2] = 0x1A;
            out[3] = '\n';
        }
    }

    std::FILE* f = std::fopen(argv[4], "wb");
    if (!f || std::fwrite(out.data(), 1, out.size(), f) != out.size() || std::fclose(f) != 0) {
        std::perror(argv[4]);
        return 1;
    }
    return 0;
}
