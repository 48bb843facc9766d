// Option registry, value parsers, configuration file reader and dump.
// Start with parse_config_stream: it cuts the input into logical lines and
// drives the parsers through the registry; parse_config_file only opens the
// file for it.
#include "read_config.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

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
    if (std::sscanf(src, "%i", out) == 1)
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
    std::sscanf(src, "%i", out); // nothing read: *out is judged as it was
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
        std::sscanf(at, "%i", &c);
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

// --- Shared by the reader and the dump ----------------------------------------

namespace {

// A missing bound prints as the extreme of the option's type.
int32_t integer_min(const config_option &option)
{
    return option.min ? *static_cast<const int32_t *>(option.min) : INT32_MIN;
}
int32_t integer_max(const config_option &option)
{
    return option.max ? *static_cast<const int32_t *>(option.max) : INT32_MAX;
}
double float_min(const config_option &option)
{
    return option.min ? *static_cast<const float *>(option.min) : -INFINITY;
}
double float_max(const config_option &option)
{
    return option.max ? *static_cast<const float *>(option.max) : INFINITY;
}

int32_t word_of(const void *storage)
{
    return *static_cast<const int32_t *>(storage);
}
double float_of(const void *storage)
{
    return *static_cast<const float *>(storage);
}
const char *text_of(const void *storage)
{
    return static_cast<const char *>(storage);
}

struct rgb {
    int red, green, blue;
};
rgb components_of(int32_t color)
{
    const auto bits = static_cast<uint32_t>(color);
    return {static_cast<int>(bits >> 16 & 0xFF), static_cast<int>(bits >> 8 & 0xFF),
            static_cast<int>(bits & 0xFF)};
}

// --- Reader ---------------------------------------------------------------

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

// The judged number of a range report: read from the line, or kept.
union judged_value {
    int32_t integer;
    float real;
};

void report_parse_failure(const line_place &place, const config_option &option,
                          const char *text, int result, judged_value judged)
{
    flockfile(stderr);
    std::fprintf(stderr, "ERROR: Parsing config file '%s', line %ld: ", place.name, place.number);
    switch (result) {
    case -2:
        std::fprintf(stderr, "Invalid value: '%s'", text);
        break;
    case -3:
        std::fputs("Value out of range: ", stderr);
        if (option.type == CONFIG_INTEGER)
            std::fprintf(stderr, "%d Should be between %d and %d", judged.integer,
                         integer_min(option), integer_max(option));
        else if (option.type == CONFIG_FLOAT)
            std::fprintf(stderr, "%f Should be between %f and %f", double(judged.real),
                         float_min(option), float_max(option));
        else if (option.type == CONFIG_COLOR)
            std::fprintf(stderr, "%s Each value should be between %d and %d", text, 0, 255);
        else
            std::fputs(text, stderr);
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

int parse_by_type(const config_option &option, const char *text)
{
    switch (option.type) {
    case CONFIG_STRING:
        // Room for the longest value a line can hold, and the NUL.
        return parse_string(text, static_cast<char *>(option.value), TEXT_BUFFER_SIZE - 1);
    case CONFIG_BOOLEAN:
        return parse_bool(text, static_cast<int32_t *>(option.value));
    case CONFIG_INTEGER:
        return parse_int(text, static_cast<int32_t *>(option.value),
                         static_cast<const int32_t *>(option.min),
                         static_cast<const int32_t *>(option.max));
    case CONFIG_FLOAT:
        return parse_float(text, static_cast<float *>(option.value),
                           static_cast<const float *>(option.min),
                           static_cast<const float *>(option.max));
    case CONFIG_COLOR:
        return parse_color(text, static_cast<int32_t *>(option.value));
    }
    return 0; // an unknown type takes any value and keeps nothing
}

void restore_default(const config_option &option)
{
    if (!option.value || !option.default_value || option.value == option.default_value)
        return;
    if (option.type == CONFIG_STRING) {
        const char *fallback = text_of(option.default_value);
        const size_t length = strnlen(fallback, TEXT_BUFFER_SIZE - 1);
        std::memmove(option.value, fallback, length);
        static_cast<char *>(option.value)[length] = '\0';
    } else {
        std::memcpy(option.value, option.default_value, sizeof(int32_t));
    }
}

void apply_value(const config_option &option, const char *text, const line_place &place)
{
    const int result = parse_by_type(option, text);
    judged_value judged{};
    if (option.value && option.type == CONFIG_INTEGER)
        judged.integer = word_of(option.value);
    else if (option.value && option.type == CONFIG_FLOAT)
        std::memcpy(&judged.real, option.value, sizeof judged.real);
    if (result < 0)
        restore_default(option);
    if (result != 0)
        report_parse_failure(place, option, text, result, judged);
}

void apply_line(config_option *head, const char *line, const line_place &place)
{
    char key[TEXT_BUFFER_SIZE];
    char value[TEXT_BUFFER_SIZE];
    if (split_pair(line, key, value) != 0) {
        std::fprintf(stderr,
                     "ERROR: Config file '%s', line %ld: '%s' wrong line format! Lines "
                     "should be key = value\n",
                     place.name, place.number, line);
        return;
    }
    trim(key);
    bool matched = false;
    for (const config_option *option = head; option; option = option->next) {
        if (!std::strstr(key, option->name))
            continue;
        matched = true;
        apply_value(*option, value, place);
    }
    if (!matched)
        std::fprintf(stderr, "ERROR: Config file '%s', line %ld: Option doesn't recognized: '%s'\n",
                     place.name, place.number, key);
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
    const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path, "r"), &std::fclose);
    if (!file)
        return -2;
    // A directory opens but cannot be read.
    struct stat status;
    if (fstat(fileno(file.get()), &status) != 0 || S_ISDIR(status.st_mode))
        return -2;
    return parse_config_stream(file.get(), path, head);
}

// --- Dump -----------------------------------------------------------------

namespace {

const char boolean_words[] = "true,t,y,on,1,false,f,n,off,0";

void print_type_note(FILE *stream, const config_option &option)
{
    const void *fallback = option.default_value;
    switch (option.type) {
    case CONFIG_STRING:
        std::fprintf(stream, "(Value type: String; Default value: \"%s\")\n", text_of(fallback));
        break;
    case CONFIG_BOOLEAN:
        std::fprintf(stream, "(Value type: Boolean; Default value: %d. Possible values: %s)\n",
                     word_of(fallback), boolean_words);
        break;
    case CONFIG_INTEGER:
        std::fprintf(stream, "(Value type: Integer; Default value: %d; Minumum: %d; Maximum: %d)\n",
                     word_of(fallback), integer_min(option), integer_max(option));
        break;
    case CONFIG_FLOAT:
        std::fprintf(stream, "(Value type: Float; Default value: %f; Minumum: %f; Maximum: %f)\n",
                     float_of(fallback), float_min(option), float_max(option));
        break;
    case CONFIG_COLOR: {
        const rgb d = components_of(word_of(fallback));
        std::fprintf(stream,
                     "(Value type: Color; Default value: %d,%d,%d; Each value should be "
                     "between 0 and 255)\n",
                     d.red, d.green, d.blue);
        break;
    }
    }
}

int print_assignment(FILE *stream, const config_option &option)
{
    const void *value = option.value;
    const void *fallback = option.default_value;
    switch (option.type) {
    case CONFIG_STRING:
        return std::fprintf(stream, "\"%s\" # Default: \"%s\"\n", text_of(value), text_of(fallback));
    case CONFIG_BOOLEAN:
        return std::fprintf(stream, "%d # Default: %d. Possible values: %s\n", word_of(value),
                            word_of(fallback), boolean_words);
    case CONFIG_INTEGER:
        return std::fprintf(stream, "%d # Default: %d; Minumum: %d; Maximum: %d\n", word_of(value),
                            word_of(fallback), integer_min(option), integer_max(option));
    case CONFIG_FLOAT:
        return std::fprintf(stream, "%f # Default: %f; Minumum: %f; Maximum: %f\n", float_of(value),
                            float_of(fallback), float_min(option), float_max(option));
    case CONFIG_COLOR: {
        const rgb v = components_of(word_of(value));
        const rgb d = components_of(word_of(fallback));
        return std::fprintf(stream,
                            "%d,%d,%d # Default value: %d,%d,%d; Each value should be between "
                            "0 and 255\n",
                            v.red, v.green, v.blue, d.red, d.green, d.blue);
    }
    }
    return std::fprintf(stream,
                        "# ERROR GENERATING THIS FILE: Option '%s', type='%d'. Please report "
                        "this bug!\n",
                        option.name, static_cast<int>(option.type));
}

} // namespace

int print_config_options(FILE *stream, config_option *head)
{
    const time_t now = std::time(nullptr);
    const char *when = std::ctime(&now); // ends in a newline
    int result = std::fprintf(stream, "# trellion configuration file  --- %s\n", when ? when : "\n");
    for (const config_option *option = head; option; option = option->next) {
        std::fprintf(stream, "# %s: %s. ", option->name, option->description);
        print_type_note(stream, *option);
        std::fprintf(stream, "%s=", option->name);
        print_assignment(stream, *option);
        result = std::fprintf(stream, "\n");
    }
    return result;
}
