// The build switch: configured with -DTRELLION_PRESENT=OFF, the viewer and
// trellion-check (the two programs that call the present's hooks) build on
// their own, no tests: a few seconds. That viewer exports none of the
// present's SDL functions, which this build's viewer does.
#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace {

// Whether the executable defines and exports the SDL function.
bool exports(const std::string &executable, const std::string &function)
{
    const process_result symbols = run_process({NM, "-D", "--defined-only", executable});
    EXPECT_EQ(0, symbols.status) << symbols.err;
    for (const std::string &line : split_text(symbols.out))
        if (line.size() > function.size() && line.ends_with(" " + function))
            return true;
    return false;
}

TEST(WithoutThePresent, TheProgramsBuildAndTheViewerLeavesSdlItsOwnFunctions)
{
    scoped_temp_dir build;
    const process_result configured =
        run_process({CMAKE_COMMAND, "-S", SOURCE_DIR, "-B", build.path(), "-DTRELLION_PRESENT=OFF",
                     "-DTRELLION_TESTS=OFF", "-DTRELLION_WERROR=ON", "-DTRELLION_MAN_PAGES=OFF",
                     "-DCMAKE_C_COMPILER=" C_COMPILER, "-DCMAKE_CXX_COMPILER=" CXX_COMPILER},
                    {}, 120);
    ASSERT_EQ(0, configured.status) << configured.out << configured.err;
    const process_result built =
        run_process({CMAKE_COMMAND, "--build", build.path(), "--target", "trellion", "trellion-check", "-j4"}, {}, 300);
    ASSERT_EQ(0, built.status) << built.out << built.err;
    for (const char *function : {"SDL_UpdateRects", "SDL_UpdateRect", "SDL_Flip"}) {
        SCOPED_TRACE(function);
        EXPECT_FALSE(exports(build.file("trellion"), function));
        EXPECT_TRUE(exports(TRELLION_BIN, function));
    }
}

} // namespace
