// FrameStack: growth keeps one reference per entry, pop hands the parent back, destroy releases in order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "codec/frame_stack.h"
#include "support/fault_stream.h"

namespace {

using qern::FrameStack;
using qern::RecordFrame;
using qern::testing::FaultStream;

// Pushes, pops and destroys frames whose bodies are reference-counted test streams, and judges the
// stack by those streams' counts. A new stream stands at one reference, the test's own, and each
// frame holding it adds one. frameOn builds a frame with its own reference on the body; when it is
// passed straight to push, that temporary is gone, and its reference with it, by the end of the
// statement.
RecordFrame frameOn(FaultStream& body, USHORT type) {
  RecordFrame frame;
  frame.recordType = type;
  frame.schema = static_cast<USHORT>(0x0550 + type);
  frame.open = 1;
  frame.body.assign(&body);
  return frame;
}

TEST(FrameStack, GrowthMovesEntriesWithoutTouchingTheirReferences) {
  std::vector<std::unique_ptr<FaultStream>> bodies;
  FrameStack stack;
  // Capacity doubles from one when a push finds the array full: the fifth push finds 4 of 4 used
  // and gets 8, the ninth gets 16.
  const std::vector<LONG> capacities = {1, 2, 4, 4, 8, 8, 8, 8, 16};
  for (size_t i = 0; i < capacities.size(); ++i) {
    bodies.push_back(std::make_unique<FaultStream>());
    ASSERT_TRUE(stack.push(frameOn(*bodies.back(), static_cast<USHORT>(i + 1))));
    EXPECT_EQ(stack.count(), static_cast<LONG>(i + 1));
    EXPECT_EQ(stack.capacity(), capacities[i]);
    for (const auto& body : bodies) EXPECT_EQ(body->refCount(), 2) << "after push " << i + 1;
  }

  RecordFrame current;
  for (size_t i = capacities.size(); i > 0; --i) {
    ASSERT_TRUE(stack.pop(current));
    EXPECT_EQ(current.recordType, i);
    EXPECT_EQ(current.schema, 0x0550 + i);
    EXPECT_EQ(current.open, 1u);
    EXPECT_EQ(current.body.get(), bodies[i - 1].get());
    EXPECT_EQ(bodies[i - 1]->refCount(), 2);  // the test's and current's; the entry let go
    if (i < capacities.size()) {
      EXPECT_EQ(bodies[i]->refCount(), 1);  // the frame current held before
    }
    EXPECT_EQ(stack.capacity(), 16);
  }
  EXPECT_EQ(stack.count(), 0);
  // The copy takes its own reference, so the failed pop below has something to be compared with.
  RecordFrame untouched = current;
  EXPECT_FALSE(stack.pop(current));
  EXPECT_EQ(current.body.get(), untouched.body.get());
  current.body.reset();
  untouched.body.reset();
  for (const auto& body : bodies) EXPECT_EQ(body->refCount(), 1);
}

TEST(FrameStack, FramesSharingOneBodyHoldOneReferenceEach) {
  FaultStream body;
  {
    FrameStack stack;
    const RecordFrame frame = frameOn(body, 1);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(stack.push(frame));
    // The test's reference, the one in frame and one for each of the five entries.
    EXPECT_EQ(body.refCount(), 1 + 1 + 5);
    // Pushing an entry of the stack itself while the array has to grow.
    ASSERT_EQ(stack.count(), 5);
    ASSERT_EQ(stack.capacity(), 8);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(stack.push(stack.last()));
    // The three pushes above filled the array to 8 of 8, so it is this ninth one that grows it.
    ASSERT_TRUE(stack.push(stack.last()));
    EXPECT_EQ(stack.capacity(), 16);
    EXPECT_EQ(body.refCount(), 1 + 1 + 9);
    EXPECT_EQ(stack.last().recordType, 1);
  }
  EXPECT_EQ(body.refCount(), 1);
}

TEST(FrameStack, DestroyReleasesFromTheFirstEntryToTheLast) {
  std::vector<std::unique_ptr<FaultStream>> bodies;
  std::vector<int> order;
  // Declared last so that it dies first: its remaining release still finds the streams and order
  // alive.
  FrameStack stack;
  for (int i = 0; i < 5; ++i) {
    bodies.push_back(std::make_unique<FaultStream>());
    ASSERT_TRUE(stack.push(frameOn(*bodies.back(), static_cast<USHORT>(i))));
    // Set after the push, when the temporary frame is already gone, so its release is not
    // recorded.
    bodies.back()->onRelease([&order, i] { order.push_back(i); });
  }
  stack.destroy();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(stack.count(), 0);
  EXPECT_EQ(stack.capacity(), 0);
  for (const auto& body : bodies) EXPECT_EQ(body->refCount(), 1);

  // A destroyed stack starts over from no storage.
  ASSERT_TRUE(stack.push(frameOn(*bodies[0], 9)));
  EXPECT_EQ(stack.capacity(), 1);
}

}  // namespace
