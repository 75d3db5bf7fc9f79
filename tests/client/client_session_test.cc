// The pairs of a client-library data text, read within the text's size whatever it holds.
#include "client/client_session.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(DataPairs, StayWithinTheText) {
  const char text[] = "PageSize\0A4\0\0OptionDuplex\0True\0\0\0";
  const auto pairs = client::DataPairs(text, sizeof text - 1);
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[0].first, "PageSize");
  EXPECT_EQ(pairs[0].second, "A4");
  EXPECT_EQ(pairs[1].first, "OptionDuplex");
  EXPECT_EQ(pairs[1].second, "True");
  // Cut short anywhere: never a read past the end (the copy has no byte beyond its size).
  for (size_t size = 0; size < sizeof text - 1; ++size) {
    const std::string copy(text, size);
    EXPECT_LE(client::DataPairs(copy.data(), copy.size()).size(), 2u) << size;
  }
  EXPECT_TRUE(client::DataPairs(nullptr, 10).empty());
}

}  // namespace
