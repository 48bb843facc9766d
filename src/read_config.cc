// Option registry, value parsers, configuration file reader and dump.
// Start with parse_config_stream: it cuts the input into logical lines and
// drives the parsers through the registry; parse_config_file only opens the
// file for it. What a type means to the reader and the dump is its row in
// type_rows.
#include "read_config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <memory>

#include "report.h"

// --- Registry -------------------------------------------------------------

int add_config_option(config_option **head_ptr, const char *name,
                      const char *description, config_type type, void *value,
                      void *default_value, void *min, void *max)
{
    if (!head_ptr)
        return -1;
    auto *option = static_cast<config_option *>(std::calloc(1, sizeof(config_option)));
    char *name_copy = strdup(name);
    char *description_copy = strdup(description);
    if (!option || !name_copy || !description_copy) {
        std::free(option);
        std::free(name_copy);
        std::free(description_copy);
        return -1;
    }
    option->name = name_copy;
    option->description = description_copy;
    option->type = type;
    option->value = value;
    option->default_value = default_value;
    option->min = min;
    option->max = max;
    option->next = *head_ptr;
    *head_ptr = option;
    return 0;
}

config_option *get_config_item(const char *name, config_option *head)
{
    if (!name)
        return nullptr;
    for (config_option *option = head; option; option = option->next)
        if (std::strcmp(option->name, name) == 0)
            return option;
    return nullptr;
}

void free_config_option_list(config_option **head_ptr)
{
    if (!head_ptr)
        return;
    config_option *option = *head_ptr;
    while (option) {
        config_option *next = option->next;
        std::free(option->name);
        std::free(option->description);
        std::free(option);
        option = next;
    }
    *head_ptr = nullptr;
}

// --- Value parsers --------------------------------------------------------

namespace {

bool is_quote(char c)
{
    return c == '"' || c == '\'';
}

char other_quote(char quote)
{
    return quote == '"' ? '\'' : '"';
}

enum class integer_read { none, read, outside };

// Reads an integer as sscanf's "%i" does: leading white space, a sign, the
// base from the prefix (0x hexadecimal, 0 octal), up to the first character
// that does not fit. "%i" leaves a number past the target's range
// undefined; here it is `outside`, with *out at the nearest 32-bit limit.
// With no number (`none`) *out is left alone.
integer_read read_integer(const char *text, int32_t *out)
{
    char *end = nullptr;
    // strtoll takes the same text as "%i" and stops at the 64-bit limits
    // instead of wrapping; both lie beyond 32 bits.
    const long long number = std::strtoll(text, &end, 0);
    if (end == text)
        return integer_read::none;
    if (number < INT32_MIN || number > INT32_MAX) {
        *out = number < 0 ? INT32_MIN : INT32_MAX;
        return integer_read::outside;
    }
    *out = static_cast<int32_t>(number);
    return integer_read::read;
}

// Both bounds inclusive, each may be none; a NaN is never outside them.
template <typename T>
int judge_bounds(T value, const T *min, const T *max)
{
    return (max && value > *max) || (min && value < *min) ? -3 : 0;
}

} // namespace

int parse_string(const char *src, char *dst, int n)
{
    if (!src || !dst)
        return -1;
    // The stack of open quotes needs no storage of its own. Every quote
    // before the first written character opens a level, so the bottom of
    // the stack is that run of quotes in src. Any later level is opened only
    // by the kind unlike the innermost, so above the run the stack
    // alternates between the two kinds and a count describes it.
    const char *opening_run = nullptr;
    int opening_levels = 0; // still open, from the start of opening_run
    int alternating_levels = 0;
    int examined = 0;
    int written = 0;
    while (examined < n && src[examined] == ' ')
        ++examined;
    for (; examined < n && src[examined] && src[examined] != '\n'; ++examined) {
        const char c = src[examined];
        if (!is_quote(c)) {
            dst[written++] = c;
            continue;
        }
        if (written == 0) {
            if (!opening_run)
                opening_run = src + examined;
            ++opening_levels;
            continue;
        }
        if (opening_levels == 0)
            continue; // a quote outside any quotes is dropped
        char innermost = opening_run[opening_levels - 1];
        if (alternating_levels % 2)
            innermost = other_quote(innermost);
        if (c == innermost) {
            if (alternating_levels > 0)
                --alternating_levels;
            else
                --opening_levels;
            if (opening_levels > 0)
                dst[written++] = c;
        } else {
            ++alternating_levels;
            dst[written++] = c;
        }
    }
    dst[written] = '\0';
    trim(dst);
    return opening_levels > 0 ? -2 : 0;
}

int parse_bool(const char *src, int32_t *out)
{
    if (!src || !out)
        return -1;
    *out = 0;
    if (read_integer(src, out) != integer_read::none)
        return *out == 0 || *out == 1 ? 0 : -2;
    char word[256];
    if (parse_string(src, word, sizeof word - 1) != 0)
        return -2;
    to_lowercase(word, word, sizeof word - 1);
    for (const char *yes : {"true", "t", "on", "y"})
        if (std::strcmp(word, yes) == 0) {
            *out = 1;
            return 0;
        }
    for (const char *no : {"false", "f", "off", "n"})
        if (std::strcmp(word, no) == 0)
            return 0;
    return -2;
}

int parse_int(const char *src, int32_t *out, const int32_t *min, const int32_t *max)
{
    if (!src || !out)
        return -1;
    // A text without a number leaves *out to be judged as it was.
    if (read_integer(src, out) == integer_read::outside)
        return -3;
    return judge_bounds(*out, min, max);
}

int parse_float(const char *src, float *out, const float *min, const float *max)
{
    if (!src || !out)
        return -1;
    std::sscanf(src, "%f", out); // nothing read: *out is judged as it was
    return judge_bounds(*out, min, max);
}

int parse_color(const char *src, int32_t *out)
{
    if (!src || !out)
        return -1;
    *out = 0;
    const std::unique_ptr<char, decltype(&std::free)> copy(strdup(src), &std::free);
    if (!copy)
        return -1;
    int32_t component[3] = {0, 0, 0}; // red, green, blue; unreadable is 0
    const char *at = copy.get();
    for (int32_t &c : component) {
        if (&c != component) {
            at = std::strchr(at, ',');
            if (!at)
                return -1;
            ++at;
        }
        read_integer(at, &c); // past 32 bits it is a limit, out of range too
        if (c < 0 || c > 255)
            return -3;
    }
    *out = component[0] * 65536 + component[1] * 256 + component[2];
    return 0;
}

int to_lowercase(const char *src, char *dst, int n)
{
    if (!src || !dst)
        return -1;
    int i = 0;
    for (; i < n && src[i]; ++i)
        dst[i] = src[i] >= 'A' && src[i] <= 'Z' ? static_cast<char>(src[i] - 'A' + 'a') : src[i];
    dst[i] = '\0';
    return 0;
}

int trim(char *buf)
{
    if (!buf)
        return -1;
    const size_t begin = std::strspn(buf, " ");
    size_t end = begin + std::strlen(buf + begin);
    while (end > begin && buf[end - 1] == ' ')
        --end;
    std::memmove(buf, buf + begin, end - begin);
    buf[end - begin] = '\0';
    return 0;
}

int split_pair(const char *src, char *key, char *value)
{
    if (!src || !key || !value)
        return -1;
    const char *equals = std::strchr(src, '=');
    if (!equals)
        return -2;
    const size_t key_length = static_cast<size_t>(equals - src);
    std::memmove(key, src, key_length);
    key[key_length] = '\0';
    std::memmove(value, equals + 1, std::strlen(equals + 1) + 1);
    return 0;
}

// --- Types ----------------------------------------------------------------
// Everything the reader and the dump do differently by type lives in the
// functions of one row of type_rows: how a value text is parsed into the
// option, how a value is printed, the note that follows the default in the
// dump, and the detail of an out-of-range report.

namespace {

// Storage is read by copying, so a value's bytes may sit in any buffer.
int32_t word_of(const void *storage)
{
    int32_t word;
    std::memcpy(&word, storage, sizeof word);
    return word;
}
double float_of(const void *storage)
{
    float real;
    std::memcpy(&real, storage, sizeof real);
    return real;
}
const char *text_of(const void *storage)
{
    return static_cast<const char *>(storage);
}

// A missing bound prints as the extreme of the option's type.
int32_t integer_min(const config_option &option)
{
    return option.min ? word_of(option.min) : INT32_MIN;
}
int32_t integer_max(const config_option &option)
{
    return option.max ? word_of(option.max) : INT32_MAX;
}
double float_min(const config_option &option)
{
    return option.min ? float_of(option.min) : -INFINITY;
}
double float_max(const config_option &option)
{
    return option.max ? float_of(option.max) : INFINITY;
}

void print_nothing(FILE *, const config_option &) {}

// The range report of a type that has no range shows the value text.
void print_text_range(FILE *stream, const config_option &, const char *text, const void *)
{
    std::fputs(text, stream);
}

// String: a text buffer, shown in double quotes.
int parse_string_option(const config_option &option, const char *text)
{
    // Room for the longest value a line can hold, and the NUL.
    return parse_string(text, static_cast<char *>(option.value), TEXT_BUFFER_SIZE - 1);
}
void print_string(FILE *stream, const void *storage)
{
    std::fprintf(stream, "\"%s\"", text_of(storage));
}

// Boolean: 0 or 1.
const char boolean_words[] = "true,t,y,on,1,false,f,n,off,0";
int parse_bool_option(const config_option &option, const char *text)
{
    return parse_bool(text, static_cast<int32_t *>(option.value));
}
void print_word(FILE *stream, const void *storage)
{
    std::fprintf(stream, "%d", word_of(storage));
}
void print_boolean_note(FILE *stream, const config_option &)
{
    std::fprintf(stream, ". Possible values: %s", boolean_words);
}

// Integer: a 32-bit word between optional bounds.
int parse_int_option(const config_option &option, const char *text)
{
    return parse_int(text, static_cast<int32_t *>(option.value),
                     static_cast<const int32_t *>(option.min),
                     static_cast<const int32_t *>(option.max));
}
void print_integer_note(FILE *stream, const config_option &option)
{
    std::fprintf(stream, "; Minumum: %d; Maximum: %d", integer_min(option), integer_max(option));
}
void print_integer_range(FILE *stream, const config_option &option, const char *,
                         const void *judged)
{
    std::fprintf(stream, "%d Should be between %d and %d", word_of(judged), integer_min(option),
                 integer_max(option));
}

// Float: a 32-bit float between optional bounds, printed with six decimals.
int parse_float_option(const config_option &option, const char *text)
{
    return parse_float(text, static_cast<float *>(option.value),
                       static_cast<const float *>(option.min),
                       static_cast<const float *>(option.max));
}
void print_float(FILE *stream, const void *storage)
{
    std::fprintf(stream, "%f", float_of(storage));
}
void print_float_note(FILE *stream, const config_option &option)
{
    std::fprintf(stream, "; Minumum: %f; Maximum: %f", float_min(option), float_max(option));
}
void print_float_range(FILE *stream, const config_option &option, const char *,
                       const void *judged)
{
    std::fprintf(stream, "%f Should be between %f and %f", float_of(judged), float_min(option),
                 float_max(option));
}

// Color: 0x00RRGGBB, written as its three components.
int parse_color_option(const config_option &option, const char *text)
{
    return parse_color(text, static_cast<int32_t *>(option.value));
}
void print_color(FILE *stream, const void *storage)
{
    const auto bits = static_cast<uint32_t>(word_of(storage));
    std::fprintf(stream, "%d,%d,%d", static_cast<int>(bits >> 16 & 0xFF),
                 static_cast<int>(bits >> 8 & 0xFF), static_cast<int>(bits & 0xFF));
}
void print_color_note(FILE *stream, const config_option &)
{
    std::fputs("; Each value should be between 0 and 255", stream);
}
void print_color_range(FILE *stream, const config_option &, const char *text, const void *)
{
    std::fprintf(stream, "%s Each value should be between %d and %d", text, 0, 255);
}

enum class storage_kind { text, word }; // a TEXT_BUFFER_SIZE buffer, or 32 bits

struct type_row {
    config_type type;
    const char *name;
    storage_kind storage;
    // Parses the value text into option.value: 0, -1, -2 or -3.
    int (*parse)(const config_option &option, const char *text);
    // Prints the value held in storage as an assignment writes it.
    void (*print_value)(FILE *stream, const void *storage);
    // What follows the default, in the type note and in the assignment.
    void (*print_note)(FILE *stream, const config_option &option);
    // What follows "Value out of range: ", given the value text and the
    // storage's bytes as the parse left them.
    void (*print_range)(FILE *stream, const config_option &option, const char *text,
                        const void *judged);
    // The name of the default in an assignment's comment.
    const char *default_label;
};

constexpr type_row type_rows[] = {
    // type          name       storage
    //  parse                print value   print note          print range          default label
    {CONFIG_STRING,  "String",  storage_kind::text,
     parse_string_option, print_string, print_nothing,      print_text_range,    "Default"},
    {CONFIG_BOOLEAN, "Boolean", storage_kind::word,
     parse_bool_option,   print_word,   print_boolean_note, print_text_range,    "Default"},
    {CONFIG_INTEGER, "Integer", storage_kind::word,
     parse_int_option,    print_word,   print_integer_note, print_integer_range, "Default"},
    {CONFIG_FLOAT,   "Float",   storage_kind::word,
     parse_float_option,  print_float,  print_float_note,   print_float_range,   "Default"},
    {CONFIG_COLOR,   "Color",   storage_kind::word,
     parse_color_option,  print_color,  print_color_note,   print_color_range,   "Default value"},
};

constexpr bool rows_follow_the_codes()
{
    for (size_t code = 0; code < std::size(type_rows); ++code)
        if (type_rows[code].type != static_cast<config_type>(code))
            return false;
    return true;
}
static_assert(rows_follow_the_codes(), "type_rows is indexed by the type code");

// The row of a type code, or none for a code without one.
const type_row *row_of(config_type type)
{
    const auto code = static_cast<size_t>(type);
    return code < std::size(type_rows) ? &type_rows[code] : nullptr;
}

} // namespace

// --- Reader ---------------------------------------------------------------

namespace {

// A logical line ends after this many bytes even without a line end.
constexpr int LINE_LIMIT = TEXT_BUFFER_SIZE - 1;

// Reads one logical line into `line` (room for LINE_LIMIT characters and a
// NUL), dropping leading spaces and comments. False when the stream held no
// byte at all, the end of the input.
bool read_logical_line(FILE *stream, char *line)
{
    int read = 0;   // every byte but the line end counts, stored or not
    int stored = 0;
    bool in_comment = false;
    int c = EOF;
    while (read < LINE_LIMIT && (c = std::getc(stream)) != EOF && c != '\n' && c != '\0' &&
           c != 0xFF) {
        ++read;
        if (in_comment)
            continue;
        if (c == '#')
            in_comment = true;
        else if (c != ' ' || stored > 0)
            line[stored++] = static_cast<char>(c);
    }
    line[stored] = '\0';
    return read > 0 || c != EOF;
}

// Where a report comes from: the source's name and the logical line number.
struct line_place {
    const char *name;
    long number; // lines beyond INT_MAX still print their true number
};

void report_parse_failure(const line_place &place, const config_option &option,
                          const type_row &row, const char *text, int result, const void *judged)
{
    flockfile(stderr); // the line's pieces stay together
    report_error("Parsing config file '%s', line %ld: ", place.name, place.number);
    switch (result) {
    case -2:
        std::fprintf(stderr, "Invalid value: '%s'", text);
        break;
    case -3:
        std::fputs("Value out of range: ", stderr);
        row.print_range(stderr, option, text, judged);
        break;
    case -1:
        std::fputs("Null pointer error! (This souldn't happer -- Internal error, please "
                   "report the bug!)",
                   stderr);
        break;
    }
    std::fputs("  (Please read the manual)\n", stderr);
    funlockfile(stderr);
}

void restore_default(const config_option &option, const type_row &row)
{
    if (!option.value || !option.default_value || option.value == option.default_value)
        return;
    if (row.storage == storage_kind::text) {
        const char *fallback = text_of(option.default_value);
        const size_t length = strnlen(fallback, TEXT_BUFFER_SIZE - 1);
        std::memmove(option.value, fallback, length);
        static_cast<char *>(option.value)[length] = '\0';
    } else {
        std::memcpy(option.value, option.default_value, sizeof(int32_t));
    }
}

void apply_value(const config_option &option, const type_row &row, const char *text,
                 const line_place &place)
{
    const int result = row.parse(option, text);
    // A range report shows the number the parse judged, not the default
    // that replaces it.
    unsigned char judged[sizeof(int32_t)] = {};
    if (option.value && row.storage == storage_kind::word)
        std::memcpy(judged, option.value, sizeof judged);
    if (result < 0)
        restore_default(option, row);
    if (result != 0)
        report_parse_failure(place, option, row, text, result, judged);
}

void apply_line(config_option *head, const char *line, const line_place &place)
{
    char key[TEXT_BUFFER_SIZE];
    char value[TEXT_BUFFER_SIZE];
    if (split_pair(line, key, value) != 0) {
        report_error("Config file '%s', line %ld: '%s' wrong line format! Lines should be "
                     "key = value\n",
                     place.name, place.number, line);
        return;
    }
    trim(key);
    bool matched = false;
    for (const config_option *option = head; option; option = option->next) {
        if (!std::strstr(key, option->name))
            continue;
        matched = true; // an option of unknown type matches and takes nothing
        if (const type_row *row = row_of(option->type))
            apply_value(*option, *row, value, place);
    }
    if (!matched)
        report_error("Config file '%s', line %ld: Option doesn't recognized: '%s'\n", place.name,
                     place.number, key);
}

// What a read comes to the end of: a device may never end (/dev/zero) and
// a directory cannot be read. FIFOs and pipes are read.
bool is_readable_kind(mode_t mode)
{
    return !S_ISDIR(mode) && !S_ISCHR(mode) && !S_ISBLK(mode);
}

} // namespace

int parse_config_stream(FILE *stream, const char *name, config_option *head)
{
    if (!stream || !name || !head)
        return -1;
    char line[TEXT_BUFFER_SIZE];
    for (line_place place{name, 1}; read_logical_line(stream, line); ++place.number)
        if (line[0])
            apply_line(head, line, place);
    return 0;
}

int parse_config_file(const char *path, config_option *head)
{
    if (!path || !head)
        return -1;
    // A device is not even opened: opening one can wait (a terminal line)
    // or act (a tape rewinds).
    struct stat status;
    if (stat(path, &status) == 0 && !is_readable_kind(status.st_mode))
        return -2;
    const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path, "r"), &std::fclose);
    if (!file)
        return -2;
    // What was opened decides, should the path have changed meanwhile.
    if (fstat(fileno(file.get()), &status) != 0 || !is_readable_kind(status.st_mode))
        return -2;
    return parse_config_stream(file.get(), path, head);
}

// --- Dump -----------------------------------------------------------------

namespace {

// "(Value type: ...)", the rest of the option's comment line.
void print_type_note(FILE *stream, const config_option &option, const type_row &row)
{
    std::fprintf(stream, "(Value type: %s; Default value: ", row.name);
    row.print_value(stream, option.default_value);
    row.print_note(stream, option);
    std::fputs(")\n", stream);
}

// What follows "name=": the value, and the default in a comment.
void print_assignment(FILE *stream, const config_option &option, const type_row &row)
{
    row.print_value(stream, option.value);
    std::fprintf(stream, " # %s: ", row.default_label);
    row.print_value(stream, option.default_value);
    row.print_note(stream, option);
    std::fputs("\n", stream);
}

} // namespace

int print_config_options(FILE *stream, config_option *head)
{
    const time_t now = std::time(nullptr);
    const char *when = std::ctime(&now); // ends in a newline
    int result = std::fprintf(stream, "# trellion configuration file  --- %s\n", when ? when : "\n");
    for (const config_option *option = head; option; option = option->next) {
        const type_row *row = row_of(option->type);
        std::fprintf(stream, "# %s: %s. ", option->name, option->description);
        if (row)
            print_type_note(stream, *option, *row);
        std::fprintf(stream, "%s=", option->name);
        if (row)
            print_assignment(stream, *option, *row);
        else // without a type note this stays on the comment line
            std::fprintf(stream,
                         "# ERROR GENERATING THIS FILE: Option '%s', type='%d'. Please report "
                         "this bug!\n",
                         option->name, static_cast<int>(option->type));
        result = std::fprintf(stream, "\n");
    }
    return result;
}
