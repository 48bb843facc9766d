// One libFuzzer target per value parser. This file is built once per target
// with FUZZ_PARSER naming the check to run (see fuzz.cmake). Each check gives
// the parser a source text that ends exactly at its NUL and destinations of
// exactly the documented size, so the address sanitizer sees any read or
// write beyond them, and then checks what the parser promises about its
// result code and output.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "fuzz_support.h"
#include "read_config.h"

namespace {

// The input cut at its first NUL, in a heap block that ends with the NUL.
struct source_text {
    std::vector<char> bytes;
    source_text(const uint8_t *data, size_t size)
        : bytes(data, data + strnlen(reinterpret_cast<const char *>(data), size))
    {
        bytes.push_back('\0');
        bytes.shrink_to_fit();
    }
    const char *c_str() const { return bytes.data(); }
    size_t length() const { return bytes.size() - 1; }
};

// Takes a little-endian word off the front of the input (zero-padded).
template <typename T> T take(const uint8_t *&data, size_t &size)
{
    T value{};
    const size_t n = size < sizeof value ? size : sizeof value;
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

bool no_space_at_ends(const char *text)
{
    const size_t length = std::strlen(text);
    return length == 0 || (text[0] != ' ' && text[length - 1] != ' ');
}

// Input: 2 bytes of n, then the source text.
[[maybe_unused]] void check_parse_string(const uint8_t *data, size_t size)
{
    const int n = take<uint16_t>(data, size) % 1100;
    const source_text src(data, size);
    // Room for what may be written: at most n characters, never more than
    // the source holds.
    std::vector<char> dst(std::min<size_t>(n, src.length()) + 1);
    const int result = parse_string(src.c_str(), dst.data(), n);
    require(result == 0 || result == -2, "parse_string answers 0 or -2");
    require(std::memchr(dst.data(), '\0', dst.size()) != nullptr, "parse_string terminates");
    require(no_space_at_ends(dst.data()), "parse_string trims");
}

[[maybe_unused]] void check_parse_bool(const uint8_t *data, size_t size)
{
    const source_text src(data, size);
    int32_t out = 12345;
    const int result = parse_bool(src.c_str(), &out);
    require(result == 0 || result == -2, "parse_bool answers 0 or -2");
    if (result == 0)
        require(out == 0 || out == 1, "parse_bool succeeds only with 0 or 1");
}

// Input: a flags byte (bit 0 min given, bit 1 max given), min, max, the
// starting value, then the source text.
template <typename T>
void check_bounded(int (*parse)(const char *, T *, const T *, const T *), const uint8_t *data,
                   size_t size)
{
    const auto flags = take<uint8_t>(data, size);
    const auto min = take<T>(data, size);
    const auto max = take<T>(data, size);
    T out = take<T>(data, size);
    const source_text src(data, size);
    const T *min_ptr = flags & 1 ? &min : nullptr;
    const T *max_ptr = flags & 2 ? &max : nullptr;
    const int result = parse(src.c_str(), &out, min_ptr, max_ptr);
    require(result == 0 || result == -3, "bounded parsers answer 0 or -3");
    // Written as "outside" so that a NaN, which compares false, is inside.
    const bool outside = (min_ptr && out < min) || (max_ptr && out > max);
    // An integer past 32 bits is out of bounds too, and leaves a limit.
    const bool at_limit = std::is_integral_v<T> && (out == std::numeric_limits<T>::max() ||
                                                    out == std::numeric_limits<T>::min());
    if (outside)
        require(result == -3, "bounded parsers answer -3 outside the bounds");
    else
        require(result == 0 || at_limit, "bounded parsers answer -3 only outside the bounds");
}

[[maybe_unused]] void check_parse_int(const uint8_t *data, size_t size)
{
    check_bounded<int32_t>(parse_int, data, size);
}

[[maybe_unused]] void check_parse_float(const uint8_t *data, size_t size)
{
    check_bounded<float>(parse_float, data, size);
}

[[maybe_unused]] void check_parse_color(const uint8_t *data, size_t size)
{
    const source_text src(data, size);
    int32_t out = 12345;
    const int result = parse_color(src.c_str(), &out);
    require(result == 0 || result == -1 || result == -3, "parse_color answers 0, -1 or -3");
    if (result == 0)
        require(out >= 0 && out <= 0xFFFFFF, "parse_color gives 0x00RRGGBB");
    else
        require(out == 0, "parse_color leaves 0 on failure");
}

// Input: 2 bytes of n, then the source text; lowered into a buffer of its
// own and in place.
[[maybe_unused]] void check_to_lowercase(const uint8_t *data, size_t size)
{
    const int n = take<uint16_t>(data, size) % 1100;
    const source_text src(data, size);
    const size_t copied = std::min<size_t>(n, src.length());
    std::string want(src.c_str(), copied);
    for (char &c : want)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');

    std::vector<char> dst(copied + 1);
    require(to_lowercase(src.c_str(), dst.data(), n) == 0, "to_lowercase answers 0");
    require(want == dst.data(), "to_lowercase lowers A-Z only");

    source_text in_place(data, size);
    require(to_lowercase(in_place.c_str(), in_place.bytes.data(), n) == 0,
            "to_lowercase in place answers 0");
    require(want == in_place.c_str(), "to_lowercase in place lowers A-Z only");
}

[[maybe_unused]] void check_trim(const uint8_t *data, size_t size)
{
    source_text text(data, size);
    std::string want(text.c_str());
    want.erase(0, want.find_first_not_of(' ') == std::string::npos ? want.size()
                                                                   : want.find_first_not_of(' '));
    want.erase(want.find_last_not_of(' ') + 1);
    require(trim(text.bytes.data()) == 0, "trim answers 0");
    require(want == text.c_str(), "trim removes spaces at both ends only");
}

[[maybe_unused]] void check_split_pair(const uint8_t *data, size_t size)
{
    const source_text src(data, size);
    std::vector<char> key(src.length() + 1, 'x');
    std::vector<char> value(src.length() + 1, 'x');
    const int result = split_pair(src.c_str(), key.data(), value.data());
    const std::string whole(src.c_str());
    const size_t equals = whole.find('=');
    if (equals == std::string::npos) {
        require(result == -2, "split_pair answers -2 without '='");
        return;
    }
    require(result == 0, "split_pair answers 0 with '='");
    require(whole.substr(0, equals) == key.data(), "split_pair key is the text before '='");
    require(whole.substr(equals + 1) == value.data(), "split_pair value is the text after '='");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FUZZ_PARSER(data, size);
    return 0;
}
