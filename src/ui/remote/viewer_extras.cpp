/*
 * Builds the transfer list from the viewer engine's transfers and tags each one with the host's
 * display name, because a viewer's only peer is the host.
 */
#include "ui/remote/viewer_extras.h"

namespace tvx {

std::vector<TransferEntry> ViewerExtras::Transfers() {
  std::vector<TransferEntry> entries;
  const std::wstring host = viewer_.HostDisplayName();
  for (TransferStatus& status : viewer_.Transfers()) {
    TransferEntry entry;
    entry.viewerName = host;
    entry.status = std::move(status);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tvx
