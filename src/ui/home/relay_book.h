// The saved relay servers and how each is doing: the list kept in the settings, the one picked
// for sharing, and the probes the relay sheet shows while it is open. Saving the settings after a
// change is the caller's.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "settings/settings_model.h"
#include "ui/home/relay_probes.h"

namespace tvx {

class RelayBook {
 public:
  // `settings` outlives the book. `repaint` is called on the probe worker after each answer.
  RelayBook(HomeSettings& settings, std::function<void()> repaint);

  // Not empty and not saved already.
  bool CanAdd(const std::wstring& address) const;
  // Saves `address`, picks it for sharing and probes the list again. False when it cannot be added.
  bool Add(const std::wstring& address);
  // False when `index` is past the list.
  bool Remove(std::size_t index);
  void Pick(const std::wstring& address) { s_.relayServer = address; }

  // Probes every saved relay on the share port, one after the other.
  void StartProbes();
  void StopProbes() { probes_.Stop(); }
  RelayStatusRecord Status(const std::wstring& address) const { return probes_.Status(address); }
  bool ProbesRunning() const { return probes_.Running(); }

 private:
  HomeSettings& s_;
  RelayProbes probes_;
};

}  // namespace tvx
