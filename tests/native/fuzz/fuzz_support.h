// Small helpers the fuzz targets share: a check that names the broken property before it
// stops the run (libFuzzer then saves the input), and a reader that takes control bytes
// and texts from the front of an input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

namespace velora::fuzz {

class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    // The next byte, or 0 once the input is used up: a short input reads as all-zero controls.
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // The bytes up to (not including) the next `separator`, or to the end of the input.
    std::string Text(uint8_t separator) {
        std::string text;
        while (pos_ < size_ && data_[pos_] != separator)
            text.push_back(static_cast<char>(data_[pos_++]));
        if (pos_ < size_)
            ++pos_;
        return text;
    }

    std::string Rest() {
        std::string text(reinterpret_cast<const char*>(data_) + pos_, size_ - pos_);
        pos_ = size_;
        return text;
    }

    bool AtEnd() const { return pos_ >= size_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The text up to its first NUL byte, as a C string taken from the same bytes would read.
inline std::string UpToNul(const std::string& text) {
    return text.substr(0, text.find('\0'));
}

}  // namespace velora::fuzz
