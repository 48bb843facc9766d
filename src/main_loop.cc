// Placeholder until the display loop lands: checks its arguments and
// returns at once.
#include "main_loop.h"

int main_loop(config_option *head, plugin_info *plugin)
{
    if (!head || !plugin)
        return MAIN_LOOP_NULL_ARGUMENT;
    return 0;
}
