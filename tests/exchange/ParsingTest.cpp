// Decoding of what arrives (form bodies, command lines) and encoding of what the request log writes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchange/Form.h"
#include "exchange/Options.h"
#include "exchange/RequestLog.h"
#include "service/FormFields.h"

namespace quendrix::exchange {
namespace {

// Each case parses one body and reads one name. The cases show several rules. A '+' stays a '+'.
// Hex digits may be upper or lower case. A '%' without two hex digits after it is kept as written.
// Only the first '=' splits a name from its value. A bare name reads as an empty value. Names are
// unescaped too, so "%61" is "a". When a name repeats, its first value wins.
TEST(FormTest, DecodesOnlyPercentEscapes) {
  struct {
    const char* body;
    const char* name;
    std::string value;
  } cases[] = {
      {"a=1+2", "a", "1+2"}, {"a=%41%62", "a", "Ab"}, {"a=%e0%C0", "a", "\xE0\xC0"}, {"a=100%", "a", "100%"},
      {"a=%4", "a", "%4"},   {"a=%zz1", "a", "%zz1"}, {"a=x=y", "a", "x=y"},         {"a=", "a", ""},
      {"flag", "flag", ""},  {"%61=b", "a", "b"},     {"a=1&a=2", "a", "1"},
  };
  for (const auto& c : cases) {
    auto v = Form::Parse(c.body).Get(c.name);
    // ASSERT rather than EXPECT, so a missing field stops the test before the empty optional is
    // dereferenced on the next line.
    ASSERT_TRUE(v.has_value()) << c.body;
    EXPECT_EQ(*v, c.value) << c.body;
  }
  // The empty segment between "&&" yields no field, so "a=1&&b" holds exactly a and b.
  EXPECT_FALSE(Form::Parse("a=1&&b").Has("c"));
  EXPECT_EQ(Form::Parse("a=1&&b").Fields().size(), 2u);
}

// A round trip through the client's FormFields encoder. The login value is windows-1251 bytes that
// contain '+' and '@', so the form must carry non-ASCII and reserved bytes unchanged.
TEST(FormTest, ReadsWhatTheClientEncoderWrites) {
  FormFields fields;
  fields.Add("login_name", Utf8ToCp1251("тест+1@пример.рф"));
  fields.Add("note", "a b#%<>[]*");
  // An empty value must come back as present and empty, not as missing.
  fields.Add("empty", "");
  Form form = Form::Parse(fields.EncodeBody());
  EXPECT_EQ(form.Get("login_name"), Utf8ToCp1251("тест+1@пример.рф"));
  EXPECT_EQ(form.Get("note"), "a b#%<>[]*");
  EXPECT_EQ(form.Get("empty"), "");
}

TEST(RequestLogTest, WritesEveryByteOutsidePrintableAsciiAsAnEscape) {
  struct {
    std::string bytes;
    const char* json;
  } cases[] = {
      {"plain text", "\"plain text\""},          {"q\"b\\", "\"q\\u0022b\\u005c\""},
      {"\r\n\t", "\"\\u000d\\u000a\\u0009\""},   {"\xC0\xFF\x7F", "\"\\u00c0\\u00ff\\u007f\""},
      {std::string("a\0b", 3), "\"a\\u0000b\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RequestLog::JsonBytes(c.bytes), c.json);
    // Every escape is one byte, so a reader gets the bytes back from the code points.
    auto decoded = nlohmann::json::parse(c.json).get<std::string>();
    std::string bytes;
    for (size_t i = 0; i < decoded.size(); ++i) {
      auto b = static_cast<unsigned char>(decoded[i]);
      if (b >= 0xC0 && i + 1 < decoded.size()) {  // a two-byte UTF-8 sequence for U+0080..U+00FF
        bytes += static_cast<char>(((b & 0x1F) << 6) | (static_cast<unsigned char>(decoded[++i]) & 0x3F));
      } else {
        bytes += static_cast<char>(b);
      }
    }
    EXPECT_EQ(bytes, c.bytes);
  }
}

// ParseOptions accepts both "--name value" and "--name=value". Flags such as --logout-hold take no
// value. The second argument is the port used when --port is absent.
TEST(OptionsTest, ReadsEveryOption) {
  Options o = ParseOptions({"--port",
                            "0",
                            "--bind=127.0.0.2",
                            "--db",
                            "x.db",
                            "--log",
                            "l.jsonl",
                            "--port-file",
                            "p",
                            "--client-version",
                            "2,0",
                            "--logout-hold",
                            "--login-limit",
                            "7",
                            "--session-ttl=9",
                            "--limit-interval-ms",
                            "0",
                            "--fault-delay-ms",
                            "100",
                            "--fault-status",
                            "503",
                            "--fault-drop",
                            "--fault-reset",
                            "--fault-fields",
                            "15",
                            "--fault-garbage",
                            "--fault-oversize"},
                           8095);
  // An explicit port 0 is accepted and kept, not replaced by the default.
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.bind, "127.0.0.2");
  EXPECT_EQ(o.db, "x.db");
  EXPECT_EQ(o.log, "l.jsonl");
  EXPECT_EQ(o.portFile, "p");
  EXPECT_EQ(o.clientVersion, "2,0");
  EXPECT_TRUE(o.logoutHold);
  EXPECT_EQ(o.loginLimit, 7);
  EXPECT_EQ(o.sessionTtlSeconds, 9);
  EXPECT_EQ(o.limitIntervalMs, 0);
  EXPECT_EQ(o.faults.delayMs, 100);
  EXPECT_EQ(o.faults.status, 503);
  EXPECT_TRUE(o.faults.drop && o.faults.reset && o.faults.garbage && o.faults.oversize);
  EXPECT_EQ(o.faults.fields, 15);
  EXPECT_FALSE(o.help);

  Options defaults = ParseOptions({}, 8123);
  EXPECT_EQ(defaults.port, 8123);
  EXPECT_EQ(defaults.bind, "127.0.0.1");
  EXPECT_FALSE(defaults.faults.Any());
  EXPECT_EQ(ParseOptions({"--bind", "::1"}, 1).bind, "::1");
  EXPECT_EQ(ParseOptions({"--bind", "10.1.2.3", "--allow-remote"}, 1).bind, "10.1.2.3");
}

// Each list must throw UsageError. The refusals cover an unknown name, a missing or non-numeric
// value, a port outside 0..65535, trailing junk after '=', a login limit of 0 and a fault status
// of 99. They also cover a value given to a flag, a bind address that is not loopback (or a host
// name) without --allow-remote, and a positional argument.
TEST(OptionsTest, RefusesBadOptions) {
  const std::vector<std::vector<std::string>> bad = {
      {"--nonsense"},         {"--port"},
      {"--port", "x"},        {"--port", "65536"},
      {"--port", "-1"},       {"--port=8x"},
      {"--login-limit", "0"}, {"--fault-status", "99"},
      {"--logout-hold=1"},    {"--bind", "10.0.0.1"},
      {"--bind", "0.0.0.0"},  {"--bind", "example.test"},
      {"positional"},
  };
  // The first argument is streamed so that a failure names the case.
  for (const auto& args : bad) EXPECT_THROW(ParseOptions(args, 8095), UsageError) << args[0];
}

// FromForm accepts both a kind/value pair and named fields (delay-ms, status, fault_status, times,
// drop). Fields not set read as delay 0, status 0, fields -1 and times -1. "kind=none" leaves
// every field unset.
TEST(FaultSettingsTest, ReadsControlFields) {
  struct {
    const char* body;
    int delay, status, fields;
    bool drop;
    int times;
  } cases[] = {
      {"kind=delay&value=250", 250, 0, -1, false, -1},
      {"delay-ms=250&status=503", 250, 503, -1, false, -1},
      {"fault_status=500&times=2", 0, 500, -1, false, 2},
      {"kind=fields&value=15", 0, 0, 15, false, -1},
      {"drop=1", 0, 0, -1, true, -1},
      {"kind=none", 0, 0, -1, false, -1},
  };
  for (const auto& c : cases) {
    FaultSettings s = FaultSettings::FromForm(Form::Parse(c.body));
    EXPECT_EQ(s.delayMs, c.delay) << c.body;
    EXPECT_EQ(s.status, c.status) << c.body;
    EXPECT_EQ(s.fields, c.fields) << c.body;
    EXPECT_EQ(s.drop, c.drop) << c.body;
    EXPECT_EQ(s.times, c.times) << c.body;
  }
  // An unknown kind, a status that is not a number or is out of range, and an unknown field name
  // each throw invalid_argument.
  for (const char* bad : {"kind=explode", "status=abc", "status=99", "colour=red"})
    EXPECT_THROW(FaultSettings::FromForm(Form::Parse(bad)), std::invalid_argument) << bad;
}

// Take(path) returns true only for the configured path, and each true spends one of the two times.
// Once they are spent, the settings report no fault at all.
TEST(FaultsTest, AppliesToProtocolPathsAndCountsDown) {
  FaultSettings s;
  s.status = 500;
  s.times = 2;
  s.path = "/version.txt";
  Faults faults(s);
  // A path other than the named one returns false and does not count down times.
  EXPECT_FALSE(faults.Take("/demo/plain"));
  EXPECT_FALSE(faults.Take("/setautorize.php")) << "another protocol path than the one named";
  EXPECT_TRUE(faults.Take("/version.txt"));
  EXPECT_TRUE(faults.Take("/version.txt"));
  // The third call fails because both times are used up.
  EXPECT_FALSE(faults.Take("/version.txt"));
  EXPECT_FALSE(faults.Get().Any());
}

}  // namespace
}  // namespace quendrix::exchange
