// A next-site reply as the client takes it: the word, then, for a site to show, every field in
// the order the surf cycle reads them up to the visit report it posts, stopping at the first ProtocolError.
#include <cstdint>
#include <optional>
#include <string>

#include "FuzzCheck.h"
#include "service/Decimal.h"
#include "service/Replies.h"
#include "service/ServiceConfig.h"
#include "shell/ClientState.h"

using namespace quendrix;

namespace {

std::optional<int32_t> DecimalOrNothing(const Text& text) {
  try {
    return ParseDecimal(text);
  } catch (const ProtocolError&) {
    return std::nullopt;
  }
}

bool IsDecimal(const Text& text) { return DecimalOrNothing(text).has_value(); }

// The surf cycle's reading: the site's lines and navigation, then, once the page has settled, the
// visit report. `field` is left at the index being read when a ProtocolError leaves.
void ReadAsTheClient(const ReplyFields& fields, size_t& field) {
  const SiteReply site(fields);
  field = 3;
  const Text& type = site.AccountType();
  FUZZ_CHECK(AccountTypeFor(type).has_value() == (type == "0" || type == "1" || type == "2"));
  field = 4;
  (void)Cp1251ToUtf8(site.CreditsEarned());
  field = 1;
  (void)Cp1251ToUtf8(site.SitesVisited());
  field = 2;
  (void)Cp1251ToUtf8(site.MemberName());
  field = 9;
  (void)site.Domain();
  field = 6;
  const int32_t seconds = site.Seconds();
  const std::optional<int32_t> parsed = DecimalOrNothing(site.SecondsText());
  FUZZ_CHECK(parsed && seconds == (*parsed < 1 ? 30 : *parsed));
  field = 5;
  (void)Cp1251ToUtf8(site.Caption());
  field = 8;
  (void)Cp1251ToUtf8(site.Url());
  field = 13;
  const Text& referer = site.Referer();
  field = 15;
  const bool emptyReferer = site.EmptyReferer();

  // One header line at most, whatever the fields hold: no way to add a second header.
  const Text headers = ExtraHeadersFor(referer, emptyReferer);
  if (!emptyReferer && referer == "0") {
    FUZZ_CHECK(headers.empty());
  } else {
    FUZZ_CHECK(headers.compare(0, 9, "Referer: ") == 0);
    FUZZ_CHECK(headers.find_first_of("\r\n") == headers.size() - 2);
    FUZZ_CHECK(headers.compare(headers.size() - 2, 2, "\r\n") == 0);
  }

  ClientState state;
  state.UserId = "7";
  field = 7;
  state.SiteIdS = site.SiteId();
  field = 11;
  state.SiteIdU = site.IdU();
  field = 10;
  state.SiteShwtU = site.ShwtU();
  field = 12;
  state.SiteRzhmU = site.RzhmU();
  field = 7;
  const bool visited = ParseDecimal(state.SiteIdS) > 0;
  const ServiceConfig config{"127.0.0.1:8095", "0123456789abcdefghijkl", "123456789abcdefghijkl"};
  if (visited)
    state.SetVisitReportParams(config);
  else
    state.SetNoSiteParams(config);
  const Text body = state.SiteParams->EncodeBody();
  FUZZ_CHECK(body.compare(0, 3, "ph=") == 0 && body.size() >= 3 + 32 && body.find('&') == 3 + 32);
  const Text idLine = "&id_s=" + (visited ? FormFields::EncodeValue(state.SiteIdS) : Text("0"));
  FUZZ_CHECK(body.compare(3 + 32, idLine.size(), idLine) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body = fuzz::Bytes(data, size);
  SiteWord word = ClassifySite(body);
  SiteBranch branch = BranchFor(word);
  FUZZ_CHECK((branch == SiteBranch::ShowSite) == (word == SiteWord::StartSurf));
  if (branch != SiteBranch::ShowSite) return 0;

  ReplyFields fields(body);
  size_t field = 0;
  try {
    ReadAsTheClient(fields, field);
  } catch (const ProtocolError&) {
    // Only a missing field, or a countdown or site id that is not a number, stops the reading.
    FUZZ_CHECK(field >= fields.Count() || ((field == 6 || field == 7) && !IsDecimal(fields.At(field))));
  }
  return 0;
}
