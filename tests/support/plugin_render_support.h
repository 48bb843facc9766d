// The kit's headless plugin host (plugin_host.h) for gtest: SDL for the
// whole test program, and plugins whose failure to load fails the test.
// The tests render into off-screen surfaces and read the pixels back.
#ifndef TRELLION_PLUGIN_RENDER_SUPPORT_H
#define TRELLION_PLUGIN_RENDER_SUPPORT_H

#include <gtest/gtest.h>

#include <memory>

#include "plugin_host.h"

// SDL's video subsystem for the whole test program (dummy driver).
class sdl_environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        sdl_ = std::make_unique<headless_sdl>();
        ASSERT_TRUE(sdl_->started()) << SDL_GetError();
    }
    void TearDown() override { sdl_.reset(); }

private:
    std::unique_ptr<headless_sdl> sdl_;
};

// A plugin loaded by path, as the viewer loads it; a load that fails is a
// failure of the test.
class loaded_plugin : public hosted_plugin {
public:
    explicit loaded_plugin(const char *path) : hosted_plugin(path)
    {
        EXPECT_EQ(0, load_result()) << path;
    }
};

#endif
