// The node lists that the service and a controller library exchange.
#include <gtest/gtest.h>

#include <vector>

#include "session/controller_api.h"

namespace {

TEST(QDObListTest, ElevenElementsTakeTwoBlocksAndStayTheCallers) {
  std::vector<QDKeyVal> elements(11);
  {
    QDObList list(10);
    EXPECT_EQ(list.BlockCount(), 0);
    for (size_t i = 0; i < 10; ++i) ASSERT_TRUE(list.Append(&elements[i]));
    EXPECT_EQ(list.BlockCount(), 1);
    ASSERT_TRUE(list.Append(&elements[10]));
    EXPECT_EQ(list.BlockCount(), 2);
    EXPECT_EQ(list.Count(), 11);

    // Head to tail in the order of appending, linked both ways.
    size_t i = 0;
    QDObListNode* previous = nullptr;
    for (QDObListNode* position = list.Head(); position != nullptr; ++i) {
      EXPECT_EQ(position->previous, previous);
      previous = position;
      EXPECT_EQ(QDObList::Next(position), &elements[i]);
    }
    EXPECT_EQ(i, 11u);
  }
  // The list freed its node blocks only (ASan reports a leak or a double free otherwise);
  // the elements are untouched.
  for (QDKeyVal& element : elements) EXPECT_EQ(element.Name()[0], u'\0');
}

TEST(QDObListTest, KeyValFieldsAreCutToTheirCapacity) {
  std::u16string longName(200, u'n');
  std::u16string longValue(300, u'v');
  QDKeyVal element(longName.c_str(), longValue.c_str());
  EXPECT_EQ(std::u16string(element.Name()), longName.substr(0, QDKeyVal::kNameCapacity - 1));
  EXPECT_EQ(std::u16string(element.Value()), longValue.substr(0, QDKeyVal::kValueCapacity - 1));
}

}  // namespace
