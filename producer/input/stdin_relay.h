// Hands a stream to libsndfile after its first bytes were taken to look for
// a file header: a thread writes those bytes, then everything else from the
// stream, into a pipe whose reading end goes to libsndfile.
#ifndef QUILLET_STDIN_RELAY_H
#define QUILLET_STDIN_RELAY_H

#include <cstdint>
#include <vector>

#include "unique_fd.h"

// Starts the relay from `from`, which the thread owns and closes. Returns
// the pipe's reading end, or an empty descriptor when the pipe or the thread
// cannot be made (errno). The thread blocks every signal, so SIGINT and
// SIGTERM reach the main thread; it ends at the end of the stream, once the
// reading end is closed, or within a tenth of a second of a stop request,
// which the reader then meets as the end of the pipe.
unique_fd start_relay(unique_fd from, std::vector<std::uint8_t> prefix);

#endif
