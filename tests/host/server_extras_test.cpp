// Chat and the files channel on the host engine, seen from raw viewers over loopback: who is told
// of the extras, what becomes of the chat messages a viewer sends, and which third connections the
// host takes.
#include <string>

#include "foundation/text.h"
#include "net/byte_io.h"
#include "net/pointer_messages.h"
#include "net/transfer_messages.h"
#include "secure_test_viewer.h"
#include "server_fixture.h"

namespace tvx::testing {
namespace {

class ServerExtras : public ServerTest {
 protected:
  struct Viewer {
    TestChannel picture;
    TestChannel pointer;
  };

  // Joins a viewer with both channels, encrypted unless `clearText`, asking for the extras when
  // `extras`.
  static bool Join(Viewer& v, std::uint16_t port, std::uint64_t nonce, const std::string& name, bool extras,
                   bool clearText = false) {
    for (auto [channel, number] : {std::pair<TestChannel*, std::uint8_t>{&v.picture, kPictureChannel},
                                   std::pair<TestChannel*, std::uint8_t>{&v.pointer, kPointerChannel}}) {
      Hello hello = MakeHello(number, nonce, name);
      hello.frameFlags = extras ? kHelloFlagExtras : 0;
      if (clearText) {
        if (!channel->Open(port, hello)) return false;
      } else if (OpenSecure(*channel, port, hello, "").status != SecureStatus::kEstablished) {
        return false;
      }
    }
    return true;
  }

  // Reads the pointer channel until a heartbeat echo comes back, collecting the extension
  // messages (0xB0 .. 0xB3) that came first, in order.
  static std::vector<std::uint16_t> ExtrasBeforeEcho(TestChannel& pointer, std::vector<Bytes>* payloads = nullptr) {
    std::vector<std::uint16_t> types;
    if (!pointer.Send(msg::kHeartbeat, Encode(Heartbeat{7, 0}))) return {0xFFFF};
    for (;;) {
      FrameHeader header;
      Bytes payload;
      if (!pointer.Receive(header, payload)) return {0xFFFF};
      if (header.type == msg::kHeartbeatEcho) return types;
      if (header.type >= kSessionExtras && header.type <= kFilesChannelWanted) {
        types.push_back(header.type);
        if (payloads) payloads->push_back(payload);
      }
    }
  }

  ShareOptions ExtrasOptions() const {
    ShareOptions options = Options();
    options.allowPlaintext = true;  // the clear-text viewer below is let in, but gets no extras
    return options;
  }
};

TEST_F(ServerExtras, OnlyAnEncryptedViewerThatAsksHearsOfTheExtrasAndGetsChatLines) {
  struct Case {
    const char* what;
    bool extras;
    bool clearText;
    bool told;
  };
  const Case cases[] = {
      {"encrypted, asking", true, false, true},
      {"encrypted, not asking (an older viewer)", false, false, false},
      {"asking in clear text", true, true, false},
  };
  StartEngine(ExtrasOptions());
  server_->SetHostDisplayName(L"Helpdesk \u00c5sa");
  std::uint64_t nonce = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Viewer v;
    const std::string name = "v" + std::to_string(++nonce);
    ASSERT_TRUE(Join(v, port_, nonce, name, c.extras, c.clearText));
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, Utf8ToWide(name)));
    ASSERT_TRUE(server_->SendChat(L"hello " + Utf8ToWide(name)));
    std::vector<Bytes> payloads;
    const std::vector<std::uint16_t> types = ExtrasBeforeEcho(v.pointer, &payloads);
    if (!c.told) {
      EXPECT_TRUE(types.empty());
    } else {
      // The announcement first, then the line.
      ASSERT_EQ(types, (std::vector<std::uint16_t>{kSessionExtras, kChatLine}));
      SessionExtras extras;
      ASSERT_TRUE(Decode(payloads[0], extras));
      EXPECT_EQ(extras.features, kExtrasChat | kExtrasFiles);
      EXPECT_EQ(extras.name, "Helpdesk \xc3\x85sa");
      ChatLineMessage line;
      ASSERT_TRUE(Decode(payloads[1], line));
      EXPECT_EQ(line.senderId, 0u);
      EXPECT_EQ(line.name, "Helpdesk \xc3\x85sa");
      EXPECT_EQ(line.text, "hello " + name);
    }
    bool listed = false;
    for (const ViewerInfo& info : server_->Viewers()) {
      if (info.name == Utf8ToWide(name)) {
        listed = true;
        EXPECT_EQ(info.extras, c.told);
      }
    }
    EXPECT_TRUE(listed);
  }
}

TEST_F(ServerExtras, AViewersMessageIsStampedAndSentBackWhileBadOnesAreDropped) {
  StartEngine(ExtrasOptions());
  Viewer v;
  ASSERT_TRUE(Join(v, port_, 5, "Ann", true));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"Ann"));
  ASSERT_EQ(ExtrasBeforeEcho(v.pointer), std::vector<std::uint16_t>{kSessionExtras});

  const auto rawSay = [](const std::string& bytes) {
    Bytes payload;
    ByteWriter w(payload);
    w.U32(static_cast<std::uint32_t>(bytes.size()));
    w.Bytes(bytes);
    return payload;
  };
  struct Bad {
    const char* what;
    Bytes payload;
  };
  const Bad bad[] = {
      {"empty", rawSay("")},
      {"not UTF-8", rawSay("caf\xe9")},
      {"4,097 UTF-16 units", rawSay(std::string(4097, 'x'))},
      {"a length beyond the payload", Bytes{200, 0, 0, 0, 'h', 'i'}},
      {"too short for its length", Bytes{1, 0}},
  };
  for (const Bad& b : bad) ASSERT_TRUE(v.pointer.Send(kChatSay, b.payload)) << b.what;
  // 4,096 units is the limit; "\xf0\x9f\x98\x80" is two units.
  const std::string longest = std::string(4094, 'y') + "\xf0\x9f\x98\x80";
  ASSERT_TRUE(v.pointer.Send(kChatSay, Encode(ChatSay{"click the blue button"})));
  ASSERT_TRUE(v.pointer.Send(kChatSay, Encode(ChatSay{longest})));

  for (const std::string& expected : {std::string("click the blue button"), longest}) {
    Bytes payload;
    ASSERT_TRUE(v.pointer.WaitFor(kChatLine, payload));
    ChatLineMessage line;
    ASSERT_TRUE(Decode(payload, line));
    EXPECT_EQ(line.text, expected);
    EXPECT_EQ(line.name, "Ann");
    EXPECT_NE(line.senderId, 0u);
  }
  const std::vector<ChatLine> lines = server_->ChatLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, L"click the blue button");
  EXPECT_EQ(lines[0].sender, L"Ann");
  EXPECT_FALSE(lines[0].mine);
  EXPECT_LT(lines[0].sequence, lines[1].sequence);
  EXPECT_TRUE(Eventually([&] { return events_.Count(ServerEvent::ChatReceived) == 2; }));
  // The person at the host is held to the same limits.
  EXPECT_FALSE(server_->SendChat(L""));
  EXPECT_FALSE(server_->SendChat(std::wstring(4097, L'z')));
  EXPECT_EQ(server_->Viewers().size(), 1u);
}

// A viewer that floods the chat would push everyone's lines out of the history and bury the host's
// window: a burst goes through, the rest is dropped, and the session goes on.
TEST_F(ServerExtras, AChatFloodIsCutToABurst) {
  StartEngine(ExtrasOptions());
  Viewer v;
  ASSERT_TRUE(Join(v, port_, 5, "Ann", true));
  ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, L"Ann"));
  ASSERT_EQ(ExtrasBeforeEcho(v.pointer), std::vector<std::uint16_t>{kSessionExtras});
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(v.pointer.Send(kChatSay, Encode(ChatSay{"line " + std::to_string(i)})));
  ASSERT_TRUE(Eventually([&] { return log_.Contains(L"Ann sends chat lines too fast; dropping some"); }));
  const std::vector<ChatLine> lines = server_->ChatLines();
  // The burst, and at most a few more if sending the flood took seconds.
  ASSERT_GE(lines.size(), 20u);
  EXPECT_LE(lines.size(), 25u);
  for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(lines[i].text, L"line " + std::to_wstring(i));
  EXPECT_EQ(server_->Viewers().size(), 1u);
}

// A files channel pairs with its session by the nonce, which the greeting carries in clear text;
// only the session's own ticket, which the host sent sealed, lets it in.
TEST_F(ServerExtras, TheFilesChannelIsTakenOnlyForAJoinedEncryptedSessionWithTheExtrasAndItsTicketOnce) {
  StartEngine(ExtrasOptions());
  Viewer asking;
  Viewer older;
  Viewer clear;
  ASSERT_TRUE(Join(asking, port_, 11, "asking", true));
  ASSERT_TRUE(Join(older, port_, 12, "older", false));
  ASSERT_TRUE(Join(clear, port_, 13, "clear", true, true));
  for (const char* name : {"asking", "older", "clear"}) {
    ASSERT_TRUE(events_.WaitFor(ServerEvent::ViewerJoined, Utf8ToWide(name)));
  }
  std::vector<Bytes> announced;
  ASSERT_EQ(ExtrasBeforeEcho(asking.pointer, &announced), std::vector<std::uint16_t>{kSessionExtras});
  SessionExtras extras;
  ASSERT_TRUE(Decode(announced[0], extras));
  const FilesTicket right = extras.ticket;
  FilesTicket wrong = right;
  wrong[15] ^= 1;

  enum class Ticket { kRight, kWrong, kNone, kOtherFrame };
  struct Case {
    const char* what;
    std::uint64_t nonce;
    bool clearText;
    Ticket ticket;
    bool taken;
  };
  const Case cases[] = {
      {"a session without the extras", 12, false, Ticket::kRight, false},
      {"a session in clear text", 13, true, Ticket::kNone, false},
      {"no session with that nonce", 99, false, Ticket::kRight, false},
      {"the right nonce with a wrong ticket", 11, false, Ticket::kWrong, false},
      {"the right nonce and no ticket in time", 11, false, Ticket::kNone, false},
      {"the right nonce and an offer in place of the ticket", 11, false, Ticket::kOtherFrame, false},
      {"the session with the extras and its ticket", 11, false, Ticket::kRight, true},
      {"a second one for that session", 11, false, Ticket::kRight, false},
  };
  std::vector<std::unique_ptr<TestChannel>> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto files = std::make_unique<TestChannel>();
    Hello hello = MakeHello(kFilesChannel, c.nonce, "x");
    hello.frameFlags = kHelloFlagExtras;
    if (c.clearText) {
      ASSERT_TRUE(files->Open(port_, hello));
    } else {
      ASSERT_EQ(OpenSecure(*files, port_, hello, "").status, SecureStatus::kEstablished);
    }
    // A host that has no session for the channel may have closed it already: only the channel
    // that is taken must take the frame.
    bool sent = true;
    if (c.ticket == Ticket::kRight || c.ticket == Ticket::kWrong) {
      sent = files->Send(kFilesTicket, EncodeFilesTicket(c.ticket == Ticket::kRight ? right : wrong));
    } else if (c.ticket == Ticket::kOtherFrame) {
      sent = files->Send(kFileAnswer, Encode(FileAnswer{1, true}));
    }
    if (c.taken) {
      ASSERT_TRUE(sent);
    }
    if (c.taken) {
      // The channel works, for that session: an offer on it waits for the host's person.
      FileOffer offer;
      offer.offer = 1;
      offer.totalBytes = 5;
      offer.sender = "asking";
      offer.files.push_back(FileOfferEntry{5, "a.txt"});
      ASSERT_TRUE(files->Send(kFileOffer, Encode(offer)));
      ASSERT_TRUE(Eventually([&] { return server_->Transfers().size() == 1; }));
      const ViewerTransfer waiting = server_->Transfers().front();
      EXPECT_EQ(waiting.viewerName, L"asking");
      EXPECT_EQ(waiting.status.state, TransferState::kWaitingForDecision);
      EXPECT_EQ(OfferPrompt(waiting.status), L"asking wants to send you 1 file (5 bytes)");
      kept.push_back(std::move(files));
    } else {
      EXPECT_TRUE(files->ClosedEventually());
    }
  }
  EXPECT_TRUE(log_.Contains(L"Rejecting 127.0.0.1: a files channel without a session that may have one"));
  // A files channel never counts as a viewer, nor disturbs the sessions.
  EXPECT_EQ(server_->Viewers().size(), 3u);
  EXPECT_EQ(ExtrasBeforeEcho(asking.pointer), std::vector<std::uint16_t>{});
}

}  // namespace
}  // namespace tvx::testing
