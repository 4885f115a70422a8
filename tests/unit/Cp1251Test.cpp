#include <gtest/gtest.h>

#include "service/Cp1251.h"

using namespace quendrix;

TEST(Cp1251, ConvertsBothWaysThroughTheCodePage) {
  struct Case {
    const char* utf8;
    const char* cp1251;
  };
  const Case cases[] = {
      {"", ""},
      {"abc@x.ru", "abc@x.ru"},
      {"Вход", "\xC2\xF5\xEE\xE4"},
      {"ёЁ№", "\xB8\xA8\xB9"},
      {"я", "\xFF"},
      {"А", "\xC0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToCp1251(c.utf8), c.cp1251) << c.utf8;
    EXPECT_EQ(Cp1251ToUtf8(c.cp1251), c.utf8) << c.utf8;
  }
}

TEST(Cp1251, ReplacesWhatTheOtherSideCannotHold) {
  EXPECT_EQ(Utf8ToCp1251("a日b"), "a?b");              // not in the code page
  EXPECT_EQ(Utf8ToCp1251("a\xC3(b"), "a?(b");           // broken UTF-8 sequence
  EXPECT_EQ(Cp1251ToUtf8("x\x98y"), "x\xEF\xBF\xBDy");  // the code page's one hole
}
