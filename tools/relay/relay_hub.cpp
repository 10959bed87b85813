/*
 * Keeps two tables. Host IDs move between held by a live link, kept with no link (control 0) and
 * forgotten; live_ counts the held ones, so keptIds is the table size minus live_. Tickets pair a
 * waiting viewer link with the host that dials back: OfferTicket adds one, Claim uses one up and
 * counts a carried connection, and Withdraw removes the tickets of viewers that left.
 */
#include "relay_hub.h"

#include <utility>

namespace tvx::relay {

bool SameSecret(const RelayOwnerSecret& a, const RelayOwnerSecret& b) {
  std::uint8_t difference = 0;
  // Every byte is XORed and ORed in without stopping early, so the result is 0 only when all bytes
  // match.
  for (std::size_t i = 0; i < a.size(); ++i) difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

RelayHub::RelayHub(TicketSource tickets, Rules rules) : ticketSource_(std::move(tickets)), rules_(rules) {}

RelayHub::Registration RelayHub::Register(const std::string& id, LinkId control, const RelayOwnerSecret* secret,
                                          Clock::time_point now, LinkId* replaced) {
  Holder fresh;
  fresh.control = control;
  fresh.owned = secret != nullptr;
  if (secret != nullptr) fresh.secret = *secret;

  // try_emplace inserts only when the ID is absent; an existing holder is left untouched for the
  // checks below.
  const auto [it, inserted] = hosts_.try_emplace(id, fresh);
  if (inserted) {
    ++live_;
    return Registration::Accepted;
  }
  Holder& holder = it->second;
  // The same link registering again is accepted as it is, so live_ is not counted twice.
  if (holder.control == control) return Registration::Accepted;
  // A kept entry is expired once keepFor has passed since its drop. With the default 24 hours, an
  // ID dropped 25 hours ago is free to anyone.
  const bool expired = holder.control == 0 && now - holder.dropped >= rules_.keepFor;
  const bool owner = holder.owned && secret != nullptr && SameSecret(holder.secret, *secret);
  if (!expired && !owner) return Registration::IdInUse;
  const LinkId previous = holder.control;
  holder = fresh;
  // A kept entry had no link, so taking it over makes it live again and it is counted; only a live
  // holder is reported as Replaced.
  if (previous == 0) {
    ++live_;
    return Registration::Accepted;
  }
  if (replaced != nullptr) *replaced = previous;
  return Registration::Replaced;
}

void RelayHub::Unregister(const std::string& id, LinkId control, Clock::time_point now) {
  const auto it = hosts_.find(id);
  // Requiring a non-zero control stops an Unregister from matching a kept entry, whose control is
  // 0.
  if (it == hosts_.end() || control == 0 || it->second.control != control) return;
  --live_;
  if (!it->second.owned) {
    hosts_.erase(it);
    return;
  }
  it->second.control = 0;
  it->second.dropped = now;
  // At most one entry is forgotten per drop, which keeps the kept count at maxKept.
  if (keptIds() > rules_.maxKept) ForgetOldestKept();
}

void RelayHub::ForgetOldestKept() {
  auto oldest = hosts_.end();
  for (auto it = hosts_.begin(); it != hosts_.end(); ++it) {
    if (it->second.control != 0) continue;
    if (oldest == hosts_.end() || it->second.dropped < oldest->second.dropped) oldest = it;
  }
  if (oldest != hosts_.end()) hosts_.erase(oldest);
}

void RelayHub::ForgetExpired(Clock::time_point now) {
  std::erase_if(hosts_, [&](const auto& item) {
    return item.second.control == 0 && now - item.second.dropped >= rules_.keepFor;
  });
}

std::optional<LinkId> RelayHub::HostFor(const std::string& id) const {
  const auto it = hosts_.find(id);
  if (it == hosts_.end() || it->second.control == 0) return std::nullopt;
  return it->second.control;
}

std::uint64_t RelayHub::OfferTicket(LinkId viewer) {
  std::uint64_t ticket = 0;
  // Zero and numbers still in use are drawn again; with 64 random bits this almost never loops.
  do {
    ticket = ticketSource_();
  } while (ticket == 0 || tickets_.count(ticket) != 0);
  tickets_.emplace(ticket, viewer);
  return ticket;
}

std::optional<LinkId> RelayHub::Claim(std::uint64_t ticket) {
  const auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return std::nullopt;
  const LinkId viewer = it->second;
  tickets_.erase(it);
  ++carried_;
  return viewer;
}

void RelayHub::Withdraw(LinkId viewer) {
  std::erase_if(tickets_, [viewer](const auto& item) { return item.second == viewer; });
}

}  // namespace tvx::relay
