/* Compiles the public plugin header on its own, as C99 and as C++, with
 * pedantic warnings as errors, and pins the descriptor's layout. */
#include "trellion_plugin.h"

#include <stddef.h>

typedef char descriptor_is_eight_pointers[sizeof(plugin_info) == 8 * sizeof(void *) ? 1 : -1];
typedef char handle_is_last[offsetof(plugin_info, handle) == 7 * sizeof(void *) ? 1 : -1];
typedef char render_is_first[offsetof(plugin_info, render) == 0 ? 1 : -1];

int main(void)
{
    return 0;
}
