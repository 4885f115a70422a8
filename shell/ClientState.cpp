/*
 * Sets and clears the fields of ClientState. Create gives the values of the main window's
 * creation, the two Set…Params methods each build SiteParams as a new signed form, and
 * ResetSession clears a session after logout. UserId, and for a visit report SiteIdS, must be set
 * before the Set…Params methods run, because the signature source is built from them.
 */
#include "shell/ClientState.h"

#include "service/Md5.h"

namespace quendrix {

void ClientState::Create(const ServiceConfig& config) {
  LoggedIn = 0;
  CountdownShown = 0;
  RetryWaitTicks = 0;
  ServiceHost = config.serviceHost;
  ClientVersion = "1,5";
  ServerVersion.clear();
  AutoLoginTicks = 0;
  StartDelay = 10;
  // The countdown starts at StartDelay (10), the same value ResetSession restores.
  Countdown = StartDelay;
  SurfStarted = 0;
  WaitState = 0;
  SitesVisited.clear();
  CreditsEarned.clear();
}

void ClientState::SetNoSiteParams(const ServiceConfig& config) {
  SignatureSource = NoSiteSignatureSource(UserId, config.signatureSalt);
  // emplace replaces any earlier form, so fields never pile up from one call to the next.
  SiteParams.emplace();
  SiteParams->Add("ph", SignatureValue(SignatureSource));
  SiteParams->Add("id_s", "0");
}

void ClientState::SetVisitReportParams(const ServiceConfig& config) {
  SignatureSource = SiteSignatureSource(UserId, SiteIdS, config.siteSignatureSalt);
  SiteParams.emplace();
  SiteParams->Add("ph", SignatureValue(SignatureSource));
  SiteParams->Add("id_s", SiteIdS);
  SiteParams->Add("id_u", SiteIdU);
  SiteParams->Add("shwt_u", SiteShwtU);
  SiteParams->Add("rzhm_u", SiteRzhmU);
}

bool ClientState::ResetSession() {
  LoggedIn = 0;
  UserId = "0";
  LoginReply.clear();
  SiteReply.clear();
  LoginFields.reset();
  ServerVersion.clear();
  SiteReferer.clear();
  AccountTypeName.clear();
  ComplaintDomain.clear();
  SiteDomain.clear();
  NavFlags.clear();
  NavPostData.clear();
  NavReferrer.clear();
  ExtraHeaders.clear();
  SiteFields.reset();
  SiteParams.reset();
  LoginParams.reset();
  AutoLoginTicks = CountdownShown = LogoutTicks = LogoutRetryTicks = 0;
  ReloginDelay = ReloginTicks = CloseDelay = CloseTicks = RetryWaitTicks = 0;
  SurfStarted = WaitState = CloseConfirmed = 0;
  Countdown = StartDelay;
  SitesVisited.clear();
  CreditsEarned.clear();
  SignatureSource.clear();
  // Read before it is cleared; only the exact value 1 counts as dropped.
  bool dropped = SessionDropped == 1;
  SessionDropped = 0;
  return dropped;
}

}  // namespace quendrix
