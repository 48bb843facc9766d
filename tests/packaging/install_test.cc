// Installing into a staging folder (DESTDIR), then building a plugin the way
// a plugin author would: against the installed header, with the flags from
// the installed pkg-config file, checked by the installed trellion-check.
// The install manifest must name every file staged, so that removing what
// it lists removes the install.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "build_config.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Every file and link below `stage`, as absolute paths of the install.
std::set<std::string> staged_files(const std::string &stage)
{
    std::set<std::string> files;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(stage))
        if (!entry.is_directory())
            files.insert((fs::path("/") / fs::relative(entry.path(), stage)).string());
    return files;
}

// The lines of the build's install manifest, normalised as staged_files has them.
std::set<std::string> manifest_files()
{
    std::set<std::string> files;
    const std::string manifest = read_file(std::string(BUILD_DIR) + "/install_manifest.txt");
    for (std::size_t start = 0; start < manifest.size();) {
        const std::size_t end = std::min(manifest.find('\n', start), manifest.size());
        if (end > start)
            files.insert(fs::path(manifest.substr(start, end - start)).lexically_normal().string());
        start = end + 1;
    }
    return files;
}

const char tiny_plugin[] = R"(/* The smallest useful plugin: fills the screen with grey. */
#include <stdlib.h>
#include <SDL.h>
#include <trellion_plugin.h>

static void render(void *data, struct SDL_Surface *screen, int32_t count,
                   const void *values, uint32_t extra)
{
    (void)data; (void)count; (void)values; (void)extra;
    SDL_FillRect(screen, NULL, SDL_MapRGB(screen->format, 80, 80, 80));
    SDL_UpdateRect(screen, 0, 0, 0, 0);
}

plugin_info *init_plugin(void)
{
    plugin_info *info = calloc(1, sizeof *info);
    if (info) {
        info->render = render;
        info->name = "tiny";
    }
    return info;
}
)";

// The plugin build line of the README's plugin section, when
// trellion-plugin(7) gives the same line; empty otherwise.
std::string documented_build_line()
{
    const std::string page = read_file(SOURCE_DIR "docs/trellion-plugin.7.scd");
    for (const std::string &line : split_text(read_file(SOURCE_DIR "README.md")))
        if (line.starts_with("    cc ") && page.find("\n" + line.substr(4) + "\n") != std::string::npos)
            return line.substr(4);
    return "";
}

TEST(Install, StagesEverythingAndBuildsAPluginThroughPkgConfig)
{
    scoped_temp_dir dir;
    const std::string stage = dir.file("stage");
    const std::string prefix = stage + "/usr/local";
    const process_result installed = run_process(
        {CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", "/usr/local"}, {"DESTDIR=" + stage}, 60);
    ASSERT_EQ(0, installed.status) << installed.out << installed.err;

    std::vector<std::string> files = {
        "/usr/local/bin/trellion",
        "/usr/local/bin/trellion-check",
        "/usr/local/bin/trellion-render",
        TRELLION_PLUGIN_DIR "stavelet.so", // where a plain `trellion` looks
        TRELLION_PLUGIN_DIR "cascade.so",
        TRELLION_PLUGIN_DIR "phosphor.so",
        TRELLION_PLUGIN_DIR "loudness.so",
        TRELLION_PLUGIN_DIR "drift.so",
        "/usr/local/include/trellion_plugin.h",
        "/usr/local/include/trellion/plugin.h",
        "/usr/local/include/trellion/frame.h",
        "/usr/local/include/trellion/bands.h",
        "/usr/local/share/pkgconfig/trellion-plugin.pc",
    };
    if (HAVE_QUILLET)
        files.push_back("/usr/local/bin/quillet");
    for (const std::string &file : files)
        EXPECT_TRUE(fs::is_regular_file(stage + file)) << file;
    EXPECT_EQ(staged_files(stage), manifest_files());

    const std::vector<std::string> pkg_env = {"PKG_CONFIG_PATH=" + prefix + "/share/pkgconfig"};
    const process_result plugindir =
        run_process({PKG_CONFIG, "--variable=plugindir", "trellion-plugin"}, pkg_env);
    EXPECT_EQ(0, plugindir.status) << plugindir.err;
    EXPECT_EQ(TRELLION_PLUGIN_DIR "\n", plugindir.out);

    // The staged files stand in for /usr/local: pkg-config is told their prefix.
    write_file(dir.file("tiny.c"), tiny_plugin);
    const std::string build =
        std::string(C_COMPILER) + " -std=c99 -Wall -Wextra -Werror -shared -fPIC -Wl,-z,defs -o " +
        dir.file("tiny.so") + " " + dir.file("tiny.c") + " $(" PKG_CONFIG " --define-variable=prefix=" +
        prefix + " --cflags --libs trellion-plugin)";
    const process_result built = run_process({"/bin/sh", "-c", build}, pkg_env, 60);
    ASSERT_EQ(0, built.status) << build << "\n" << built.err;

    const process_result checked =
        run_process({prefix + "/bin/trellion-check", "-n", "5", dir.file("tiny.so")});
    EXPECT_EQ(0, checked.status) << checked.err;
    EXPECT_NE(std::string::npos, checked.out.find("Name.......: tiny\n")) << checked.out;

    // The documented line builds the manual's example, which calls the maths
    // library and so needs the line's -lm. It runs with this build's
    // compiler and pkg-config, the latter told the staged prefix.
    std::string line = documented_build_line();
    ASSERT_FALSE(line.empty()) << "the README and trellion-plugin(7) give different build lines";
    ASSERT_TRUE(line.starts_with("cc ") && line.ends_with(" -lm")) << line;
    const std::string pkg_config = "$(pkg-config ";
    ASSERT_NE(std::string::npos, line.find(pkg_config)) << line;
    line.replace(line.find(pkg_config), pkg_config.size(),
                 "$(" PKG_CONFIG " --define-variable=prefix=" + prefix + " ");
    line.replace(0, 2, C_COMPILER);
    fs::copy_file(SOURCE_DIR "docs/myviz.c", dir.file("myviz.c"));
    const auto build_in_dir = [&](const std::string &command) {
        return run_process({"/bin/sh", "-c", "cd '" + dir.path() + "' && " + command}, pkg_env, 60);
    };
    const process_result without_maths = build_in_dir(line.substr(0, line.size() - 4));
    EXPECT_NE(0, without_maths.status) << "docs/myviz.c no longer needs the maths library";
    const process_result example = build_in_dir(line);
    ASSERT_EQ(0, example.status) << line << "\n" << example.err;
    const process_result example_checked =
        run_process({prefix + "/bin/trellion-check", "-n", "5", dir.file("myviz.so")});
    EXPECT_EQ(0, example_checked.status) << example_checked.err;
    EXPECT_NE(std::string::npos, example_checked.out.find("Name.......: myviz\n")) << example_checked.out;
}

} // namespace
