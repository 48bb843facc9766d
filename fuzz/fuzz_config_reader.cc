// libFuzzer target for the configuration file reader: each input is written
// to a real file and read by parse_config_file into a registry holding every
// option type, Integer and Float options with both bounds and with one, and
// the driver's two String options. Every value lives in a heap block of
// exactly its size, so the address sanitizer sees any write beyond it; after
// the read each value must still be one its option can hold.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "read_config.h"

namespace {

struct free_deleter {
    void operator()(void *p) const { std::free(p); }
};
using block = std::unique_ptr<void, free_deleter>;

template <typename T> block make_block(T initial)
{
    block b(std::malloc(sizeof(T)));
    std::memcpy(b.get(), &initial, sizeof(T));
    return b;
}

block make_text(const char *initial)
{
    block b(std::malloc(TEXT_BUFFER_SIZE));
    std::snprintf(static_cast<char *>(b.get()), TEXT_BUFFER_SIZE, "%s", initial);
    return b;
}

// One registered option with storage of its own.
struct fuzz_option {
    const char *name;
    config_type type;
    block value, default_value, min, max;
};

struct registry {
    fuzz_option options[9];
    config_option *head = nullptr;

    registry()
        : options{
              // Names that contain one another, so one key can set several.
              {"fifo_file", CONFIG_STRING, make_text(""), make_text("/tmp/quillet.fifo"), {}, {}},
              {"plugin", CONFIG_STRING, make_text(""), make_text("stavelet"), {}, {}},
              {"title", CONFIG_STRING, make_text(""), make_text("a \"quoted\" title"), {}, {}},
              {"smooth", CONFIG_BOOLEAN, make_block<int32_t>(0), make_block<int32_t>(1), {}, {}},
              {"bars", CONFIG_INTEGER, make_block<int32_t>(0), make_block<int32_t>(32),
               make_block<int32_t>(1), make_block<int32_t>(512)},
              {"bars_floor", CONFIG_INTEGER, make_block<int32_t>(0), make_block<int32_t>(-5),
               make_block<int32_t>(-10), {}},
              {"gain", CONFIG_FLOAT, make_block<float>(0), make_block<float>(1.5f),
               make_block<float>(0.0f), make_block<float>(10.0f)},
              {"gain_cap", CONFIG_FLOAT, make_block<float>(0), make_block<float>(2.0f), {},
               make_block<float>(4.0f)},
              {"color", CONFIG_COLOR, make_block<int32_t>(0), make_block<int32_t>(0x00ff8800),
               {}, {}},
          }
    {
        for (fuzz_option &o : options)
            require(add_config_option(&head, o.name, "fuzzed", o.type, o.value.get(),
                                      o.default_value.get(), o.min.get(), o.max.get()) == 0,
                    "registration");
    }
    ~registry() { free_config_option_list(&head); }

    void reset()
    {
        for (fuzz_option &o : options)
            std::memcpy(o.value.get(), o.default_value.get(),
                        o.type == CONFIG_STRING ? TEXT_BUFFER_SIZE : 4);
    }

    void check() const
    {
        int count = 0;
        for (const config_option *o = head; o; o = o->next)
            ++count;
        require(count == 9, "the reader adds or removes no option");
        for (const fuzz_option &o : options) {
            const void *v = o.value.get();
            switch (o.type) {
            case CONFIG_STRING:
                require(memchr(v, '\0', TEXT_BUFFER_SIZE) != nullptr, "strings stay terminated");
                break;
            case CONFIG_BOOLEAN: {
                const int32_t b = *static_cast<const int32_t *>(v);
                require(b == 0 || b == 1, "booleans stay 0 or 1");
                break;
            }
            case CONFIG_INTEGER: {
                const int32_t i = *static_cast<const int32_t *>(v);
                require((!o.min || i >= *static_cast<const int32_t *>(o.min.get())) &&
                            (!o.max || i <= *static_cast<const int32_t *>(o.max.get())),
                        "integers stay within their bounds");
                break;
            }
            case CONFIG_FLOAT: {
                const float f = *static_cast<const float *>(v);
                require(std::isnan(f) ||
                            ((!o.min || f >= *static_cast<const float *>(o.min.get())) &&
                             (!o.max || f <= *static_cast<const float *>(o.max.get()))),
                        "floats stay within their bounds");
                break;
            }
            case CONFIG_COLOR: {
                const int32_t c = *static_cast<const int32_t *>(v);
                require(c >= 0 && c <= 0xFFFFFF, "colours stay 0x00RRGGBB");
                break;
            }
            }
        }
    }
};

std::string config_path;

void remove_config_file()
{
    unlink(config_path.c_str());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz_config_XXXXXX";
    const int fd = mkstemp(pattern.data());
    require(fd >= 0, "a temporary file");
    close(fd);
    config_path = pattern;
    std::atexit(remove_config_file);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static registry options;
    const int fd = open(config_path.c_str(), O_WRONLY | O_TRUNC);
    require(fd >= 0, "the temporary file opens");
    for (size_t written = 0; written < size;) {
        const ssize_t n = write(fd, data + written, size - written);
        require(n > 0, "the temporary file takes the input");
        written += static_cast<size_t>(n);
    }
    close(fd);

    options.reset();
    require(parse_config_file(config_path.c_str(), options.head) == 0,
            "a readable file is read to its end");
    options.check();
    return 0;
}
