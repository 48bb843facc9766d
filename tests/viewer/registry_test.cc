// The option registry: order of adding, exact-name lookup, freeing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "read_config.h"

namespace {

std::vector<std::string> names(const config_option *head)
{
    std::vector<std::string> result;
    for (; head; head = head->next)
        result.emplace_back(head->name);
    return result;
}

TEST(Registry, AddsAtTheHeadAndKeepsPointersAndCopies)
{
    config_option *head = nullptr;
    int value = 1, fallback = 2, low = 0, high = 9;
    char name[] = "a";
    ASSERT_EQ(0, add_config_option(&head, name, "first", CONFIG_INTEGER, &value, &fallback, &low, &high));
    ASSERT_EQ(0, add_config_option(&head, "b", "second", CONFIG_STRING, nullptr, nullptr, nullptr, nullptr));
    name[0] = 'z'; // the registry holds its own copy
    EXPECT_EQ((std::vector<std::string>{"b", "a"}), names(head));

    const config_option *a = get_config_item("a", head);
    ASSERT_NE(nullptr, a);
    EXPECT_STREQ("first", a->description);
    EXPECT_EQ(CONFIG_INTEGER, a->type);
    EXPECT_EQ(&value, a->value);
    EXPECT_EQ(&fallback, a->default_value);
    EXPECT_EQ(&low, a->min);
    EXPECT_EQ(&high, a->max);
    EXPECT_EQ(1, value); // storage is neither read nor written

    free_config_option_list(&head);
    EXPECT_EQ(nullptr, head);
    free_config_option_list(&head);
    free_config_option_list(nullptr);
    EXPECT_EQ(nullptr, head);
}

TEST(Registry, LookupMatchesWholeNamesOnly)
{
    config_option *head = nullptr;
    EXPECT_EQ(nullptr, get_config_item("fifo_file", head));
    add_config_option(&head, "fifo_file", "older", CONFIG_STRING, nullptr, nullptr, nullptr, nullptr);
    add_config_option(&head, "fifo_file", "newer", CONFIG_STRING, nullptr, nullptr, nullptr, nullptr);
    for (const char *miss : {"fifo", "file", "ifo_fil", "fifo_file ", "FIFO_FILE", ""}) {
        SCOPED_TRACE(miss);
        EXPECT_EQ(nullptr, get_config_item(miss, head));
    }
    EXPECT_EQ(nullptr, get_config_item(nullptr, head));
    ASSERT_NE(nullptr, get_config_item("fifo_file", head));
    EXPECT_STREQ("newer", get_config_item("fifo_file", head)->description);
    free_config_option_list(&head);
}

TEST(Registry, MissingHeadPointerIsRefused)
{
    EXPECT_EQ(-1, add_config_option(nullptr, "a", "b", CONFIG_STRING, nullptr, nullptr, nullptr, nullptr));
}

} // namespace
