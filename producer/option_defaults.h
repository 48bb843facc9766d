// The defaults of quillet's valued options, one constexpr each under the
// field's name, made from the one list in options.def: quillet_options and
// analysis_settings both start from them, so an analysis set up without
// the command line measures what quillet measures by default.
#ifndef QUILLET_OPTION_DEFAULTS_H
#define QUILLET_OPTION_DEFAULTS_H

#include <optional>

#include "trellion/bands.h"

namespace option_default {

#define QUILLET_VALUE(field, short_name, name, argument, type, fallback, low, high, help) \
    inline constexpr type field = fallback;
#include "options.def"

} // namespace option_default

#endif
