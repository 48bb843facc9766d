// The value parsers and text helpers: quotes, sscanf bases and partial
// reads, bounds, colour components, and the limits of every buffer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "read_config.h"

namespace {

struct string_result {
    int result;
    std::string text;
};

string_result parse_string_of(const std::string &src, int n)
{
    char dst[64];
    const int result = parse_string(src.c_str(), dst, n);
    return {result, dst};
}

TEST(ParseString, TakesQuotesOffByTheirStack)
{
    const struct { const char *src; int result; const char *want; } cases[] = {
        {"plain", 0, "plain"},
        {"  \"say 'hi' now\"  ", 0, "say 'hi' now"},
        {"\"'hi' now\"", 0, "hi' now"},         // both leading quotes open a level
        {"it's", 0, "its"},                      // outside quotes a quote is dropped
        {"\"it's\"", -2, "it's\""},              // the apostrophe opens a level
        {"\"open", -2, "open"},
        {"\"\"", -2, ""},
        {"\"\"abc\"\"", 0, "abc\""},
        {"\"''\"", -2, ""},
        {"'a\"b'c", -2, "a\"b'c"},  // within the double quote ' opens a level
        {"'a\"b\"c'", 0, "a\"b\"c"},
        {"\"  two spaces  \"", 0, "two spaces"}, // trimmed after the quotes go
        {"value\r", 0, "value\r"},
        {"\tvalue ", 0, "\tvalue"},
        {"", 0, ""},
        {"   ", 0, ""},
        {"line\nnext", 0, "line"},
        {"my plug   ", 0, "my plug"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        const string_result r = parse_string_of(c.src, 63);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.want, r.text);
    }
}

TEST(ParseString, ExaminesAtMostNCharactersAndWritesNoMore)
{
    const struct { const char *src; int n; int result; const char *want; } cases[] = {
        {"abcdef", 3, 0, "abc"},
        {"abcdef", 0, 0, ""},
        {"abcdef", -5, 0, ""},
        {"   abc", 4, 0, "a"},     // skipped spaces count
        {"\"abc\"", 4, -2, "abc"}, // the closing quote lies beyond n
        {"\"abc\"", 5, 0, "abc"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.src) + " n=" + std::to_string(c.n));
        const string_result r = parse_string_of(c.src, c.n);
        EXPECT_EQ(c.result, r.result);
        EXPECT_EQ(c.want, r.text);
    }

    // A destination of exactly n + 1 bytes, with a guard behind it.
    const std::string src(100, 'x');
    char dst[12];
    std::memset(dst, '#', sizeof dst);
    EXPECT_EQ(0, parse_string(src.c_str(), dst, 10));
    EXPECT_EQ(std::string(10, 'x'), dst);
    EXPECT_EQ('#', dst[11]);
}

TEST(ParseBool, NumbersAndWords)
{
    const struct { const char *src; int result; int32_t value; } cases[] = {
        {"1", 0, 1},       {"0", 0, 0},         {"0x1", 0, 1},  {"TRUE", 0, 1},
        {"On", 0, 1},      {"y", 0, 1},         {"t", 0, 1},    {"\"off\"", 0, 0},
        {"false", 0, 0},   {"F", 0, 0},         {"n", 0, 0},    {"\t1", 0, 1},
        {"1.5", 0, 1},     {"08", 0, 0},        {" true ", 0, 1},
        {"2", -2, 2},      {"-1", -2, -1},      {"yes", -2, 0}, {"", -2, 0},
        {"\"1\"", -2, 0},  {"\ttrue", -2, 0},   {"\"true", -2, 0}, {"no", -2, 0},
        {"4294967297", -2, INT32_MAX}, // 2^32 + 1 is no 1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        int32_t value = 7;
        EXPECT_EQ(c.result, parse_bool(c.src, &value));
        EXPECT_EQ(c.value, value);
    }
}

TEST(ParseInt, ScanfBasesPartialReadsAndInclusiveBounds)
{
    const int32_t low = 0, high = 255;
    const struct { const char *src; int32_t before; int result; int32_t value; } cases[] = {
        {"255", 1, 0, 255},    {"0", 1, 0, 0},        {"256", 1, -3, 256},
        {"-1", 1, -3, -1},     {"010", 1, 0, 8},      {"0x10", 1, 0, 16},
        {"0X1f", 1, 0, 31},    {"  +12", 1, 0, 12},   {"\t12abc", 1, 0, 12},
        {"08", 1, 0, 0},       {"0x", 1, 0, 0},
        {"abc", 100, 0, 100},  {"", 100, 0, 100},     {"abc", 300, -3, 300},
        {"4294967297", 1, -3, INT32_MAX}, {"-4294967295", 1, -3, INT32_MIN}, // no wrapping
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        int32_t value = c.before;
        EXPECT_EQ(c.result, parse_int(c.src, &value, &low, &high));
        EXPECT_EQ(c.value, value);
    }

    int32_t value = 0;
    EXPECT_EQ(-3, parse_int("256", &value, nullptr, &high));
    EXPECT_EQ(0, parse_int("-256", &value, nullptr, &high));
    EXPECT_EQ(-3, parse_int("-256", &value, &low, nullptr));
}

TEST(ParseInt, BeyondThirtyTwoBitsIsOutOfBoundsAtTheNearestLimit)
{
    const struct { const char *src; int result; int32_t value; } cases[] = {
        {"2147483647", 0, INT32_MAX},      {"-2147483648", 0, INT32_MIN},
        {"0x7fffffff", 0, INT32_MAX},      {"-0x80000000", 0, INT32_MIN},
        {"2147483648", -3, INT32_MAX},     {"-2147483649", -3, INT32_MIN},
        {"0x80000000", -3, INT32_MAX},     {"037777777777", -3, INT32_MAX},
        {" +4294967297 and more", -3, INT32_MAX},
        {"99999999999999999999999", -3, INT32_MAX}, // beyond 64 bits too
        {"-99999999999999999999999", -3, INT32_MIN},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        int32_t value = 7;
        EXPECT_EQ(c.result, parse_int(c.src, &value, nullptr, nullptr));
        EXPECT_EQ(c.value, value);
    }
}

TEST(ParseFloat, ScanfFormsAndBounds)
{
    const float low = -1.0f, high = 1.0f;
    const struct { const char *src; float before; int result; float value; } cases[] = {
        {"0.5", 0, 0, 0.5f},     {" -1", 0, 0, -1.0f},  {"1", 0, 0, 1.0f},
        {"1.0001", 0, -3, 1.0001f}, {"-2e0", 0, -3, -2.0f}, {"5e-1x", 0, 0, 0.5f},
        {".25", 0, 0, 0.25f},    {"inf", 0, -3, INFINITY}, {"-INF", 0, -3, -INFINITY},
        {"abc", 0.75f, 0, 0.75f}, {"abc", 3.0f, -3, 3.0f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        float value = c.before;
        EXPECT_EQ(c.result, parse_float(c.src, &value, &low, &high));
        EXPECT_FLOAT_EQ(c.value, value);
    }

    float value = 0;
    EXPECT_EQ(0, parse_float("NaN", &value, &low, &high)); // never out of range
    EXPECT_TRUE(std::isnan(value));
    EXPECT_EQ(0, parse_float("1e30", &value, nullptr, nullptr));
    EXPECT_EQ(-3, parse_float("2", &value, nullptr, &high));
}

TEST(ParseColor, ThreeCommaSeparatedComponents)
{
    const struct { const char *src; int result; int32_t value; } cases[] = {
        {"255,128,0", 0, 0xFF8000},  {"10,,30", 0, 0x0A001E},
        {"a,b,c", 0, 0},             {"0x10,010,8", 0, 0x100808},
        {"\"1,2,3\"", 0, 0x000203},  {" 1, 2, 3 and more,4", 0, 0x010203},
        {"0,0,255", 0, 0x0000FF},
        {"300,0,0", -3, 0},          {"300", -3, 0},  // red is judged first
        {"0,256,0", -3, 0},          {"0,0,-1", -3, 0},
        {"10", -1, 0},               {"10,20", -1, 0}, {"", -1, 0},
        {"4294967297,0,0", -3, 0},   {"0,-4294967295,0", -3, 0}, // would wrap to 1
        {"0,0,4294967551", -3, 0},                               // would wrap to 255
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.src);
        int32_t value = 0x123456;
        EXPECT_EQ(c.result, parse_color(c.src, &value));
        EXPECT_EQ(c.value, value);
    }
}

TEST(TextHelpers, LowercaseTrimAndSplit)
{
    char text[32] = "MiXeD \xC3\x84Z";
    EXPECT_EQ(0, to_lowercase(text, text, 31));
    EXPECT_STREQ("mixed \xC3\x84z", text); // only A-Z change
    char cut[8];
    EXPECT_EQ(0, to_lowercase("ABCDEF", cut, 3));
    EXPECT_STREQ("abc", cut);

    const struct { const char *in, *want; } trims[] = {
        {"  a b  ", "a b"}, {"\ta\t", "\ta\t"}, {" \t ", "\t"}, {"   ", ""}, {"", ""},
        {"a\r ", "a\r"},
    };
    for (const auto &c : trims) {
        SCOPED_TRACE(c.in);
        std::string buffer = c.in;
        EXPECT_EQ(0, trim(buffer.data()));
        EXPECT_STREQ(c.want, buffer.c_str());
    }

    const struct { const char *src; int result; const char *key, *value; } splits[] = {
        {" key = value ", 0, " key ", " value "},
        {"a=b=c", 0, "a", "b=c"},
        {"=", 0, "", ""},
        {"no pair", -2, "", ""},
    };
    for (const auto &c : splits) {
        SCOPED_TRACE(c.src);
        char key[32] = "", value[32] = "";
        EXPECT_EQ(c.result, split_pair(c.src, key, value));
        EXPECT_STREQ(c.key, key);
        EXPECT_STREQ(c.value, value);
    }
}

TEST(Parsers, MissingArgumentsAreRefusedUntouched)
{
    char text[8] = "x";
    int32_t word = 5;
    float real = 5;
    EXPECT_EQ(-1, parse_string(nullptr, text, 4));
    EXPECT_EQ(-1, parse_string("a", nullptr, 4));
    EXPECT_EQ(-1, parse_bool(nullptr, &word));
    EXPECT_EQ(-1, parse_bool("1", nullptr));
    EXPECT_EQ(-1, parse_int(nullptr, &word, nullptr, nullptr));
    EXPECT_EQ(-1, parse_int("1", nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, parse_float(nullptr, &real, nullptr, nullptr));
    EXPECT_EQ(-1, parse_float("1", nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, parse_color(nullptr, &word));
    EXPECT_EQ(-1, parse_color("1,2,3", nullptr));
    EXPECT_EQ(-1, to_lowercase(nullptr, text, 4));
    EXPECT_EQ(-1, to_lowercase("A", nullptr, 4));
    EXPECT_EQ(-1, trim(nullptr));
    EXPECT_EQ(-1, split_pair(nullptr, text, text));
    EXPECT_EQ(-1, split_pair("a=b", nullptr, text));
    EXPECT_EQ(-1, split_pair("a=b", text, nullptr));
    EXPECT_STREQ("x", text);
    EXPECT_EQ(5, word);
    EXPECT_EQ(5.0f, real);
}

} // namespace
