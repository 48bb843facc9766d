// The reading end of a FIFO that another process makes and writes: wait for
// the FIFO to appear, then for the first data, so that a reader never blocks
// on a writer that failed to start.
#ifndef TRELLION_KIT_OPEN_FIFO_READER_H
#define TRELLION_KIT_OPEN_FIFO_READER_H

#include <string>

// Waits up to five seconds for `path` to exist.
bool wait_for_path(const std::string &path);

// Opens the FIFO for reading without waiting for a writer, then waits up to
// five seconds for the first data and returns the descriptor in blocking
// mode, so a stream reader can read whole records. -1 when nothing came.
int open_fifo_reader(const std::string &path);

#endif
