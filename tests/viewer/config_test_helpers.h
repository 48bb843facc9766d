// Helpers for the configuration tests: registries with storage of their own,
// values rendered as text, and standard error captured around a call.
#ifndef TRELLION_CONFIG_TEST_HELPERS_H
#define TRELLION_CONFIG_TEST_HELPERS_H

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <string>

#include "read_config.h"
#include "test_support.h"
#include "viewer_options.h"

// A registry and the storage behind it, freed together.
struct owned_registry {
    config_option *head = nullptr;
    owned_registry() = default;
    owned_registry(const owned_registry &) = delete;
    owned_registry &operator=(const owned_registry &) = delete;
    ~owned_registry() { free_config_option_list(&head); }
};

// The viewer's own two options, registered by the viewer's function.
struct viewer_registry : owned_registry, viewer_options {
    explicit viewer_registry(const std::string &home)
    {
        EXPECT_EQ(0, register_viewer_options(&head, this, home.c_str()));
    }
};

// The viewer's two options plus one of each other type, with bounds.
struct typed_registry : viewer_registry {
    int32_t fullscreen = 1, fullscreen_default = 0;
    int32_t bars = 32, bars_default = 16, bars_min = 1, bars_max = 64;
    float gain = 0.5f, gain_default = 1.0f, gain_min = 0.0f, gain_max = 2.0f;
    int32_t background = 0x102030, background_default = 0x000080;

    explicit typed_registry(const std::string &home) : viewer_registry(home)
    {
        add_config_option(&head, "fullscreen", "Start in full screen", CONFIG_BOOLEAN,
                          &fullscreen, &fullscreen_default, nullptr, nullptr);
        add_config_option(&head, "bars", "Number of bars", CONFIG_INTEGER, &bars,
                          &bars_default, &bars_min, &bars_max);
        add_config_option(&head, "gain", "Amplification", CONFIG_FLOAT, &gain, &gain_default,
                          &gain_min, &gain_max);
        add_config_option(&head, "background", "Background colour", CONFIG_COLOR, &background,
                          &background_default, nullptr, nullptr);
    }
};

// The value an option holds, as text: Float with "%g", Color as r,g,b.
inline std::string value_text(const config_option &option)
{
    char text[TEXT_BUFFER_SIZE + 32];
    const void *value = option.value;
    switch (option.type) {
    case CONFIG_STRING:
        return static_cast<const char *>(value);
    case CONFIG_FLOAT:
        std::snprintf(text, sizeof text, "%g", double(*static_cast<const float *>(value)));
        return text;
    case CONFIG_COLOR: {
        const int32_t c = *static_cast<const int32_t *>(value);
        std::snprintf(text, sizeof text, "%d,%d,%d", c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF);
        return text;
    }
    default:
        std::snprintf(text, sizeof text, "%d", *static_cast<const int32_t *>(value));
        return text;
    }
}

// Every option's name and value text.
inline std::map<std::string, std::string> values_of(const config_option *head)
{
    std::map<std::string, std::string> result;
    for (; head; head = head->next)
        result[head->name] = value_text(*head);
    return result;
}

// Runs `call` with standard error sent to a file; returns what it wrote.
template <typename F>
std::string capture_stderr(F call)
{
    scoped_temp_dir dir;
    const std::string path = dir.file("stderr");
    std::fflush(stderr);
    const int saved = dup(STDERR_FILENO);
    const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(file, STDERR_FILENO);
    close(file);
    call();
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    return read_file(path);
}

#endif
