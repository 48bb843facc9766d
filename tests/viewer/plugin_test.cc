// The plugin loader: name resolution and loading real fixture modules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "plugin.h"
#include "test_support.h"

namespace {

std::string resolved(const char *name)
{
    std::unique_ptr<char, decltype(&std::free)> path(plugin_path(name), &std::free);
    return path ? path.get() : "(none)";
}

TEST(PluginPath, NamesAndPaths)
{
    const struct { const char *name, *want; } cases[] = {
        {"stavelet",      PLUGIN_DIR "stavelet.so"},
        {"foo.so",        PLUGIN_DIR "foo.so"},
        {"foo.so.1",      PLUGIN_DIR "foo.so.1.so"},
        {"/opt/v/bar",    "/opt/v/bar.so"},
        {"/opt/v/bar.so", "/opt/v/bar.so"},
        {"",              PLUGIN_DIR ".so"},
        {"so",            PLUGIN_DIR "so.so"},
        {".so",           PLUGIN_DIR ".so"},
        {"foo.SO",        PLUGIN_DIR "foo.SO.so"}, // case-sensitive
        {"sub/p",         PLUGIN_DIR "sub/p.so"},
        {"./p",           PLUGIN_DIR "./p.so"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.want, resolved(c.name));
    }
    EXPECT_EQ("(none)", resolved(nullptr));
}

TEST(LoadPlugin, LoadsAFullDescriptorAndUnloadsOnce)
{
    plugin_guard plugin;
    ASSERT_EQ(0, load_plugin(FIXTURE_PLUGIN_DIR "full.so", &plugin.info));
    ASSERT_NE(nullptr, plugin.info);
    EXPECT_NE(nullptr, plugin.info->handle);
    EXPECT_NE(nullptr, plugin.info->render);
    EXPECT_STREQ("Full fixture", plugin.info->name);
    EXPECT_STREQ("https://example.invalid/full", plugin.info->url);

    EXPECT_EQ(0, unload_plugin(plugin.info));
    EXPECT_EQ(nullptr, plugin.info->handle);
    EXPECT_EQ(-1, unload_plugin(plugin.info));
}

TEST(LoadPlugin, SuffixIsAddedToAnAbsoluteName)
{
    plugin_guard plugin;
    EXPECT_EQ(0, load_plugin(FIXTURE_PLUGIN_DIR "no_texts", &plugin.info));
    ASSERT_NE(nullptr, plugin.info);
    EXPECT_EQ(nullptr, plugin.info->name);
}

TEST(LoadPlugin, Failures)
{
    plugin_info sentinel{};
    const struct { const char *name; int want; bool out_written; } cases[] = {
        {FIXTURE_PLUGIN_DIR "missing.so", -2, false},
        {FIXTURE_PLUGIN_DIR "no_entry.so", -2, false},
        {FIXTURE_PLUGIN_DIR "init_null.so", -3, true},
        {"no such plugin anywhere", -2, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        plugin_info *out = &sentinel;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.want, load_plugin(c.name, &out));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.out_written ? nullptr : &sentinel, out);
        if (c.want == -2) // the dynamic loader's own text, one line
            EXPECT_TRUE(!err.empty() && err.back() == '\n' && err.find('\n') == err.size() - 1) << err;
        else
            EXPECT_EQ("", err);
    }
}

TEST(LoadPlugin, MissingArguments)
{
    plugin_info *out = nullptr;
    EXPECT_EQ(-1, load_plugin(nullptr, &out));
    EXPECT_EQ(-1, load_plugin("full", nullptr));
    EXPECT_EQ(-1, unload_plugin(nullptr));
    plugin_info never_loaded{};
    EXPECT_EQ(-1, unload_plugin(&never_loaded));
}

} // namespace
