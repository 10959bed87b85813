// The relay's bookkeeping: which control link holds which host ID, the tickets of viewers waiting
// for their host to dial back, and the counters the status probe reports. No sockets here: links
// are numbered by the server, and the time is given.
//
// A host that registers with an owner secret owns its ID: when its link drops, the ID is kept for
// it (keepFor) so that nobody else can take it meanwhile, and a registration with the same secret
// takes the ID over at once, from a kept entry or from a live link (the old link may be a dead one
// the relay has not noticed yet). A registration without a secret is the classic kind: the ID is
// free again as soon as its link drops.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "net/relay_messages.h"

namespace tvx::relay {

using LinkId = std::uint64_t;

class RelayHub {
 public:
  using Clock = std::chrono::steady_clock;
  // Draws ticket numbers; must be unguessable in the real relay.
  using TicketSource = std::function<std::uint64_t()>;
  struct Rules {
    Clock::duration keepFor = std::chrono::hours(24);
    // IDs kept for owners whose link dropped; past it the longest-dropped one is forgotten, so
    // registering and leaving over and over cannot grow the table without bound.
    std::size_t maxKept = 20000;
  };
  explicit RelayHub(TicketSource tickets) : RelayHub(std::move(tickets), Rules{}) {}
  RelayHub(TicketSource tickets, Rules rules);

  enum class Registration {
    Accepted,
    IdInUse,   // held or kept for another owner (or by a classic host)
    Replaced,  // the owner took its ID over from a live link, whose number is given back
  };
  // A classic registration (no secret).
  Registration Register(const std::string& id, LinkId control) { return Register(id, control, nullptr, {}, nullptr); }
  // With `secret` (may be null) at `now`; on Replaced, `*replaced` is the link that held the ID.
  Registration Register(const std::string& id, LinkId control, const RelayOwnerSecret* secret, Clock::time_point now,
                        LinkId* replaced);
  // The link is gone: the ID is kept for its owner, or freed when it had none. Nothing happens
  // unless `control` still holds it.
  void Unregister(const std::string& id, LinkId control, Clock::time_point now = {});
  // Forgets the IDs kept longer than keepFor.
  void ForgetExpired(Clock::time_point now);
  // The live control link of `id`; a kept ID has none.
  std::optional<LinkId> HostFor(const std::string& id) const;

  // Records a viewer link waiting for its host to dial back; returns its ticket.
  std::uint64_t OfferTicket(LinkId viewer);
  // The waiting viewer for a live ticket; the ticket is used up. Counts one carried connection.
  std::optional<LinkId> Claim(std::uint64_t ticket);
  // Forgets the ticket of a viewer link that gave up (timed out or went away) before a claim.
  void Withdraw(LinkId viewer);

  std::uint32_t hostsSharing() const { return static_cast<std::uint32_t>(live_); }
  std::uint32_t connectionsCarried() const { return carried_; }
  std::size_t waitingViewers() const { return tickets_.size(); }
  std::size_t keptIds() const { return hosts_.size() - live_; }

 private:
  struct Holder {
    LinkId control = 0;  // 0: kept for its owner, no link
    bool owned = false;
    RelayOwnerSecret secret{};
    Clock::time_point dropped{};
  };
  void ForgetOldestKept();

  TicketSource ticketSource_;
  Rules rules_;
  std::map<std::string, Holder> hosts_;
  std::size_t live_ = 0;
  std::map<std::uint64_t, LinkId> tickets_;
  std::uint32_t carried_ = 0;
};

// Compares two secrets in a time that does not depend on where they differ.
bool SameSecret(const RelayOwnerSecret& a, const RelayOwnerSecret& b);

}  // namespace tvx::relay
