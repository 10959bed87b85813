/*
 * Keeps the saved relay list inside the shared HomeSettings. Add checks CanAdd, appends the
 * address, picks it for sharing and probes the whole list again; Remove only erases the entry.
 */
#include "ui/home/relay_book.h"

#include <algorithm>

#include "ui/home/share_start.h"

namespace tvx {

RelayBook::RelayBook(HomeSettings& settings, std::function<void()> repaint)
    : s_(settings), probes_(std::move(repaint)) {}

bool RelayBook::CanAdd(const std::wstring& address) const {
  // Addresses are compared exactly, so two spellings of one host are kept as two entries.
  return !address.empty() && std::find(s_.relaySaved.begin(), s_.relaySaved.end(), address) == s_.relaySaved.end();
}

bool RelayBook::Add(const std::wstring& address) {
  if (!CanAdd(address)) return false;
  s_.relaySaved.push_back(address);
  s_.relayServer = address;
  StartProbes();
  return true;
}

bool RelayBook::Remove(std::size_t index) {
  if (index >= s_.relaySaved.size()) return false;
  s_.relaySaved.erase(s_.relaySaved.begin() + static_cast<std::ptrdiff_t>(index));
  return true;
}

void RelayBook::StartProbes() { probes_.Start(s_.relaySaved, PortFromText(s_.port)); }

}  // namespace tvx
