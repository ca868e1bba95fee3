/*
 * Pins down the sizes and the overflow rules of the message buffers, of the text areas inside them
 * and of the SEEN-BY lists. The shared rule is that a write which does not fit returns false and
 * leaves the old contents whole. An assigned or appended text needs one byte of the capacity for
 * its closing zero, so the tests fill areas to the last byte and then try one more. The shared
 * buffers are reached through two global pointers, which are null outside an allocate and release
 * pair.
 */
#include <gtest/gtest.h>

#include <string>

#include "shared/kludges.h"
#include "shared/message_buffer.h"
#include "shared/text_field.h"

namespace {

TEST(MessageBuffer, TextAreaHasTheGivenSize) {
    MessageBuffer message(45 * 1024);
    EXPECT_EQ(message.text.capacity(), 46080u);
    // The reader's limit lies 2048 bytes below the capacity: 46080 - 2048 = 44032.
    EXPECT_EQ(message.readerTextLimit(), 44032u);
    EXPECT_EQ(message.seenBy.capacity(), 8192u);
    EXPECT_EQ(message.tinySeenBy.capacity(), 1024u);
    EXPECT_EQ(message.path.capacity(), 1216u);
    EXPECT_EQ(sizeof message.from, 36u);
    EXPECT_EQ(sizeof message.to, 36u);
    EXPECT_EQ(sizeof message.subject, 72u);
    EXPECT_EQ(sizeof message.dateText, 22u);
    EXPECT_EQ(sizeof message.formattedDate, 20u);
}

TEST(MessageBuffer, AllocationGivesTheSizeAskedFor) {
    // The argument counts units of 1024 bytes: 10 gives a text area of 10240.
    ASSERT_TRUE(allocateMessageBuffers(10));
    EXPECT_EQ(currentMessage->text.capacity(), 10240u);
    EXPECT_EQ(seenByWorkLists->seenBy.capacity(), 1000u);
    EXPECT_EQ(seenByWorkLists->tinySeenBy.capacity(), 80u);
    EXPECT_EQ(seenByWorkLists->path.capacity(), 200u);
    releaseMessageBuffers();
    EXPECT_EQ(currentMessage, nullptr);
    EXPECT_EQ(seenByWorkLists, nullptr);
    // A size of zero is refused and leaves the pointer null, so a caller must check the result
    // before it uses currentMessage.
    EXPECT_FALSE(allocateMessageBuffers(0));
    EXPECT_EQ(currentMessage, nullptr);
}

TEST(TextArea, WritesBeyondTheCapacityAreRefused) {
    TextArea area(10240);
    // 10239 characters and the closing zero make 10240, so the room left is 0.
    EXPECT_TRUE(area.assign(std::string(10239, 'a')));
    EXPECT_EQ(area.length(), 10239u);
    EXPECT_EQ(area.room(), 0u);
    EXPECT_FALSE(area.append("b"));
    EXPECT_FALSE(area.assign(std::string(10240, 'c')));
    EXPECT_EQ(area.view(), std::string(10239, 'a'));
    // insertText works on the raw span and reports lack of room with a null pointer, where the
    // methods return false.
    EXPECT_EQ(insertText(area.area(), "d"), nullptr);
    EXPECT_EQ(area.length(), 10239u);
}

TEST(TextArea, AppendFillsExactlyToTheCapacity) {
    TextArea area(8);
    EXPECT_TRUE(area.assign("abc"));
    EXPECT_EQ(area.room(), 4u);
    // Three characters leave room for 4 of the 8 bytes. Five are refused as a whole; four fit
    // exactly.
    EXPECT_FALSE(area.append("defgh"));
    EXPECT_EQ(area.view(), "abc");
    EXPECT_TRUE(area.append("defg"));
    EXPECT_EQ(area.view(), "abcdefg");
}

TEST(TextArea, StaysACStringWhenARawWriterFillsIt) {
    TextArea area(4);
    // The span covers all 4 bytes, with none kept back for a closing zero. The string still ends
    // after them, so the zero that ends it lies beyond the capacity.
    std::span<char> bytes = area.area();
    std::fill(bytes.begin(), bytes.end(), 'x');
    EXPECT_STREQ(area.c_str(), "xxxx");
    EXPECT_EQ(area.room(), 0u);
    EXPECT_FALSE(area.append("y"));
}

TEST(MessageBuffer, ClearLeavesNothingOfThePreviousMessage) {
    MessageBuffer message(1024);
    setFieldText(message.from, "Sysop");
    setFieldText(message.subject, "Hello");
    message.year = 1996;
    message.attribute = MSG_PRIVATE | MSG_LOCAL;
    message.origin = {2, 280, 1, 0};
    ASSERT_TRUE(message.seenBy.assign("SEEN-BY: 280/1\r"));
    ASSERT_TRUE(message.path.assign("\x01PATH: 280/1\r"));
    ASSERT_TRUE(message.text.assign("Body\r"));
    message.clear();
    EXPECT_EQ(fieldText(message.from), "");
    EXPECT_EQ(fieldText(message.subject), "");
    EXPECT_EQ(message.year, 0);
    EXPECT_EQ(message.attribute, 0);
    EXPECT_EQ(message.origin, NodeAddress{});
    EXPECT_TRUE(message.seenBy.empty());
    EXPECT_TRUE(message.path.empty());
    EXPECT_TRUE(message.text.empty());
    // Clearing empties the text but keeps the memory, so the buffer can take the next message at
    // full size.
    EXPECT_EQ(message.text.capacity(), 1024u);
}

TEST(SeenByList, NeverGrowsPastItsCapacity) {
    SeenByList list(2);
    EXPECT_TRUE(list.push_back({280, 2}));
    EXPECT_TRUE(list.insert(0, {280, 1}));
    EXPECT_TRUE(list.full());
    EXPECT_FALSE(list.push_back({280, 3}));
    EXPECT_FALSE(list.insert(1, {280, 3}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], (SeenByEntry{280, 1}));
    EXPECT_EQ(list[1], (SeenByEntry{280, 2}));
    list.erase(0);
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (SeenByEntry{280, 2}));
    // One slot is free again, but index 5 lies beyond the single entry left: an insert may not
    // leave a gap.
    EXPECT_FALSE(list.insert(5, {1, 1}));
}

}  // namespace
