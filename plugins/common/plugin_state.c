/* States released with the library; see plugin_state.h. */
#include "plugin_state.h"

#include <stdlib.h>

#include "build_config.h"
#include "waiting.h"

struct held_state {
    struct held_state *next;
    void (*release)(void *state);
    /* Aligned for any state a plugin keeps behind it. */
    union { long double ld; void *p; long long ll; } body[];
};

static struct held_state *held;

__attribute__((destructor)) static void release_held_states(void)
{
    while (held) {
        struct held_state *next = held->next;
        if (held->release)
            held->release(held->body);
        free(held);
        held = next;
    }
}

void *new_plugin_state(size_t size, void (*release)(void *state))
{
    struct held_state *s = calloc(1, sizeof *s + size);
    if (!s)
        return NULL;
    s->release = release;
    s->next = held;
    held = s;
    return s->body;
}

/* The plugin's own render, behind render_frame. */
static render_fn plugin_render;

static void render_frame(void *data, struct SDL_Surface *screen, int32_t count, const void *values,
                         uint32_t extra)
{
    end_waiting();
    plugin_render(data, screen, count, values, extra);
}

plugin_info *new_plugin_descriptor(render_fn render, const char *name, const char *description,
                                   const char *url, void *data)
{
    plugin_info *info = calloc(1, sizeof *info);
    if (!info)
        return NULL;
    plugin_render = render;
    info->render = render_frame;
    start_waiting(name);
    info->name = name;
    info->description = description;
    info->version = TRELLION_VERSION; /* the plugins come with the package */
    info->author = "the trellion developers";
    info->url = url;
    info->data = data;
    return info;
}
