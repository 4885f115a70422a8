#include <gtest/gtest.h>

#include <vector>

#include "service/ReplyFields.h"

using namespace quendrix;

TEST(ReplyFields, SplitsAtBarsAndLineBreaks) {
  struct Case {
    std::string reply;
    std::vector<std::string> fields;
  };
  const Case cases[] = {
      {"one|two||three", {"one", "two", "", "three"}},
      {"a|b|", {"a", "b"}},  // no empty last field
      {"a||", {"a", ""}},
      {"|", {""}},
      {"", {}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"a|b\r\n", {"a", "b"}},
      {"x\r\n\ny", {"x", "", "y"}},
      {"OKEY|line one\nline two|z", {"OKEY", "line one", "line two", "z"}},
  };
  for (const auto& c : cases) {
    ReplyFields f(c.reply);
    ASSERT_EQ(f.Count(), c.fields.size()) << c.reply;
    for (size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(f.At(i), c.fields[i]) << c.reply << " field " << i;
  }
}

TEST(ReplyFields, AskingBeyondTheLastFieldIsAProtocolError) {
  EXPECT_THROW(ReplyFields("").At(0), ProtocolError);
  ReplyFields f("a|b|");
  EXPECT_EQ(f.At(1), "b");
  EXPECT_THROW(f.At(2), ProtocolError);
}
