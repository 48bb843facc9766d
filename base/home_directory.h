// The user's home directory, which the default paths of the viewer and of
// quillet are built from, and the default FIFO's place in it.
#ifndef TRELLION_HOME_DIRECTORY_H
#define TRELLION_HOME_DIRECTORY_H

// HOME, or when that is unset or empty the password database's home
// directory, or failing both "." (the current directory). Never none.
const char *home_directory();

// The default FIFO of the viewer and of quillet, below the home directory
// (.mplayer is the media player's per-user directory).
constexpr char DEFAULT_FIFO_SUFFIX[] = "/.mplayer/quillet.fifo";

#endif
