// trellion-check, run as a real process on real plugins: a working plugin
// is timed and checksummed; anything that cannot be loaded or used is one
// error line and a non-zero status.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "test_support.h"

namespace {

// Runs the program twice on the same plugin and compares the results, so a picture that depends on
// anything but the frames fails here.
TEST(TrellionCheck, TimesAndChecksumsAWorkingPlugin)
{
    std::string checksums[2];
    for (std::string &checksum : checksums) {
        const process_result r = run_process({TRELLION_CHECK_BIN, STAVELET_SO}, {"SDL_VIDEODRIVER"});
        ASSERT_EQ(0, r.status) << r.err;
        EXPECT_EQ("", r.err);
        EXPECT_NE(std::string::npos, r.out.find("Name.......: stavelet\n"));
        EXPECT_NE(std::string::npos, r.out.find("Rendered 300 frames into an off-screen 800x600 16-bit surface\n"));
        EXPECT_NE(std::string::npos, r.out.find("(budget 16.7 ms at 60 fps): within budget\n"));
        const size_t at = r.out.find("Checksum of the final picture: ");
        // Stops the test before substr, which throws when given npos as its start.
        ASSERT_NE(std::string::npos, at);
        // Keeps everything from the label to the end of the output, so text that differs between
        // runs, such as timings, must come before it.
        checksum = r.out.substr(at);
    }
    EXPECT_EQ(checksums[0], checksums[1]); // the same frames give the same picture
}

TEST(TrellionCheck, ReportsAPluginThatCannotBeUsedInOneLine)
{
    // Each expected text is a prefix: where it ends in a colon and a space, the reason that
    // follows is left open. The fixture no_entry is given without its suffix and reported as
    // no_entry.so, while a bare name is looked up in the plugin directory.
    const struct { const char *why; std::vector<std::string> args; const char *says; } cases[] = {
        {"init returns none", {FIXTURE_PLUGIN_DIR "init_null.so"},
         "ERROR: Could not init the plugin '" FIXTURE_PLUGIN_DIR "init_null.so': "},
        {"no entry symbol", {FIXTURE_PLUGIN_DIR "no_entry"},
         "ERROR: Could not load plugin '" FIXTURE_PLUGIN_DIR "no_entry': " FIXTURE_PLUGIN_DIR
         "no_entry.so: undefined symbol: init_plugin"},
        {"not in the plugin directory", {"no-such-plugin-here"},
         "ERROR: Could not load plugin 'no-such-plugin-here': /usr/local//lib/trellion/no-such-plugin-here.so: "},
        {"no render function", {FIXTURE_PLUGIN_DIR "no_render.so"},
         "ERROR: The plugin '" FIXTURE_PLUGIN_DIR "no_render.so' has no render function"},
        {"no frames", {FIXTURE_PLUGIN_DIR "no_texts.so", "--frames=0"},
         "ERROR: The number of frames must be 1 to 1000000, not '0'"},
        {"no plugin named", {}, "ERROR: Name one plugin to check"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        std::vector<std::string> argv = {TRELLION_CHECK_BIN};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const process_result r = run_process(argv);
        EXPECT_EQ(1, r.status);
        // Position 0 means the output starts with the expected text, so nothing may be printed
        // ahead of it.
        EXPECT_EQ(0u, r.err.find(c.says)) << r.err;
        EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
        // With exactly one newline counted above, a newline at the end proves a single complete
        // line. Empty output yields 0, which fails the comparison without calling back() on an
        // empty string.
        EXPECT_EQ('\n', r.err.empty() ? 0 : r.err.back());
    }
}

} // namespace
