// Fuzzes the sales channel read from the installer's own path (whatever the file was renamed
// to) into output buffers of every size from none to more than a path. The identifier must be
// exactly the bytes between the file name's first "+" and the path's last ".", or refused
// whole, with the buffer left empty and nothing written past it.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "integration/integration_rules.h"

using namespace velora;
using velora::fuzz::InputReader;
using velora::fuzz::UpToNul;

namespace {

// The identifier by plain string searches, or nothing.
bool ExpectedChannel(const std::string& path, std::string* channel) {
    size_t separator = path.rfind('\\');
    size_t nameStart = separator == std::string::npos ? 0 : separator + 1;
    size_t plus = path.find('+', nameStart);
    size_t dot = path.rfind('.');
    if (plus == std::string::npos || dot == std::string::npos || dot <= plus + 1)
        return false;
    *channel = path.substr(plus + 1, dot - plus - 1);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    InputReader input(data, size);
    size_t outSize = input.Byte();
    outSize += (input.Byte() & 1) ? 256 : 0;  // up to 511: room for any path of 260 bytes
    std::string path = UpToNul(input.Rest());

    // Exactly `outSize` bytes on the heap, filled with a stale text that must not survive.
    std::unique_ptr<char[]> out(new char[outSize]);
    std::memset(out.get(), 'S', outSize);
    bool found = ChannelIdentifier(path.c_str(), out.get(), outSize);

    std::string channel;
    bool expected = ExpectedChannel(path, &channel) && channel.size() < outSize;
    FUZZ_CHECK(found == expected);
    if (outSize == 0)
        return 0;
    size_t length = strnlen(out.get(), outSize);
    FUZZ_CHECK(length < outSize);
    if (!found) {
        FUZZ_CHECK(length == 0);
        return 0;
    }
    FUZZ_CHECK(std::string(out.get(), length) == channel);
    // Taken from the file name alone, and never empty.
    FUZZ_CHECK(length > 0 && channel.find('\\') == std::string::npos);
    return 0;
}
