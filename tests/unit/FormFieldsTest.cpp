#include <gtest/gtest.h>

#include "service/FormFields.h"

using namespace quendrix;

TEST(FormFields, EncodesValueBytesByTheRule) {
  struct Case {
    std::string value, wire;
  };
  const Case cases[] = {
      {"a b", "a%20b"},
      {"%", "%25"},
      {"[x]", "%5Bx%5D"},
      {"#*<>", "%23%2A%3C%3E"},
      {"&=+@/?.", "&=+@/?."},  // copied unchanged
      {"!~\x7F", "!~\x7F"},
      {"\x80", "\x80"},  // the upper bound is copied
      {"\x81\xFF", "%81%FF"},
      {"\x01\t\x20", "%01%09%20"},
      {"\xC0\xFF", "%C0%FF"},  // Cyrillic А and я in windows-1251
  };
  for (const auto& c : cases) EXPECT_EQ(FormFields::EncodeValue(c.value), c.wire) << c.value;
}

TEST(FormFields, JoinsLinesAndTrimsTheBody) {
  FormFields f;
  f.Add("id_s", "12");
  f.Add("rzhm_u", "a b");
  EXPECT_EQ(f.EncodeBody(), "id_s=12&rzhm_u=a%20b");

  FormFields empty;
  EXPECT_EQ(empty.EncodeBody(), "");

  FormFields emptyValue;
  emptyValue.Add("ph", "abc");
  emptyValue.Add("id_u", "");
  EXPECT_EQ(emptyValue.EncodeBody(), "ph=abc&id_u=");

  FormFields padded;  // leading and trailing blanks of the whole body go
  padded.Add(" login_name", "x");
  padded.Add("tail ", "");
  EXPECT_EQ(padded.EncodeBody(), "login_name=x&tail =");
}

TEST(FormFields, PostingTheSameListAgainEncodesAgain) {
  FormFields f;
  f.Add("v", "50%");
  EXPECT_EQ(f.EncodeBody(), "v=50%25");
  EXPECT_EQ(f.Lines()[0], "v=50%25");  // encoded in place
  EXPECT_EQ(f.EncodeBody(), "v=50%2525");
}

TEST(FormFields, ValueIsEverythingAfterTheFirstEquals) {
  FormFields f;
  f.Add("a", "b=c d");
  EXPECT_EQ(f.EncodeBody(), "a=b=c%20d");
}
