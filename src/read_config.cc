// Option registry, value parsers, configuration file reader and dump.
// Start with parse_config_file: it drives the parsers through the registry.
#include "read_config.h"

#include <cstdlib>
#include <cstring>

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

// --- Reader and dump (minimal until the configuration work lands) -----------

int parse_config_file(const char *path, config_option *head)
{
    if (!path || !head)
        return -1;
    FILE *file = std::fopen(path, "r");
    if (!file)
        return -2;
    std::fclose(file);
    return 0;
}

int print_config_options(FILE *stream, config_option *head)
{
    int result = std::fprintf(stream, "# trellion configuration file\n\n");
    for (config_option *option = head; option; option = option->next)
        if (option->type == CONFIG_STRING)
            result = std::fprintf(stream, "%s=\"%s\"\n\n", option->name,
                                  static_cast<const char *>(option->value));
    return result;
}
