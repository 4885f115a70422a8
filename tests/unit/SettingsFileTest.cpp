#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "settings/Scrambler.h"
#include "settings/SettingsFile.h"

using namespace quendrix;
namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quendrix-settings-" + std::to_string(getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "res");
    file_ = SettingsPath(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Contents() const {
    std::ifstream in(file_, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Put(const std::string& data) const { std::ofstream(file_, std::ios::binary) << data; }

  fs::path dir_, file_;
};

}  // namespace

TEST(Scrambler, KnownBytesAndRoundTripOfEveryLength) {
  const ScrambleParams p{0x1234, 0x0101, 0x0007};
  EXPECT_EQ(ScrambleText("member@example.com", p),
            std::string("\x7f\xa0\x4d\xac\x55\x9f\x11\xa9\x80\xcb\x42\x8c\x31\x90\x0b\x05\xdc\x89", 18));
  std::string text;
  for (int n = 0; n <= 300; ++n) {
    ASSERT_EQ(ScrambleText(text).size(), text.size());
    ASSERT_EQ(UnscrambleText(ScrambleText(text)), text) << n;
    text += static_cast<char>((n * 37 + 11) & 0xFF);
  }
}

TEST(Base64, StrictDecoding) {
  EXPECT_EQ(Base64Encode(std::string("\x00\xFF\x10", 3)), "AP8Q");
  EXPECT_EQ(Base64Encode("ab"), "YWI=");
  EXPECT_EQ(*Base64Decode("YWI="), "ab");
  EXPECT_EQ(*Base64Decode("YQ=="), "a");
  EXPECT_EQ(*Base64Decode(""), "");
  for (const char* bad : {"YWI", "YW=I", "Y===", "YWI=YWI=", "YW I", "YWI*", "=AAA"}) EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST_F(SettingsFileTest, RemembersACyrillicEmailByteForByte) {
  const Text email = Utf8ToCp1251("тест@почта.рф");
  ASSERT_TRUE(WriteSettingsFile(file_, true, email));
  EXPECT_EQ(Contents(), "[Options]\r\n1\r\n" + Base64Encode(ScrambleText(email)) + "\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SettingsRead read = ReadSettingsFile(file_);
  EXPECT_TRUE(read.remembered());
  EXPECT_EQ(read.email(), email);
  EXPECT_EQ(read.lines[0], "[Options]");
  EXPECT_EQ(read.lines[3], "");
}

TEST_F(SettingsFileTest, NotRememberedFormHasTwoLines) {
  ASSERT_TRUE(WriteSettingsFile(file_, true, "a@b.c"));
  ASSERT_TRUE(WriteSettingsFile(file_, false, "a@b.c"));
  EXPECT_EQ(Contents(), "[Options]\r\n0\r\n");
  SettingsRead read = ReadSettingsFile(file_);
  EXPECT_FALSE(read.remembered());
  EXPECT_EQ(read.email(), "");
  EXPECT_FALSE(fs::exists(dir_ / "res" / "config.ini.tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "res"), fs::directory_iterator()), 1);  // no temporary left
}

TEST_F(SettingsFileTest, FlagMustBeExactlyOne) {
  const std::string email = Base64Encode(ScrambleText("m@x.ru"));
  struct Case {
    std::string file;
    bool remembered;
    std::string email;
  };
  const Case cases[] = {
      {"[Options]\r\n1\r\n" + email + "\r\n\r\n", true, "m@x.ru"},
      {"[Options]\n1\n" + email + "\n", true, "m@x.ru"},  // other line endings read too
      {"anything\r1\r" + email, true, "m@x.ru"},          // read by position only
      {"[Options]\r\n 1\r\n" + email + "\r\n", false, email},
      {"[Options]\r\n1 \r\n" + email + "\r\n", false, email},
      {"[Options]\r\n01\r\n" + email + "\r\n", false, email},
      {"[Options]\r\n1\r\n\r\n\r\n", true, ""},  // empty e-mail still starts the automatic sign-in
      {"[Options]\r\n1\r\n", true, ""},
      {"[Options]\r\n1\r\n%%%notbase64\r\n", false, ""},  // decoding failure drops the flag
      {"", false, ""},
  };
  for (const auto& c : cases) {
    Put(c.file);
    SettingsRead read = ReadSettingsFile(file_);
    EXPECT_EQ(read.remembered(), c.remembered) << c.file;
    EXPECT_EQ(read.email(), c.email) << c.file;
  }
}

TEST_F(SettingsFileTest, MissingFolderOrFileRemembersAndWritesNothing) {
  fs::remove_all(dir_ / "res");
  EXPECT_FALSE(WriteSettingsFile(file_, true, "a@b.c"));
  EXPECT_FALSE(fs::exists(dir_ / "res"));
  SettingsRead read = ReadSettingsFile(file_);
  for (const auto& line : read.lines) EXPECT_EQ(line, "");
  EXPECT_FALSE(read.remembered());
}

TEST_F(SettingsFileTest, AFailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(WriteSettingsFile(file_, true, "kept@mail.ru"));
  const std::string before = Contents();

  // A disk that takes only a few bytes: writes beyond the limit fail with EFBIG.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit tiny = old;
  tiny.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  bool written = WriteSettingsFile(file_, true, "another-member@mail.ru");
  setrlimit(RLIMIT_FSIZE, &old);

  EXPECT_FALSE(written);
  EXPECT_EQ(Contents(), before);
  EXPECT_EQ(ReadSettingsFile(file_).email(), "kept@mail.ru");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "res"), fs::directory_iterator()), 1);
}
