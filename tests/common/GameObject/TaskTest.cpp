/*
 * Tests the task ring, in which callers link headers relative to numbered group markers or to
 * other tasks and a pass calls each linked callback in ring order. The callbacks log the node's
 * name and the message into file-level vectors, and the tests compare that log with the order they
 * expect. The ring is shared state holding raw pointers into the fixture's vector, so the fixture
 * initialises the ring before each test and again after it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/QZLMemory.h"
#include "GameObject/QZLTask.h"

namespace {

struct Node {
    // Must stay the first member: the callbacks receive the header's address and cast it back to
    // the whole node.
    TSK_T header;
    char name[8];
};

std::vector<std::string> s_order;
std::vector<uint32_t> s_messages;

int32_t Record(TSK_T* task, uint32_t message)
{
    Node* node = reinterpret_cast<Node*>(task);
    s_order.push_back(node->name);
    s_messages.push_back(message);
    // Returning the running count makes each callback's result distinct, so a broadcast over two
    // tasks shows whose result came back: 1 for the first, 2 for the last.
    return static_cast<int32_t>(s_order.size());
}

int32_t UnlinkSelf(TSK_T* task, uint32_t message)
{
    Record(task, message);
    TSK_Unlink(task);
    return 0;
}

class TaskTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TSK_Init();
        s_order.clear();
        s_messages.clear();
    }
    Node* Make(const char* name)
    {
        // Growing past the reserved capacity would move the nodes and leave the ring with stale
        // addresses, so a test reserves 8 before its first call and makes no more than that.
        nodes.emplace_back();
        Node& node = nodes.back();
        memset(&node, 0, sizeof(node));
        snprintf(node.name, sizeof(node.name), "%s", name);
        return &node;
    }
    std::vector<Node> nodes = std::vector<Node>();

    // Runs while the nodes still exist; the vector dies later, with the fixture object.
    void TearDown() override { TSK_Init(); }
};

TEST_F(TaskTest, RingOrderFollowsMarkersAndInsertPlace)
{
    nodes.reserve(8);
    Node* a = Make("a");
    Node* b = Make("b");
    Node* c = Make("c");
    Node* d = Make("d");
    // c in group 6, a after marker 5, then b after marker 5 runs first; d appended to group 5.
    TSK_InsertAfter(TSK_GetMarker(6), &c->header, Record);
    TSK_InsertAfter(TSK_GetMarker(5), &a->header, Record);
    void* work = TSK_InsertAfter(TSK_GetMarker(5), &b->header, Record);
    // Inserting before marker 6 lands at the tail of group 5, because a task's group follows from
    // the marker that precedes it.
    TSK_InsertBefore(TSK_GetMarker(6), &d->header, Record);
    EXPECT_EQ(work, reinterpret_cast<uint8_t*>(&b->header) + 84);
    EXPECT_EQ(b->header.group, 5);
    EXPECT_EQ(d->header.group, 5);
    EXPECT_EQ(c->header.group, 6);
    EXPECT_EQ(d->header.subId, -1);
    TSK_ExecAll(true);
    EXPECT_EQ(s_order, (std::vector<std::string>{"b", "a", "d", "c"}));
    EXPECT_EQ(TSK_Count(), 4);
}

TEST_F(TaskTest, PausedGroupAndPausedTaskAreSkippedOnlyWhenHonoured)
{
    nodes.reserve(8);
    Node* five = Make("five");
    Node* six = Make("six");
    Node* own = Make("own");
    TSK_InsertAfter(TSK_GetMarker(5), &five->header, Record);
    TSK_InsertAfter(TSK_GetMarker(6), &six->header, Record);
    TSK_InsertAfter(TSK_GetMarker(7), &own->header, Record);
    // The task's own flag is set while group 7 keeps running, so the two reasons for skipping are
    // checked apart.
    own->header.pause = 1;
    TSK_SetPause(5, true);
    EXPECT_TRUE(TSK_IsPaused(5));
    EXPECT_TRUE(TSK_IsAnyPaused());
    TSK_ExecAll(true);
    EXPECT_EQ(s_order, (std::vector<std::string>{"six"}));
    s_order.clear();
    TSK_ExecAll(false);
    EXPECT_EQ(s_order, (std::vector<std::string>{"five", "six", "own"}));
}

TEST_F(TaskTest, MarkerNumbersOutsideTheRingAreRefused)
{
    EXPECT_EQ(TSK_GetMarker(30), nullptr);
    EXPECT_EQ(TSK_GetMarker(-1), nullptr);
    TSK_SetPause(30, true);
    TSK_SetPause(-1, true);
    EXPECT_FALSE(TSK_IsPaused(30));
    EXPECT_FALSE(TSK_IsAnyPaused());
    EXPECT_EQ(TSK_CreateAfter(30, Record, 4), nullptr);
    EXPECT_EQ(TSK_CreateBefore(-2, Record, 4), nullptr);
}

TEST_F(TaskTest, SelfUnlinkKeepsThePassGoingAndClearsLinks)
{
    nodes.reserve(8);
    Node* first = Make("first");
    Node* second = Make("second");
    TSK_InsertAfter(TSK_GetMarker(3), &first->header, UnlinkSelf);
    // Second sits directly behind first, so the pass reaches it only if it survives first clearing
    // its own links during the callback.
    TSK_InsertAfter(&first->header, &second->header, Record);
    TSK_ExecAll(true);
    EXPECT_EQ(s_order, (std::vector<std::string>{"first", "second"}));
    EXPECT_FALSE(first->header.next);
    EXPECT_FALSE(first->header.prev);
    // A second unlink of the same task leaves the ring alone.
    TSK_Unlink(&first->header);
    s_order.clear();
    TSK_ExecAll(true);
    EXPECT_EQ(s_order, (std::vector<std::string>{"second"}));
}

TEST_F(TaskTest, BroadcastFillsPayloadAndReturnsLastResult)
{
    EXPECT_EQ(TSK_Broadcast(0x100, 7, nullptr), -1);
    nodes.reserve(8);
    Node* a = Make("a");
    Node* b = Make("b");
    TSK_InsertAfter(TSK_GetMarker(0), &a->header, Record);
    TSK_InsertAfter(TSK_GetMarker(29), &b->header, Record);
    // A stale value that the broadcast must overwrite with zero, since no payload is given.
    a->header.payload[3] = 99;
    TSK_SetPause(0, true);  // broadcasts ignore pauses
    EXPECT_EQ(TSK_Broadcast(0x100, 7, nullptr), 2);
    EXPECT_EQ(s_messages, (std::vector<uint32_t>{0x100, 0x100}));
    EXPECT_EQ(a->header.payload[0], 7u);
    EXPECT_EQ(a->header.payload[3], 0u);
    // Slot 0 takes the 3, slots 1 to 4 the integers; the float variant below starts at slot 5
    // instead, and each leaves the other's slots zero.
    TSK_BroadcastInt(0x20000, 3, 10, 20, 30, 40);
    EXPECT_EQ(b->header.payload[0], 3u);
    EXPECT_EQ(b->header.payload[4], 40u);
    EXPECT_EQ(b->header.payload[5], 0u);
    TSK_BroadcastFloat(0x1, 4, 1.5f, 0, 0, 0);
    float f;
    memcpy(&f, &b->header.payload[5], 4);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(b->header.payload[1], 0u);
}

TEST_F(TaskTest, ReplyCounterCountsFromOneAfterEachBroadcast)
{
    TSK_SetReplyCount(5);
    TSK_Broadcast(1, 0, nullptr);
    EXPECT_EQ(TSK_GetReplyCount(), 0);
    EXPECT_EQ(TSK_CountReply(), 1);
    EXPECT_EQ(TSK_CountReply(), 2);
}

TEST_F(TaskTest, CreatedTasksLiveInTheSystemArea)
{
    void* work = TSK_CreateBefore(4, Record, 16);
    ASSERT_NE(work, nullptr);
    TSK_T* task = reinterpret_cast<TSK_T*>(static_cast<uint8_t*>(work) - 84);
    EXPECT_EQ(task->group, 3);
    EXPECT_EQ(QZL::Memory::Allocater::AreaOf(task), QZL::Memory::AREA_TYPE_SYS);
    // Unlink first, then free: unlinking does not release the memory, and a freed task must not
    // stay reachable from the ring.
    TSK_Unlink(task);
    QZL::Memory::Allocater::Free(task, QZL::Memory::AREA_TYPE_SYS);
}

}  // namespace
