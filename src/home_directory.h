// The user's home directory, which the default paths of the viewer and of
// quillet are built from.
#ifndef TRELLION_HOME_DIRECTORY_H
#define TRELLION_HOME_DIRECTORY_H

// HOME, or when that is unset or empty the password database's home
// directory, or failing both "." (the current directory). Never none.
const char *home_directory();

#endif
