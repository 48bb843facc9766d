// What the configuration code does when memory runs out. The test binary
// replaces malloc and calloc with versions that can be told to fail once,
// and the viewer is run with a strdup that refuses one text; a sanitizer
// build keeps its own allocator and skips these tests.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "read_config.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRELLION_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRELLION_OWN_ALLOCATOR 0
#endif
#endif
#ifndef TRELLION_OWN_ALLOCATOR
#define TRELLION_OWN_ALLOCATOR 1
#endif

namespace {
long allocations_until_failure = -1; // -1: never fail
long live_allocations = 0;           // allocated less freed, while counting
bool counting = false;
} // namespace

#if TRELLION_OWN_ALLOCATOR
extern "C" void *__libc_malloc(size_t size);
extern "C" void *__libc_calloc(size_t count, size_t size);
extern "C" void __libc_free(void *pointer);

namespace {
void *counted(void *pointer)
{
    if (counting && pointer)
        ++live_allocations;
    return pointer;
}
bool fail_this_allocation()
{
    if (allocations_until_failure < 0)
        return false;
    return allocations_until_failure-- == 0;
}
} // namespace

extern "C" void *malloc(size_t size)
{
    return fail_this_allocation() ? nullptr : counted(__libc_malloc(size));
}

extern "C" void *calloc(size_t count, size_t size)
{
    return fail_this_allocation() ? nullptr : counted(__libc_calloc(count, size));
}

extern "C" void free(void *pointer)
{
    if (counting && pointer)
        --live_allocations;
    __libc_free(pointer);
}
#endif

namespace {

// Runs add_config_option with the allocation numbered `failing` (from 0)
// refused; returns its result and counts what stays allocated.
int add_with_failure(config_option **head, long failing)
{
    static int32_t value = 0;
    live_allocations = 0;
    counting = true;
    allocations_until_failure = failing;
    const int result = add_config_option(head, "second", "added", CONFIG_INTEGER, &value,
                                         &value, nullptr, nullptr);
    allocations_until_failure = -1;
    counting = false;
    return result;
}

TEST(OutOfMemory, AddConfigOptionLeavesTheRegistryAsItWasAndLeaksNothing)
{
    if (!TRELLION_OWN_ALLOCATOR)
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    int32_t value = 0;
    config_option *head = nullptr;
    ASSERT_EQ(0, add_config_option(&head, "first", "kept", CONFIG_INTEGER, &value, &value,
                                   nullptr, nullptr));
    config_option *const first = head;
    // The record, the name copy and the description copy: each may fail.
    for (long failing = 0; failing < 3; ++failing) {
        SCOPED_TRACE(failing);
        EXPECT_EQ(-1, add_with_failure(&head, failing));
        EXPECT_EQ(first, head);
        EXPECT_EQ(nullptr, head->next);
        EXPECT_EQ(0, live_allocations);
    }
    // With the fourth refused all three succeed, and the counting sees them.
    EXPECT_EQ(0, add_with_failure(&head, 3));
    EXPECT_EQ(3, live_allocations);
    EXPECT_EQ(first, head->next);
    free_config_option_list(&head);
}

TEST(OutOfMemory, ParseColorFailsWithAZeroTarget)
{
    if (!TRELLION_OWN_ALLOCATOR)
        GTEST_SKIP() << "the sanitizer's allocator cannot be made to fail";
    int32_t color = 0x123456;
    allocations_until_failure = 0;
    const int result = parse_color("1,2,3", &color);
    allocations_until_failure = -1;
    EXPECT_EQ(-1, result);
    EXPECT_EQ(0, color);
}

// The viewer's registrations copy each option's name with strdup; the
// preloaded fixture refuses the one named.
TEST(OutOfMemory, AFailedRegistrationEndsTheViewerWithOneLine)
{
    if (!TRELLION_OWN_ALLOCATOR)
        GTEST_SKIP() << "a sanitized viewer's own strdup comes before a preloaded one";
    scoped_temp_dir home;
    for (const char *option : {"fifo_file", "plugin"}) {
        SCOPED_TRACE(option);
        const process_result r = run_process(
            {TRELLION_BIN, "-p", FIXTURE_PLUGIN_DIR "nowhere"},
            {"HOME=" + home.path(), "LD_PRELOAD=" FAIL_STRDUP_SO,
             std::string("TRELLION_FAIL_STRDUP=") + option});
        EXPECT_EQ("ERROR: Could not register the configuration options: out of memory\n", r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, r.status);
    }
}

} // namespace
