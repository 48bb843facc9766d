// The close request a window manager sends when its close button is
// pressed, for tests that close a real window under Xvfb.
#ifndef TRELLION_TEST_CLOSE_REQUEST_H
#define TRELLION_TEST_CLOSE_REQUEST_H

#include <string>

// Sends WM_DELETE_WINDOW to `window` (its X id in decimal) on `display`.
// False when the display cannot be opened.
bool send_close_request(const std::string &display, const std::string &window);

#endif
