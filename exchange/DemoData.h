#pragma once
// What a fresh database starts with: four demo members (one with a Cyrillic e-mail, one owning a
// site of its own) and the demo sites that this process serves under /demo/. Called once at start-up.
#include <vector>

#include "exchange/Store.h"

namespace quendrix::exchange {

std::vector<Member> DemoMembers();
/** The demo sites; `ownSiteOwner` owns the one site that its owner must never be shown. */
std::vector<Site> DemoSites(int64_t ownSiteOwner);
/** Seeds members and sites when the store has no members yet; returns whether it did. */
bool SeedDemoData(Store& store);

}  // namespace quendrix::exchange
