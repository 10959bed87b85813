/*
 * Answers the extras interface from the host engine. Extras count as on only while the engine runs
 * and at least one joined viewer has them, and the engine's transfers are copied into plain
 * entries.
 */
#include "ui/home/server_extras.h"

#include <algorithm>

namespace tvx {

bool ServerExtras::ExtrasOn() {
  if (!server_.running()) return false;
  const std::vector<ViewerInfo> viewers = server_.Viewers();
  return std::any_of(viewers.begin(), viewers.end(), [](const ViewerInfo& v) { return v.joined && v.extras; });
}

std::vector<TransferEntry> ServerExtras::Transfers() {
  std::vector<TransferEntry> entries;
  for (ViewerTransfer& t : server_.Transfers()) {
    entries.push_back({t.viewerId, std::move(t.viewerName), std::move(t.status)});
  }
  return entries;
}

}  // namespace tvx
