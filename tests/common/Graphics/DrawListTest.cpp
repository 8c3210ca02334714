// Draw lists without GL: order, layer masks, the full list and the purges.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "GameObject/QZLTask.h"
#include "Graphics/Renderer/QZLDrawList.h"
#include "TestLog.h"

namespace {

std::vector<int>* s_ran = nullptr;

void Record(void* user)
{
    s_ran->push_back(static_cast<int>(reinterpret_cast<intptr_t>(user)));
}

void* Tag(int n)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(n));
}

class DrawListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestLog::Open();
        s_ran = &ran;
        list = new QZL::DrawList();
    }
    void TearDown() override
    {
        delete list;
        for (int group = 0; group < 30; ++group) {
            TSK_SetPause(group, false);
        }
        s_ran = nullptr;
    }
    std::vector<int> Run(uint32_t mask = 0xFF)
    {
        ran.clear();
        list->exec(mask);
        return ran;
    }

    QZL::DrawList* list = nullptr;
    std::vector<int> ran;
};

TEST_F(DrawListTest, SortIsStableByDescendingPriority)
{
    const int priorities[] = {5, 9, 5, 9, -3, 0, -1};
    for (int i = 0; i < 7; ++i) {
        ASSERT_TRUE(list->addList(priorities[i], -1, 1, Record, Tag(i)));
    }
    EXPECT_EQ(Run(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6}));  // list order before the sort
    list->sort();
    // 9 (second added), 9 (fourth), 5 (first), 5 (third), then 0, -1, -3.
    EXPECT_EQ(Run(), (std::vector<int>{1, 3, 0, 2, 5, 6, 4}));
    list->sort();  // sorting again changes nothing
    EXPECT_EQ(Run(), (std::vector<int>{1, 3, 0, 2, 5, 6, 4}));
}

TEST_F(DrawListTest, AFullListSortsAsAStableSortByDescendingPriority)
{
    // Runs of every length the merge takes, few distinct priorities (many ties), negatives.
    for (int count : {2, 3, 5, 1000, static_cast<int>(QZL::DrawList::ENTRY_MAX)}) {
        list->purge();
        std::vector<std::pair<int, int>> expected;  // priority, tag
        uint32_t seed = 12345u + static_cast<uint32_t>(count);
        for (int i = 0; i < count; ++i) {
            seed = seed * 1664525u + 1013904223u;
            int priority = static_cast<int>(seed >> 29) - 4;
            ASSERT_TRUE(list->addList(priority, -1, 1, Record, Tag(i)));
            expected.emplace_back(priority, i);
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        list->sort();
        std::vector<int> order = Run();
        ASSERT_EQ(order.size(), expected.size());
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(order[i], expected[i].second) << count << " entries, position " << i;
        }
    }
}

TEST_F(DrawListTest, ExecMatchesTheLowByteOfTheMaskOnly)
{
    list->addList(0, -1, 0x103, Record, Tag(1));
    list->addList(0, -1, 0x002, Record, Tag(2));
    list->addList(0, -1, 0x100, Record, Tag(3));
    EXPECT_EQ(Run(0x100), std::vector<int>{});
    EXPECT_EQ(Run(0x01), std::vector<int>{1});
    EXPECT_EQ(Run(0x07), (std::vector<int>{1, 2}));
    EXPECT_EQ(list->getCount(), 3);  // running removes nothing
}

TEST_F(DrawListTest, EntriesAddedDuringAPassRunInThatPass)
{
    static QZL::DrawList* target = nullptr;
    target = list;
    list->addList(0, -1, 1, [](void*) {
        s_ran->push_back(1);
        target->addList(0, -1, 1, Record, Tag(2));
    }, nullptr);
    EXPECT_EQ(Run(), (std::vector<int>{1, 2}));
}

TEST_F(DrawListTest, AFullListRefusesWithAWarningAndKeepsItsEntries)
{
    for (int i = 0; i < 2048; ++i) {
        ASSERT_TRUE(list->addList(i % 7, -1, 1, Record, Tag(i)));
    }
    size_t mark = TestLog::Mark();
    EXPECT_FALSE(list->addList(100, -1, 1, Record, Tag(9999)));
    EXPECT_NE(TestLog::Since(mark).find("DrawListaddList: リストオーバー"), std::string::npos);
    EXPECT_EQ(list->getCount(), 2048);
    list->sort();
    EXPECT_EQ(list->getEntry(0).priority, 6);
    EXPECT_EQ(list->getEntry(2047).priority, 0);
    // A null callback would be taken for a free slot by the sort: it is refused.
    QZL::DrawList other;
    EXPECT_FALSE(other.addList(0, -1, 1, nullptr, nullptr));
    EXPECT_EQ(other.getCount(), 0);
}

TEST_F(DrawListTest, PurgesKeepOnlyPausedGroupsAndDropTemporaryEntries)
{
    uint8_t pauseSwitch = 0;
    list->setPauseSwitch(&pauseSwitch);
    list->addList(0, 6, 1, Record, Tag(1));   // group 6
    list->addList(0, 7, 1, Record, Tag(2));   // another group
    list->addList(0, -1, 1, Record, Tag(3));  // no group
    list->addList(0, 40, 1, Record, Tag(4));  // outside the ring
    pauseSwitch = 1;
    list->addList(0, 6, 1, Record, Tag(5));   // temporary
    pauseSwitch = 0;
    EXPECT_EQ(list->getEntry(4).flags, 0x101u);

    // With group 6 paused, the unpaused purge keeps group 6's lasting entries alone.
    TSK_SetPause(6, true);
    list->purge();
    EXPECT_EQ(Run(), std::vector<int>{1});
    // A paused frame drops only the temporary entries.
    pauseSwitch = 1;
    list->addList(0, 6, 1, Record, Tag(6));
    pauseSwitch = 0;
    list->addList(0, 7, 1, Record, Tag(7));
    list->purgeTemporary();
    EXPECT_EQ(Run(), (std::vector<int>{1, 7}));
    // With no group paused, everything goes whatever the owners.
    TSK_SetPause(6, false);
    list->purge();
    EXPECT_EQ(list->getCount(), 0);
    EXPECT_EQ(list->getEntry(0).callback, nullptr);
}

void Other(void* user)
{
    s_ran->push_back(100 + static_cast<int>(reinterpret_cast<intptr_t>(user)));
}

TEST_F(DrawListTest, ForgettingAnObjectDropsTheEntriesThatDrawIt)
{
    // Entries kept for paused group 6 that draw objects 1 and 2, and one of no object.
    TSK_SetPause(6, true);
    list->addList(3, 6, 1, Record, Tag(1));
    list->addList(2, 6, 1, Other, Tag(1));
    list->addList(1, 6, 1, Record, Tag(2));
    list->addList(0, 6, 1, Record, nullptr);
    list->addList(0, 6, 1, Other, nullptr);
    list->purge();
    ASSERT_EQ(list->getCount(), 5);
    // Object 1 goes: both of its entries, whatever their callbacks; the rest keep their order.
    list->forget(Tag(1), nullptr);
    EXPECT_EQ(Run(), (std::vector<int>{2, 0, 100}));
    // Given a callback, only that callback's entries of the object go.
    list->forget(nullptr, Other);
    EXPECT_EQ(Run(), (std::vector<int>{2, 0}));
    list->forget(Tag(9), nullptr);
    EXPECT_EQ(list->getCount(), 2);
}

}  // namespace
