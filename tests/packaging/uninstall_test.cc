// `./run uninstall` after an install into a staging folder (DESTDIR) that
// already holds some of the system's folders and a file of another package:
// every file and folder the install made goes, the project's own folders go
// when empty, and what was there before stays.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>

#include "build_config.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;

// Everything below `root`, as paths relative to it.
std::set<std::string> entries_below(const std::string &root)
{
    std::set<std::string> entries;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(root))
        entries.insert(fs::relative(entry.path(), root).string());
    return entries;
}

// Puts a file of the build folder back as it was, or takes it away if it was
// not there: the install notes its folders in the build folder, where a
// user's own install may have noted them before the test.
class restored_file {
public:
    explicit restored_file(std::string path) : path_(std::move(path))
    {
        if (fs::exists(path_))
            content_ = read_file(path_);
    }
    ~restored_file()
    {
        if (content_)
            write_file(path_, *content_);
        else
            fs::remove(path_);
    }
    restored_file(const restored_file &) = delete;
    restored_file &operator=(const restored_file &) = delete;

private:
    std::string path_;
    std::optional<std::string> content_;
};

TEST(Uninstall, RemovesWhatTheInstallMadeAndKeepsWhatWasThere)
{
    const restored_file folders(BUILD_DIR "/install_folders.txt");
    scoped_temp_dir dir;
    const std::string stage = dir.file("stage");
    // The system's folders, one of them with another package's file, and an
    // empty folder of the project's own that an earlier install left.
    const std::set<std::string> before = {
        "usr", "usr/local", "usr/local/bin", "usr/local/include", "usr/local/share",
        "usr/local/share/applications", "usr/local/share/applications/other.desktop",
    };
    fs::create_directories(stage + "/usr/local/bin");
    fs::create_directories(stage + "/usr/local/include/trellion");
    fs::create_directories(stage + "/usr/local/share/applications");
    write_file(stage + "/usr/local/share/applications/other.desktop", "[Desktop Entry]\n");

    const std::vector<std::string> env = {"BUILD=" BUILD_DIR, "DESTDIR=" + stage};
    const process_result installed =
        run_process({"/bin/sh", PROJECT_SOURCE_DIR "/scripts/install.sh", "install"}, env, 60);
    ASSERT_EQ(0, installed.status) << installed.out << installed.err;
    ASSERT_TRUE(fs::is_regular_file(stage + "/usr/local/bin/trellion-live"));
    ASSERT_TRUE(fs::is_regular_file(stage + TRELLION_PLUGIN_DIR "stavelet.so"));

    const process_result removed = run_process({PROJECT_SOURCE_DIR "/run", "uninstall"}, env, 60);
    ASSERT_EQ(0, removed.status) << removed.out << removed.err;
    EXPECT_NE(std::string::npos, removed.out.find("-- Removing: " + stage + "/usr/local/bin/trellion\n"))
        << removed.out;
    EXPECT_EQ(before, entries_below(stage)) << removed.out;
    EXPECT_FALSE(fs::exists(BUILD_DIR "/install_folders.txt")) << "the note outlived the install";
}

} // namespace
