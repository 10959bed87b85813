/*
 * Drives a ViewerClient against a ScriptedHost over loopback and checks a whole session: the
 * greeting, how the answer is judged, the second (pointer) channel, picture updates, input,
 * clipboard, sound, heartbeats, endings and the secure exchange. Most tests go through the
 * fixture. SetUp fills `options` with fake decoders, a counting sound output and the clear-text
 * greeting. MakeClient builds the client from `options` and records its events in `events`. Open
 * runs Answer, then accepts the pointer channel, so `picture` and `pointer` hold the host's ends.
 * Because the client works on its own threads, tests wait on EventLog or poll getters in capped
 * sleeps, and use a later in-order message as a marker that earlier ones were handled.
 */
#include "viewer/viewer_client.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <thread>

#include "fake_tile_decoder.h"
#include "foundation/format.h"
#include "net/picture_form_messages.h"
#include "net/transfer_messages.h"
#include "net/pointer_messages.h"
#include "net/secure_channel.h"
#include "scripted_host.h"
#include "support/fake_resolvers.h"
#include "support/log_capture.h"
#include "support/silent_listener.h"

namespace tvx {
namespace {

using namespace std::chrono_literals;
using testing::Describe;
using testing::EventLog;
using testing::FakeJpeg;
using testing::ScriptedHost;
using testing::SendMessage;

// A sound output that only counts how often it was opened.
struct CountingOutput : SoundOutput {
  // Holds a pointer to the fixture's counter, so every output the client makes adds to one total;
  // the counter must outlive each output, which the fixture's member order gives.
  explicit CountingOutput(std::atomic<int>* opened) : opened_(opened) {}
  bool Open(std::uint32_t, std::uint16_t) override {
    ++*opened_;
    return true;
  }
  // Succeeds with zero free frames; only the number of Opens is checked, so nothing needs to be
  // played.
  bool FreeFrames(std::uint32_t& frames) override {
    frames = 0;
    return true;
  }
  bool Write(std::uint32_t, const Fill&) override { return true; }
  void Close() override {}
  std::atomic<int>* opened_;
};

// Reads frames until one of `type` arrives; false when the channel ends first or after 10 s.
bool ReadUntil(Connection& c, std::uint16_t type, Bytes& payload) {
  // The timeout is per receive: frames of other types arriving keep the loop going, and only a 10
  // s silence or an ended channel returns false.
  c.SetReceiveTimeout(10000);
  FrameHeader header;
  // Frames of other types are read and dropped here, so a later ReadUntil for them on the same
  // channel cannot see them; tests therefore read in the order the client sends.
  while (c.ReceiveFrame(header, payload)) {
    if (header.type == type) return true;
  }
  return false;
}

// Packs (column, row, JPEG bytes) entries into one tile-frame payload in list order; an empty list
// still gives a frame, which the tests expect the client to count like any other.
Bytes TileFramePayload(std::initializer_list<std::tuple<std::uint16_t, std::uint16_t, Bytes>> tiles) {
  TileFrameBuilder builder(1);
  for (const auto& [column, row, jpeg] : tiles) builder.Add(column, row, jpeg);
  return builder.Take();
}

class ViewerClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Stops the test before any client is made if the host could not listen.
    ASSERT_TRUE(host.ok());
    // Every decoder the client asks for is a fake, so FakeJpeg bytes decode without a real codec;
    // the error text is never set here.
    options.decoders = [](std::wstring&) { return std::make_unique<testing::FakeTileDecoder>(); };
    // Each output made, including one made after a format change, shares soundOpened, so the count
    // totals opens over the session.
    options.soundOutputs = [this] { return std::make_unique<CountingOutput>(&soundOpened); };
    options.logicalProcessors = 4;
    // The scripted host speaks the clear-text protocol, which these tests check byte by byte.
    options.clearTextGreeting = true;
  }

  void MakeClient() {
    // Options go to the constructor here, so tests change `options` before this call or before
    // Open.
    client = std::make_unique<ViewerClient>(options);
    // Every event and its text lands in `events`, which the tests wait on and count.
    client->SetEventHandler([this](ClientEvent e, const std::wstring& t) { events.Add(e, t); });
  }

  // Connects and answers with `answerType` and `answer`; returns the picture channel.
  std::unique_ptr<Connection> Answer(std::uint16_t answerType, const Bytes& answer) {
    // A client made earlier is kept, so a test may build it early and connect later; a new one is
    // built only when none exists.
    if (!client) MakeClient();
    client->Connect(L"127.0.0.1", host.port(), "code", L"Ann", "");
    // The host side waits for the greeting and stores it in pictureHello for later checks.
    auto c = host.AcceptGreeted(pictureHello);
    // Answers only when a channel was accepted; a null channel is returned for the caller to
    // assert on.
    if (c) SendMessage(*c, answerType, answer);
    return c;
  }

  // A whole handshake; afterwards `picture` and `pointer` are the host's ends.
  void Open(const ScreenDescription& description) {
    // A description is the welcome, and the client dials the pointer channel only after it, so
    // this accept must come before the pointer accept.
    picture = Answer(msg::kScreenDescription, Encode(description));
    ASSERT_TRUE(picture);
    // The pointer channel's greeting goes into pointerHello.
    pointer = host.AcceptGreeted(pointerHello);
    ASSERT_TRUE(pointer);
    // Waiting for Connected means both channels are up before the test writes on them.
    ASSERT_EQ(events.WaitFor(ClientEvent::Connected), L"Connected.");
  }

  // Members are destroyed in reverse order, so client goes before soundOpened, options, events and
  // host; its handler and sound outputs point into events and soundOpened.
  ScriptedHost host;
  EventLog events;
  ViewerClient::Options options;
  std::atomic<int> soundOpened{0};
  std::unique_ptr<ViewerClient> client;
  // The host's ends of the picture and pointer channels, filled by Open and used to script the
  // host.
  std::unique_ptr<Connection> picture;
  std::unique_ptr<Connection> pointer;
  Hello pictureHello;
  Hello pointerHello;
};

TEST_F(ViewerClientTest, GreetsBothChannelsWithOneNonceAndCutsLongFields) {
  // The expected fields are what each greeting must carry after cutting: code and relay id keep 16
  // bytes and the name keeps 32 bytes of UTF-8, so the 17-character code becomes its first 16.
  const struct {
    std::string code;
    std::wstring name;
    std::string relayId;
    // In the third case, 31 one-byte characters plus the two UTF-8 bytes of é make 33, so the
    // 32-byte cut keeps only é's first byte, 0xC3.
    std::string code16, name32, relay16;
  } cases[] = {
      {"abc", L"Ann", "", "abc", "Ann", ""},
      {"12345678901234567", std::wstring(40, L'n'), "12345678901234567", "1234567890123456", std::string(32, 'n'),
       "1234567890123456"},
      // A two-byte character cut at byte 32 stays cut.
      {"", std::wstring(31, L'a') + L"\u00e9", "123456789", "", std::string(31, 'a') + "\xc3", "123456789"},
  };
  // Each case gets its own host, log and viewer, so a greeting from one case cannot be taken for
  // another's.
  for (const auto& c : cases) {
    ScriptedHost h;
    EventLog log;
    ViewerClient viewer(options);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", h.port(), c.code, c.name, c.relayId);
    Hello first, second;
    auto pic = h.AcceptGreeted(first);
    ASSERT_TRUE(pic);
    // Connecting arrives with the address and port before the host has answered anything.
    EXPECT_EQ(log.WaitFor(ClientEvent::Connecting),
              FormatText(L"Connecting to %s : %u ...", L"127.0.0.1", h.port()));
    // The 200x100 description with 64-pixel tiles and control permission is the welcome that makes
    // the client dial the pointer channel.
    SendMessage(*pic, msg::kScreenDescription, Encode(Describe(200, 100, 64, kPermitControl)));
    auto ptr = h.AcceptGreeted(second);
    ASSERT_TRUE(ptr);
    EXPECT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
    // Greeting version 7, channel 0 for picture and 1 for pointer; one nonzero nonce is in both
    // greetings and matches Nonce().
    EXPECT_EQ(first.version, 7u);
    EXPECT_EQ(first.channel, 0);
    EXPECT_EQ(second.channel, 1);
    EXPECT_NE(first.nonce, 0u);
    EXPECT_EQ(first.nonce, second.nonce);
    EXPECT_EQ(viewer.Nonce(), first.nonce);
    for (const Hello* hello : {&first, &second}) {
      EXPECT_EQ(hello->code, c.code16);
      EXPECT_EQ(hello->name, c.name32);
      EXPECT_EQ(hello->relayId, c.relay16);
    }
    // A ScreenChanged with empty text follows the welcome.
    EXPECT_EQ(log.WaitFor(ClientEvent::ScreenChanged), L"");
    EXPECT_EQ(viewer.StatusText(), L"Connected.");
    EXPECT_EQ(viewer.ScreenInfo().width, 200u);
    EXPECT_EQ(viewer.Permissions(), kPermitControl);
    {
      // Reads the size under the framebuffer's lock, because the client's threads write it.
      auto lock = viewer.framebuffer().Lock();
      EXPECT_EQ(viewer.framebuffer().width(), 200u);
      EXPECT_EQ(viewer.framebuffer().height(), 100u);
    }
    // Stop on a connected viewer gives exactly one Ended, with the text Disconnected.
    viewer.Stop();
    EXPECT_EQ(log.WaitFor(ClientEvent::Ended), L"Disconnected.");
    EXPECT_EQ(log.EndCount(), 1u);
  }
}

TEST_F(ViewerClientTest, JudgesTheAnswerAndShowsEveryRefusalAndFailureText) {
  // Starts from a valid 1920x1080 description with 64-pixel tiles, a 30x17 grid (1080/64 rounds up
  // to 17), and lets each case spoil one field.
  auto description = [](auto change) {
    ScreenDescription d = Describe(1920, 1080, 64);
    change(d);
    return Encode(d);
  };
  // Dropping the last byte leaves the description one byte short, which must fail as not
  // understood rather than as a bad size.
  Bytes short47 = Encode(Describe(100, 100));
  short47.pop_back();
  // Refusal reasons 1 to 4 each have their own text; an empty payload or the unknown reason 77
  // falls back to the general refusal. A tile frame as the answer is not understood. The size
  // cases are width 16385 (with a matching 257 columns), height 0, tiles of 1025, rotation 4, and
  // grids of 29 columns or 18 rows that do not fit 1920x1080 at 64.
  const struct {
    std::uint16_t type;
    Bytes payload;
    ClientEvent event;
    std::wstring text;
  } cases[] = {
      {msg::kRefusal, {}, ClientEvent::Refused, L"The host refused the connection."},
      {msg::kRefusal, Encode(Refusal{1}), ClientEvent::Refused, L"That code is not right."},
      {msg::kRefusal, Encode(Refusal{2}), ClientEvent::Refused, L"The two Tavrix versions do not match."},
      {msg::kRefusal, Encode(Refusal{3}), ClientEvent::Refused, L"The host already has as many viewers as it allows."},
      {msg::kRefusal, Encode(Refusal{4}), ClientEvent::Refused, L"The host is not sharing right now."},
      {msg::kRefusal, Encode(Refusal{77}), ClientEvent::Refused, L"The host refused the connection."},
      {msg::kScreenDescription, short47, ClientEvent::Failed, L"The host sent something Tavrix did not understand."},
      {msg::kTileFrame, Encode(Describe(100, 100)), ClientEvent::Failed,
       L"The host sent something Tavrix did not understand."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.width = 16385; d.columns = 257; }),
       ClientEvent::Failed, L"The host described a screen size Tavrix will not accept."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.height = 0; d.rows = 0; }),
       ClientEvent::Failed, L"The host described a screen size Tavrix will not accept."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.tileWidth = d.tileHeight = 1025; d.columns = 2; d.rows = 2; }),
       ClientEvent::Failed, L"The host described a screen size Tavrix will not accept."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.rotation = 4; }), ClientEvent::Failed,
       L"The host described a screen size Tavrix will not accept."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.columns = 29; }), ClientEvent::Failed,
       L"The host described a screen size Tavrix will not accept."},
      {msg::kScreenDescription, description([](ScreenDescription& d) { d.rows = 18; }), ClientEvent::Failed,
       L"The host described a screen size Tavrix will not accept."},
  };
  // A fresh host and viewer per case, so no state from an earlier refusal carries over.
  for (const auto& c : cases) {
    ScriptedHost h;
    EventLog log;
    ViewerClient viewer(options);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", h.port(), "", L"V", "");
    Hello hello;
    auto pic = h.AcceptGreeted(hello);
    ASSERT_TRUE(pic);
    SendMessage(*pic, c.type, c.payload);
    EXPECT_EQ(log.WaitFor(c.event), c.text);
    // StatusText shows the same text, and neither Connected nor Ended is raised, as no session
    // began.
    EXPECT_EQ(viewer.StatusText(), c.text);
    EXPECT_FALSE(viewer.IsConnected());
    viewer.Stop();
    EXPECT_EQ(log.Count(ClientEvent::Connected), 0u);
    EXPECT_EQ(log.EndCount(), 0u);
  }
  // The largest sizes are accepted (kept thin so the framebuffer stays small).
  const struct {
    // Sizes at the edge: 16384 wide by 8 high with 1024-pixel tiles is 16x1 tiles, 8 by 16384 is
    // 1x16, and 16384 by 1 at 64 is 256 columns; rotation 3 is accepted alongside.
    std::uint32_t width, height;
    std::uint16_t tile;
  } largest[] = {{16384, 8, 1024}, {8, 16384, 1024}, {16384, 1, 64}};
  for (const auto& c : largest) {
    ScreenDescription d = Describe(c.width, c.height, c.tile);
    d.rotation = 3;
    ScriptedHost h;
    EventLog log;
    ViewerClient viewer(options);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", h.port(), "", L"V", "");
    Hello hello;
    auto pic = h.AcceptGreeted(hello);
    ASSERT_TRUE(pic);
    SendMessage(*pic, msg::kScreenDescription, Encode(d));
    // The pointer channel must be accepted for Connected to follow.
    auto ptr = h.AcceptGreeted(hello);
    EXPECT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
    EXPECT_EQ(viewer.ScreenInfo().width, c.width);
  }
}

TEST_F(ViewerClientTest, ConnectFailuresBeforeAndAfterTheAnswer) {
  // Nothing listening.
  std::uint16_t deadPort = 0;
  {
    // The host is made and destroyed at once, so its port has nothing listening.
    ScriptedHost gone;
    deadPort = gone.port();
  }
  MakeClient();
  client->Connect(L"127.0.0.1", deadPort, "", L"V", "");
  std::wstring text = events.WaitFor(ClientEvent::Failed);
  // Only the prefix is fixed; the text after "Refused: " is not checked.
  EXPECT_EQ(text.rfind(L"Could not reach the host. Refused: ", 0), 0u) << text;

  // A host that accepts and never answers, and one that closes at once.
  options.answerTimeoutMs = 300;
  // With the answer timeout at 300 ms, a silent host and a channel closed at once both end with
  // the same did-not-answer text.
  for (bool closeAtOnce : {false, true}) {
    EventLog log;
    ViewerClient viewer(options);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", host.port(), "", L"V", "");
    Hello hello;
    auto pic = host.AcceptGreeted(hello);
    ASSERT_TRUE(pic);
    if (closeAtOnce) pic->Close();
    EXPECT_EQ(log.WaitFor(ClientEvent::Failed), L"The host did not answer. Is it sharing yet?");
  }

  // The picture channel is welcomed but the pointer channel cannot be dialed.
  EventLog log;
  ViewerClient viewer(options);
  viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
  viewer.Connect(L"127.0.0.1", host.port(), "", L"V", "");
  Hello hello;
  auto pic = host.AcceptGreeted(hello);
  ASSERT_TRUE(pic);
  // Closing the listener once the picture channel is up leaves the pointer dial nowhere to go when
  // the description arrives.
  host.CloseListener();
  SendMessage(*pic, msg::kScreenDescription, Encode(Describe(64, 64)));
  text = log.WaitFor(ClientEvent::Failed);
  EXPECT_EQ(text.rfind(L"The pointer channel could not be opened. Refused: ", 0), 0u) << text;
  // The pointer channel fails before Connected, so Connected is never raised.
  EXPECT_EQ(log.Count(ClientEvent::Connected), 0u);
}

TEST_F(ViewerClientTest, ASecondConnectWhileConnectingIsIgnored) {
  MakeClient();
  client->Connect(L"127.0.0.1", host.port(), "", L"V", "");
  // The second call comes while the first is still connecting.
  client->Connect(L"127.0.0.1", host.port(), "", L"V", "");
  Hello hello;
  auto pic = host.AcceptGreeted(hello);
  ASSERT_TRUE(pic);
  // No second channel within 300 ms and a single Connecting event show that the second call did
  // nothing.
  EXPECT_FALSE(host.Accept(300ms));
  EXPECT_EQ(events.Count(ClientEvent::Connecting), 1u);
}

// The window calls Stop on its one thread, so it must return at once whatever the other side does.
// Generous bound: the waits inside are sliced at about 100 ms; before, these took 1 s (a goodbye to
// a host that stopped reading), 6 s or for ever (a name server that never answers).
TEST_F(ViewerClientTest, StopReturnsAtOnceWhateverThePeersDo) {
  constexpr auto kQuickStop = 900ms;
  enum class State { kResolving, kDialing, kGreeting, kHostStoppedReading };
  const std::pair<State, const char*> states[] = {{State::kResolving, "resolving a name that never answers"},
                                                  {State::kDialing, "dialing a host that drops packets"},
                                                  {State::kGreeting, "greeted a host that stays silent"},
                                                  {State::kHostStoppedReading, "streaming to a host that stopped reading"}};
  // Each case puts the client in one blocking state, then times a single Stop from the test
  // thread.
  for (const auto& [state, what] : states) {
    SCOPED_TRACE(what);
    // Destroying the previous case's client first keeps one client alive at a time, and clearing
    // events lets WaitFor see only this case's events.
    client.reset();
    events.Clear();
    // A fresh resolver per case, so Started and Abandoned count from zero.
    auto resolver = std::make_shared<testing::SilentResolver>();
    testing::SilentListener silent;
    // Only the name lookup goes to the resolver that never answers; addresses resolve as usual.
    options.resolver = state == State::kResolving ? resolver : nullptr;
    std::unique_ptr<Connection> silentPicture;
    if (state == State::kResolving) {
      MakeClient();
      client->Connect(L"host.example", 7788, "", L"V", "");
      events.WaitFor(ClientEvent::Connecting);
      // Until the engine is really waiting for the lookup.
      for (int i = 0; i < 100 && resolver->Started() == 0; ++i) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(resolver->Started(), 1u);
    } else if (state == State::kDialing) {
      // When connects still complete with the backlog full, the dial would not block and the case
      // would prove nothing, so it is skipped.
      if (!silent.full()) {
        std::printf("skipped: this system answers connects beyond a full backlog\n");
        continue;
      }
      MakeClient();
      client->Connect(L"127.0.0.1", silent.port(), "", L"V", "");
      events.WaitFor(ClientEvent::Connecting);
      // Gives the dial 300 ms to get under way before Stop.
      std::this_thread::sleep_for(300ms);
    } else if (state == State::kGreeting) {
      MakeClient();
      client->Connect(L"127.0.0.1", host.port(), "", L"V", "");
      Hello hello;
      // The greeted picture channel is kept open and never answered, so the client sits waiting
      // for the answer.
      silentPicture = host.AcceptGreeted(hello);
      ASSERT_TRUE(silentPicture);
    } else {
      Open(Describe(64, 64));
      // The host reads nothing more from the pointer channel: far more than every buffer on the
      // way holds, so the sender thread ends up blocked with the channel full.
      for (int i = 0; i < 48; ++i) client->Send(msg::kClipboardText, Bytes(1 << 20, 0x41));
      // A second for the sender to fill every buffer and block.
      std::this_thread::sleep_for(1s);
    }
    // Only the streaming case got past the handshake, so only it reports connected before Stop.
    EXPECT_EQ(client->IsConnected(), state == State::kHostStoppedReading);
    const auto start = std::chrono::steady_clock::now();
    client->Stop();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, kQuickStop) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(client->IsConnected());
    EXPECT_FALSE(client->IsConnecting());
    if (state == State::kResolving) {
      // The lookup is given up on, not waited for: the resolver saw exactly one abandonment.
      EXPECT_EQ(resolver->Abandoned(), 1u);
    }
    // Drops the host's ends from the streaming case before the next case's client is made.
    picture.reset();
    pointer.reset();
  }
  // Clears the resolver so nothing after the loop uses it.
  options.resolver = nullptr;
}

// A stop that comes right after Connect, before the connect thread has begun to dial, is not lost.
TEST_F(ViewerClientTest, AStopRightAfterConnectIsNeverLost) {
  testing::SilentListener silent;
  // Without a full backlog the dial would finish, and the Stop would not be racing a blocked dial.
  if (!silent.full()) GTEST_SKIP() << "this system answers connects beyond a full backlog";
  // A 60 s dial timeout means a lost stop would show as a wait of up to a minute, far past the 2 s
  // bound.
  options.dialTimeoutMs = 60000;
  MakeClient();
  // Twenty rounds on one client give the stop many chances to land before the connect thread
  // starts dialing.
  for (int i = 0; i < 20; ++i) {
    client->Connect(L"127.0.0.1", silent.port(), "", L"V", "");
    const auto start = std::chrono::steady_clock::now();
    client->Stop();
    ASSERT_LT(std::chrono::steady_clock::now() - start, 2s) << "attempt " << i;
  }
}

TEST_F(ViewerClientTest, AppliesTileFramesAndCountsEvenEmptyOnes) {
  // Captures log lines so the dropped tile's message can be checked.
  testing::LogCapture capture;
  Open(Describe(100, 70, 64));
  // The lock is held in a unique_ptr so that reset can release it before any message is sent.
  auto lock0 = std::make_unique<std::unique_lock<std::mutex>>(client->framebuffer().Lock());
  // Clears the dirty area left by the first description, so the check at the end sees only what
  // the frames marked.
  client->framebuffer().TakeDirty();
  lock0.reset();

  // Three complete tiles, one outside the grid; the count says five but only four are present.
  Bytes payload = TileFramePayload({{0, 0, FakeJpeg(64, 64, 10, 0, 0)},
                                    {1, 1, FakeJpeg(64, 64, 20, 0, 0)},
                                    {5, 0, FakeJpeg(64, 64, 30, 0, 0)},
                                    {0, 1, FakeJpeg(65, 64, 40, 0, 0)}});
  // Declares five tiles while four follow, so the reader must stop at the end of the data, and the
  // frame is still applied.
  payload[4] = 5;
  SendMessage(*picture, msg::kTileFrame, payload);
  // An empty frame follows; waiting for the second Frame event shows that it was counted too.
  SendMessage(*picture, msg::kTileFrame, TileFramePayload({}));
  ASSERT_NE(events.WaitFor(ClientEvent::Frame, 2), L"<none>");
  // The 65-wide tile at (0,1) is dropped with this message; the tile at column 5 lies outside the
  // 2x2 grid of a 100x70 screen at 64.
  EXPECT_TRUE(capture.Contains(L"Dropping a tile claiming 65x64 (grid allows 64x64)"));
  auto lock = client->framebuffer().Lock();
  const Framebuffer& fb = client->framebuffer();
  // Pixels are 4 bytes each, row by row with 100 per row: index 0 is the first byte of pixel
  // (0,0), from the tile filled with 10.
  EXPECT_EQ(fb.pixels()[0], 10);
  // (69*100+99)*4 is pixel (99,69), the last one; tile (1,1) starts at (64,64), so only 36x6 of it
  // is on screen.
  EXPECT_EQ(fb.pixels()[(69 * 100 + 99) * 4], 20);  // the edge tile, clipped
  // The bottom-left pixel lies in tile (0,1), which was dropped, so it keeps the clear byte.
  EXPECT_EQ(fb.pixels()[(69 * 100 + 0) * 4], Framebuffer::kClearByte);
  // Though only parts were drawn, the dirty rectangle covers the whole 100x70 screen.
  EXPECT_EQ(fb.dirty(), (DirtyRect{0, 0, 100, 70}));
}

// The extended picture: asked for in the greeting's flags; copies are applied first but shown only
// with the turn's rectangles; a viewer that did not ask ignores the messages; and a host that
// breaks a rule ends only this session, with the rule it broke.
Bytes SolidRects(std::uint32_t turn, std::initializer_list<std::tuple<PixelRect, std::uint8_t>> rects) {
  // Builds a picture-rects payload for `turn` in which each rectangle is a solid grey, with all
  // three colour bytes equal.
  PictureRectsBuilder builder(turn);
  std::vector<std::vector<std::uint8_t>> colours;
  // Reserving first means later push_backs never move the colours already added.
  colours.reserve(rects.size());
  for (const auto& [r, grey] : rects) {
    colours.push_back({grey, grey, grey});
    // Coordinates are narrowed to 16 bits; every rectangle in these tests fits.
    builder.Add(PictureRect{static_cast<std::uint16_t>(r.x), static_cast<std::uint16_t>(r.y),
                            static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height),
                            PictureForm::Solid, 0, colours.back()});
  }
  return builder.Take();
}

TEST_F(ViewerClientTest, DrawsTheExtendedPictureItAskedFor) {
  Open(Describe(100, 70, 64));
  // Both greetings ask for the extended picture, with options left as SetUp set them.
  EXPECT_EQ(pictureHello.frameFlags & kHelloFlagPictureForms, kHelloFlagPictureForms);
  EXPECT_EQ(pointerHello.frameFlags & kHelloFlagPictureForms, kHelloFlagPictureForms);
  // Turn 1 paints the left half grey 10 and the right half grey 20.
  SendMessage(*picture, kPictureRects, SolidRects(1, {{{0, 0, 50, 70}, 10}, {{50, 0, 50, 70}, 20}}));
  ASSERT_NE(events.WaitFor(ClientEvent::Frame, 1), L"<none>");
  // Copy the left half onto the right: not shown until the rectangles of the turn are in.
  PictureCopies copies;
  copies.turn = 2;
  copies.copies.push_back(PictureCopy{0, 0, 50, 0, 50, 70});
  SendMessage(*picture, kPictureCopies, Encode(copies));
  // The frame for turn 2 is raised only when its rectangles arrive after the copy: here a 10x10
  // square of grey 30 in the corner.
  SendMessage(*picture, kPictureRects, SolidRects(2, {{{0, 0, 10, 10}, 30}}));
  ASSERT_NE(events.WaitFor(ClientEvent::Frame, 2), L"<none>");
  auto lock = client->framebuffer().Lock();
  const std::vector<std::uint8_t>& px = client->framebuffer().pixels();
  // (5,5) has the new 30, (20,20) keeps 10, and (80,20) on the right now holds the copied 10
  // instead of 20.
  EXPECT_EQ(px[(5 * 100 + 5) * 4], 30);
  EXPECT_EQ(px[(20 * 100 + 20) * 4], 10);
  EXPECT_EQ(px[(20 * 100 + 80) * 4], 10) << "copied";
  // Stats records that the extended picture was used.
  EXPECT_EQ(client->Stats().extendedPicture, true);
}

// Chat and files never run in clear text: such a viewer does not ask for them, and whatever a host
// sends of them is ignored.
TEST_F(ViewerClientTest, AClearTextSessionHasNoChatOrFilesWhateverTheHostSends) {
  Open(Describe(64, 64));
  // Clear text, so neither greeting asks for extras.
  EXPECT_EQ(pictureHello.frameFlags & kHelloFlagExtras, 0);
  EXPECT_EQ(pointerHello.frameFlags & kHelloFlagExtras, 0);
  // Announces chat and files, sends a chat line and asks for a files channel; all of it must be
  // ignored.
  SendMessage(*pointer, kSessionExtras, Encode(SessionExtras{kExtrasChat | kExtrasFiles, "Host"}));
  SendMessage(*pointer, kChatLine, Encode(ChatLineMessage{1, 5, 0, "Host", "hello"}));
  SendMessage(*pointer, kFilesChannelWanted, {});
  // The pointer channel is read in order: once the cursor after them is in, they were handled.
  SendMessage(*pointer, msg::kHostCursor, Encode(HostCursor{0.25f, 0.5f, true}));
  // Up to 500 tries of 10 ms, about 5 s, for the cursor marker.
  for (int i = 0; i < 500 && client->Cursor().x != 0.25f; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_EQ(client->Cursor().x, 0.25f);
  EXPECT_FALSE(client->ExtrasOn());
  EXPECT_TRUE(client->ChatLines().empty());
  // Sending chat fails, and offering files returns zero with an error text.
  EXPECT_FALSE(client->SendChat(L"hi"));
  std::wstring error;
  EXPECT_EQ(client->OfferFiles({"/nonexistent"}, error), 0u);
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(client->Transfers().empty());
  // No channel is dialed to the host within 300 ms.
  EXPECT_EQ(host.Accept(300ms), nullptr) << "a files channel was dialed";
  EXPECT_EQ(events.Count(ClientEvent::Chat), 0u);
}

TEST_F(ViewerClientTest, AViewerThatDidNotAskIgnoresTheExtendedPicture) {
  // Set before Open, which builds the client from options.
  options.pictureForms = false;
  Open(Describe(100, 70, 64));
  EXPECT_EQ(pictureHello.frameFlags & kHelloFlagPictureForms, 0);
  SendMessage(*picture, kPictureRects, SolidRects(1, {{{0, 0, 50, 70}, 10}}));
  // The rectangles are sent first, then an empty tile frame.
  SendMessage(*picture, msg::kTileFrame, TileFramePayload({}));
  ASSERT_NE(events.WaitFor(ClientEvent::Frame, 1), L"<none>");
  // Had the rectangles been drawn, they would have raised the first Frame and the tile frame a
  // second; no second within 200 ms shows they were ignored.
  EXPECT_EQ(events.WaitFor(ClientEvent::Frame, 2, 200ms), L"<none>");
  auto lock = client->framebuffer().Lock();
  // The pixel the rectangles would have painted still holds the clear byte.
  EXPECT_EQ(client->framebuffer().pixels()[0], Framebuffer::kClearByte);
  EXPECT_FALSE(client->Stats().extendedPicture);
}

TEST_F(ViewerClientTest, AHostileExtendedPictureEndsOnlyThisSession) {
  // Each case is a short script that breaks one rule of the extended picture; the case names say
  // which.
  PictureCopies outside;
  outside.copies.push_back(PictureCopy{60, 0, 0, 0, 50, 10});
  PictureCopies overlapping;
  // Two copies in one message whose areas overlap.
  overlapping.copies.push_back(PictureCopy{0, 0, 10, 10, 20, 20});
  overlapping.copies.push_back(PictureCopy{0, 0, 20, 20, 20, 20});
  // Forty bytes of JPEG data sent in a rectangle; the cases either never send tables for it or
  // send spoiled ones.
  const std::vector<std::uint8_t> jpegBytes(40, 0x11);
  PictureRectsBuilder jpegWithoutTables(1);
  jpegWithoutTables.Add(PictureRect{0, 0, 16, 16, PictureForm::Jpeg, 0, jpegBytes});
  const Bytes jpegRects = jpegWithoutTables.Take();
  struct Case {
    const char* name;
    std::vector<std::pair<std::uint16_t, Bytes>> messages;
  };
  const Case cases[] = {
      {"a copy outside the picture", {{kPictureCopies, Encode(outside)}}},
      {"overlapping copies", {{kPictureCopies, Encode(overlapping)}}},
      {"a copy message cut short", {{kPictureCopies, Bytes{1, 0, 0, 0, 3, 0}}}},
      {"tables in a slot that does not exist", {{kJpegTables, Bytes{9, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xD9}}}},
      {"tables that are not tables", {{kJpegTables, Bytes{0, 0, 0, 0, 0xFF, 0xD8, 0x00}}, {kPictureRects, jpegRects}}},
      {"JPEG tables never sent", {{kPictureRects, jpegRects}}},
      {"a rectangle past the edge", {{kPictureRects, SolidRects(1, {{{90, 0, 20, 10}, 10}})}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts a new client on the same host, so a broken rule that ended the last session
    // still leaves the host serving the next one.
    client.reset();
    events.Clear();
    Open(Describe(100, 70, 64));
    for (const auto& [type, payload] : c.messages) SendMessage(*picture, type, payload);
    const std::wstring ended = events.WaitFor(ClientEvent::Ended);
    EXPECT_NE(ended, L"<none>");
    EXPECT_NE(ended, L"Disconnected.");
    client->Stop();
  }
}

TEST_F(ViewerClientTest, KeepsScreenMonitorsCursorPermissionsAndClipboard) {
  testing::LogCapture capture;
  Open(Describe(128, 64, 64));
  // Equal size: cleared again but not logged; another size is logged.
  {
    // Clears dirty under the lock, so the check below sees only what the second description
    // marked.
    auto lock = client->framebuffer().Lock();
    client->framebuffer().TakeDirty();
  }
  // Same 128x64 size, now with clipboard permission only.
  SendMessage(*picture, msg::kScreenDescription, Encode(Describe(128, 64, 64, kPermitClipboard)));
  ASSERT_NE(events.WaitFor(ClientEvent::ScreenChanged, 2), L"<none>");
  EXPECT_EQ(client->Permissions(), kPermitClipboard);
  {
    auto lock = client->framebuffer().Lock();
    // An equal-size description still clears the whole framebuffer and marks it all dirty.
    EXPECT_EQ(client->framebuffer().dirty(), (DirtyRect{0, 0, 128, 64}));
  }
  EXPECT_FALSE(capture.Contains(L"Shared screen is now"));
  // The alternate description type is handled the same way, and its new size is logged.
  SendMessage(*picture, msg::kScreenDescriptionAlternate, Encode(Describe(300, 200, 64)));
  ASSERT_NE(events.WaitFor(ClientEvent::ScreenChanged, 3), L"<none>");
  EXPECT_TRUE(capture.Contains(L"Shared screen is now 300x200"));

  MonitorList list;
  // Monitor names are UTF-8; the second holds é as two bytes and is read back as one wide
  // character.
  list.monitors.push_back(MonitorEntry{0, 0, 0, 1920, 1080, true, "\\\\.\\DISPLAY1"});
  list.monitors.push_back(MonitorEntry{3, 1920, 0, 1280, 1024, false, "Zwei \xc3\xa9"});
  SendMessage(*picture, msg::kMonitorList, Encode(list));
  // A monitor list raises a fourth ScreenChanged.
  ASSERT_NE(events.WaitFor(ClientEvent::ScreenChanged, 4), L"<none>");
  const auto monitors = client->Monitors();
  ASSERT_EQ(monitors.size(), 2u);
  EXPECT_EQ(monitors[1].index, 3u);
  EXPECT_EQ(monitors[1].width, 1280u);
  EXPECT_FALSE(monitors[1].primary);
  EXPECT_EQ(monitors[1].name, L"Zwei \u00e9");

  // Clipboard: bad kind, zero length and oversized length are ignored; a good one arrives.
  Bytes wrongKind = Encode(ClipboardText{"x"});
  wrongKind[0] = 2;
  Bytes zero = {1, 0, 0, 0, 0, 0, 0, 0};
  Bytes tooLong = {1, 0, 0, 0, 0x01, 0x00, 0x40, 0x00, 'a'};
  // These go before the good text on the same channel, so they have been read by the time the good
  // text arrives.
  for (const Bytes& bad : {wrongKind, zero, tooLong}) SendMessage(*picture, msg::kClipboardText, bad);
  SendMessage(*picture, msg::kClipboardText, Encode(ClipboardText{"h\xc3\xa9llo"}));
  EXPECT_EQ(events.WaitFor(ClientEvent::Clipboard), L"h\u00e9llo");
  // Only the good text raised an event.
  EXPECT_EQ(events.Count(ClientEvent::Clipboard), 1u);

  SendMessage(*picture, msg::kHostCursor, Encode(HostCursor{0.25f, 0.75f, true}));
  // The new permissions replace the earlier set rather than adding to it.
  SendMessage(*picture, msg::kPermissions, Encode(tvx::Permissions{kPermitControl | kPermitSound}));
  // The cursor went before the permissions on the same channel, so it is in once this event is.
  ASSERT_NE(events.WaitFor(ClientEvent::PermissionsChanged), L"<none>");
  EXPECT_EQ(client->Permissions(), kPermitControl | kPermitSound);
  const RemoteCursor cursor = client->Cursor();
  EXPECT_EQ(cursor.x, 0.25f);
  EXPECT_EQ(cursor.y, 0.75f);
  EXPECT_EQ(cursor.onMonitor, 1u);
}

TEST_F(ViewerClientTest, MeasuresLatencyFromEchoesAndReadsBusyNotices) {
  Open(Describe(64, 64));
  Bytes beat;
  // The first heartbeat is read before any echo, so it reports zero latency.
  ASSERT_TRUE(ReadUntil(*pointer, msg::kHeartbeat, beat));
  Heartbeat heartbeat;
  ASSERT_TRUE(Decode(beat, heartbeat));
  EXPECT_EQ(heartbeat.latency, 0u);
  // An echo of a tick 250 ms in the past, then one from the future (latency 0).
  SendMessage(*pointer, msg::kHeartbeatEcho, Encode(HeartbeatEcho{ViewerClient::NowMs() - 250, 0, 0}));
  // Up to 2 s for the echo to be read.
  for (int i = 0; i < 200 && client->Stats().latencyMs == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_GE(client->Stats().latencyMs, 250u);
  // An echo from 60 s ahead, sent on the picture channel: echoes count on either channel, and a
  // future tick gives a latency of 0.
  SendMessage(*picture, msg::kHeartbeatEcho, Encode(HeartbeatEcho{ViewerClient::NowMs() + 60000, 0, 0}));
  for (int i = 0; i < 200 && client->Stats().latencyMs != 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(client->Stats().latencyMs, 0u);

  // Busy for 3000 ms, held by another viewer.
  SendMessage(*pointer, msg::kPointerBusy, Encode(PointerBusyNotice{3000, kHeldByViewer, "Bob"}));
  for (int i = 0; i < 200 && client->Busy().untilMs == 0; ++i) std::this_thread::sleep_for(10ms);
  const BusyNotice busy = client->Busy();
  // untilMs is an absolute time: now plus 3000 passes now plus 2000, leaving a second for delays.
  EXPECT_GT(busy.untilMs, ViewerClient::NowMs() + 2000);
  // kHeldByViewer comes out as who 1.
  EXPECT_EQ(busy.who, 1);
  EXPECT_EQ(busy.name, L"Bob");
}

TEST_F(ViewerClientTest, SessionEndsWithTheRightTextExactlyOnce) {
  const struct {
    const char* what;
    ClientEvent event;
    std::wstring text;
  } cases[] = {
      {"goodbye", ClientEvent::EndedByHost, L"The other side ended the session."},
      // A host that quits while the viewer sends: the pointer channel breaks under the sender
      // before the goodbye on the picture channel has been read.
      {"pointer-breaks-first", ClientEvent::EndedByHost, L"The other side ended the session."},
      {"close", ClientEvent::Ended, L"The host closed the connection."},
      {"close-both", ClientEvent::Ended, L""},
      {"bad-description", ClientEvent::Ended, L"The host sent a screen size Tavrix will not accept."},
      {"refusal", ClientEvent::Ended, L"The host is not sharing right now."},
      {"stop", ClientEvent::Ended, L"Disconnected."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    client.reset();
    events.Clear();
    Open(Describe(64, 64));
    const std::string what = c.what;
    if (what == "goodbye") {
      SendMessage(*picture, msg::kHostGoodbye, EncodeHostGoodbye());
      picture->Close();
    } else if (what == "pointer-breaks-first") {
      pointer->Close();
      for (int i = 0; i < 15; ++i) {
        client->SendPointer(0.5f, 0.5f, 1, 0);
        std::this_thread::sleep_for(10ms);
      }
      SendMessage(*picture, msg::kHostGoodbye, EncodeHostGoodbye());
      picture->Close();
    } else if (what == "close") {
      picture->Close();
    } else if (what == "close-both") {
      picture->Close();
      pointer->Close();
    } else if (what == "bad-description") {
      ScreenDescription d = Describe(64, 64);
      // Two columns do not match a 64x64 screen's grid, so a mid-session description with that
      // grid ends the session.
      d.columns = 2;
      SendMessage(*picture, msg::kScreenDescription, Encode(d));
    } else if (what == "refusal") {
      // A refusal mid-session ends it with the reason's text.
      SendMessage(*picture, msg::kRefusal, Encode(Refusal{4}));
    } else {
      // Stop sends a viewer goodbye on the pointer channel as the session ends.
      client->Stop();
      Bytes goodbye;
      EXPECT_TRUE(ReadUntil(*pointer, msg::kViewerGoodbye, goodbye));
    }
    const std::wstring text = events.WaitFor(c.event);
    // An empty expected text, in close-both, accepts whatever reason is given.
    if (!c.text.empty()) {
      EXPECT_EQ(text, c.text);
    }
    // StatusText matches the ending's text.
    EXPECT_EQ(client->StatusText(), text);
    // A second Stop after the end adds no second ending.
    client->Stop();
    EXPECT_EQ(events.EndCount(), 1u);
    EXPECT_FALSE(client->IsConnected());
  }
}

TEST_F(ViewerClientTest, ADecoderThatCannotBeMadeEndsTheSession) {
  // A factory that fails and fills in the error makes no decoder; the connection itself still
  // completes, since Open waits for Connected.
  options.decoders = [](std::wstring& error) -> std::unique_ptr<JpegDecoder> {
    error = L"WIC factory: 0x80004005 (Unspecified error)";
    return nullptr;
  };
  Open(Describe(64, 64));
  // The ending text is a fixed prefix with the factory's error after it.
  EXPECT_EQ(events.WaitFor(ClientEvent::Ended), L"Image decoder unavailable: WIC factory: 0x80004005 (Unspecified error)");
}

TEST_F(ViewerClientTest, SendsPointerInputAndClipboardOnlyWhenAllowed) {
  Open(Describe(64, 64));
  // Control not allowed: keys and control mouse are dropped; the pointer goes, clamped.
  client->SendKey(0x41, 0x1E, 1, 0, 'a');
  client->SendControlMouse(0.5f, 0.5f, kMouseActionDown, 0, 0);
  // Coordinates outside 0..1 are clamped: 1.5 to 1 and -2 to 0.
  client->SendPointer(1.5f, -2.0f, 1, 0xFF00FF00u);
  Bytes payload;
  ASSERT_TRUE(ReadUntil(*pointer, msg::kViewerPointer, payload));
  ViewerPointer p;
  ASSERT_TRUE(Decode(payload, p));
  EXPECT_EQ(p.x, 1.0f);
  EXPECT_EQ(p.y, 0.0f);
  EXPECT_TRUE(p.visible);
  EXPECT_EQ(p.colour, 0xFF00FF00u);
  // Clipboard text is also refused without permission.
  EXPECT_FALSE(client->SendClipboardText(L"no permission"));

  SendMessage(*picture, msg::kPermissions, Encode(tvx::Permissions{kPermitControl | kPermitClipboard}));
  ASSERT_NE(events.WaitFor(ClientEvent::PermissionsChanged), L"<none>");
  // A right click: press and release of button 1, nothing between them.
  client->SendControlMouse(0.5f, 0.25f, kMouseActionDown, 1, 0);
  client->SendControlMouse(0.5f, 0.25f, kMouseActionUp, 1, 0);
  client->SendControlMouse(0.5f, 0.25f, kMouseActionWheel, 0, -240);
  client->SendKey(0x41, 0x1E, 1, 1, 'a');
  // The first control mouse read must be the down at y 0.25, which shows that the one sent before
  // permission never went.
  const std::vector<std::uint8_t> kinds = {kMouseActionDown, kMouseActionUp, kMouseActionWheel};
  for (std::uint8_t kind : kinds) {
    ASSERT_TRUE(ReadUntil(*pointer, msg::kControlMouse, payload));
    ControlMouse m;
    ASSERT_TRUE(Decode(payload, m));
    EXPECT_EQ(m.kind, kind);
    EXPECT_EQ(m.y, 0.25f);
    if (kind == kMouseActionWheel) {
      EXPECT_EQ(m.wheelDelta, -240);
    }
  }
  // Likewise, the key read has extended set, unlike the dropped one.
  ASSERT_TRUE(ReadUntil(*pointer, msg::kControlKey, payload));
  ControlKey key;
  ASSERT_TRUE(Decode(payload, key));
  EXPECT_EQ(key.virtualKey, 0x41);
  EXPECT_EQ(key.scanCode, 0x1E);
  EXPECT_TRUE(key.down);
  EXPECT_TRUE(key.extended);
  EXPECT_EQ(key.character, u'a');

  // Clipboard: exactly 4 MiB goes, one byte more does not, and an empty text never.
  EXPECT_FALSE(client->SendClipboardText(L""));
  // 4194305 ASCII characters are 4 MiB plus one byte of UTF-8.
  EXPECT_FALSE(client->SendClipboardText(std::wstring(4194305, L'x')));
  EXPECT_TRUE(client->SendClipboardText(std::wstring(4194304, L'y')));
  ASSERT_TRUE(ReadUntil(*pointer, msg::kClipboardText, payload));
  ClipboardText clip;
  ASSERT_TRUE(Decode(payload, clip));
  // All 4 MiB arrive.
  EXPECT_EQ(clip.utf8.size(), 4194304u);
}

TEST_F(ViewerClientTest, SoundFollowsTheSwitchAndRestartsOnlyOnANewFormat) {
  Open(Describe(64, 64));
  const Bytes data = [] {
    // The data after the header is 480 x 2 x 2 = 1920 bytes, 480 stereo 16-bit frames to match the
    // format below.
    Bytes b = Encode(SoundDataHeader{1, 480});
    b.resize(b.size() + 480 * 2 * 2, 1);
    return b;
  }();
  // An echo sent after other pointer-channel messages shows they have all been read.
  const auto sync = [&](std::uint32_t ageMs) {
    SendMessage(*pointer, msg::kHeartbeatEcho, Encode(HeartbeatEcho{ViewerClient::NowMs() - ageMs, 0, 0}));
    // Polls up to 5 s; each sync uses a larger age than the last, so an older latency cannot
    // satisfy it.
    for (int i = 0; i < 500 && client->Stats().latencyMs < ageMs; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_GE(client->Stats().latencyMs, ageMs);
  };
  // Switch off: format and data are ignored.
  SendMessage(*pointer, msg::kSoundFormat, Encode(SoundFormat{48000, 2, 16}));
  SendMessage(*pointer, msg::kSoundData, data);
  sync(1000);
  // Sound was never switched on, so nothing was opened.
  EXPECT_EQ(soundOpened, 0);
  client->SetSound(true);
  Bytes payload;
  // Switching on sends a request with its on flag set.
  ASSERT_TRUE(ReadUntil(*pointer, msg::kSoundRequest, payload));
  SoundRequest request;
  ASSERT_TRUE(Decode(payload, request));
  EXPECT_TRUE(request.on);
  SendMessage(*pointer, msg::kSoundFormat, Encode(SoundFormat{48000, 2, 16}));
  // The same format twice, then data.
  SendMessage(*pointer, msg::kSoundFormat, Encode(SoundFormat{48000, 2, 16}));
  SendMessage(*pointer, msg::kSoundData, data);
  sync(5000);
  // Opening may lag the sync, so this polls up to 3 s more.
  for (int i = 0; i < 300 && soundOpened == 0; ++i) std::this_thread::sleep_for(10ms);
  // Opened once: a repeated equal format does not restart the output.
  EXPECT_EQ(soundOpened, 1);
  // 44100 Hz mono is a new format, so the output opens a second time.
  SendMessage(*pointer, msg::kSoundFormat, Encode(SoundFormat{44100, 1, 16}));
  for (int i = 0; i < 300 && soundOpened < 2; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(soundOpened, 2);
  // Switching off sends a request with on cleared.
  client->SetSound(false);
  ASSERT_TRUE(ReadUntil(*pointer, msg::kSoundRequest, payload));
  ASSERT_TRUE(Decode(payload, request));
  EXPECT_FALSE(request.on);
}

// A viewer that asks for encryption, against hosts without it: one that answers the HELLO as
// always (it requires no code) and one that refuses its empty code. The viewer goes on only when
// clear text is allowed, greeting again with the code where the host refused.
TEST_F(ViewerClientTest, AgainstAHostWithoutEncryptionItGoesOnOnlyWhenAllowed) {
  struct Case {
    const char* what;
    bool refusesEmptyCode;
    bool allowed;
  };
  const Case cases[] = {
      {"welcomes, not allowed", false, false},
      {"welcomes, allowed", false, true},
      {"refuses the empty code, not allowed", true, false},
      {"refuses the empty code, allowed", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost h;
    EventLog log;
    ViewerClient::Options secureOptions = options;
    // A secure greeting; whether clear text may follow depends on the case.
    secureOptions.clearTextGreeting = false;
    secureOptions.allowPlaintext = c.allowed;
    ViewerClient viewer(secureOptions);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", h.port(), "k7pq2x", L"V", "");
    Hello hello;
    std::uint16_t flags = 0;
    auto pic = h.AcceptGreeted(hello, &flags);
    ASSERT_TRUE(pic);
    // A secure greeting also asks for picture forms and extras.
    EXPECT_EQ(flags, msg::kHelloSecure | kHelloFlagPictureForms | kHelloFlagExtras);
    EXPECT_EQ(hello.code, "");  // the code never travels in a secure HELLO
    if (c.refusesEmptyCode) {
      // A wrong-code refusal is how a host without encryption answers the empty code.
      SendMessage(*pic, msg::kRefusal, Encode(Refusal{kRefusedWrongCode}));
      pic->Close();
      if (c.allowed) {
        pic = h.AcceptGreeted(hello, &flags);
        ASSERT_TRUE(pic);
        EXPECT_EQ(flags, kHelloFlagPictureForms);  // clear text, still asking for the extended picture
        EXPECT_EQ(hello.code, "k7pq2x");
      }
    }
    if (!c.allowed) {
      // Here the host welcomes the secure greeting with a description.
      if (!c.refusesEmptyCode) SendMessage(*pic, msg::kScreenDescription, Encode(Describe(64, 64)));
      EXPECT_EQ(log.WaitFor(ClientEvent::Failed),
                L"The host does not offer an encrypted session, and connecting without encryption is not allowed.");
      EXPECT_EQ(log.Count(ClientEvent::Connected), 0u);
      continue;
    }
    SendMessage(*pic, msg::kScreenDescription, Encode(Describe(64, 64)));
    Hello second;
    auto ptr = h.AcceptGreeted(second, &flags);
    ASSERT_TRUE(ptr);
    // The pointer channel also greets in clear text, with the code.
    EXPECT_EQ(flags, kHelloFlagPictureForms);
    EXPECT_EQ(second.code, "k7pq2x");
    EXPECT_EQ(log.WaitFor(ClientEvent::Connected), L"Connected.");
    // SecurityText reports that the session is not encrypted.
    EXPECT_EQ(viewer.SecurityText(), L"not encrypted");
    viewer.Stop();
  }
}

// Plays the host's part of the exchange on `c` with `code`; `forgeConfirm` spoils the host's
// confirmation as a host that does not know the code would have to.
void HostExchangeOn(Connection& c, const Hello& hello, const std::string& code, bool forgeConfirm) {
  // The host side keys its handshake from the viewer's greeting and its own code.
  HostHandshake handshake(SecureContextOf(hello), code);
  SecureStep step = handshake.Start();
  ASSERT_TRUE(SendMessage(c, step.sendType, step.send));
  FrameHeader header;
  Bytes payload;
  c.SetReceiveTimeout(10000);
  // Waits up to 10 s for the viewer's reply to the first step.
  ASSERT_TRUE(c.ReceiveFrame(header, payload));
  step = handshake.Receive(header.type, payload);
  // A code mismatch is answered with a refusal, and the exchange stops there.
  if (step.status == SecureStatus::kWrongCode) {
    SendMessage(c, msg::kRefusal, Encode(Refusal{kRefusedWrongCode}));
    return;
  }
  ASSERT_EQ(step.status, SecureStatus::kEstablished);
  // Flipping one bit, 0x40 of byte 5, is enough to spoil the confirmation.
  if (forgeConfirm) step.send[5] ^= 0x40;
  ASSERT_TRUE(SendMessage(c, step.sendType, step.send));
  c.SetReceiveTimeout(0);
  // Sealing starts after the confirmation is sent, so the confirmation goes as a plain frame and
  // all later frames on this end are sealed.
  c.StartSealing(MakeFrameSeal(handshake.keys()));
}

TEST_F(ViewerClientTest, TheExchangeDecidesTheSessionAndItsStatus) {
  struct Case {
    const char* what;
    std::string hostCode;
    bool forgeConfirm;
    ClientEvent event;
    std::wstring text;
    std::wstring security;
  };
  // In the first case the codes differ only in letter case and still match; an empty host code
  // connects encrypted but not verified; a code one letter off is refused; a spoiled confirmation
  // fails the connection.
  const Case cases[] = {
      {"same code", "K7PQ2X", false, ClientEvent::Connected, L"Connected.", L"encrypted"},
      {"no code required", "", false, ClientEvent::Connected, L"Connected.", L"encrypted, not verified"},
      {"the viewer's code is wrong", "K7PQ2Y", false, ClientEvent::Refused, L"That code is not right.", L""},
      {"the host cannot prove the code", "K7PQ2X", true, ClientEvent::Failed,
       L"The host could not prove that it knows the code, so Tavrix closed the connection. It may not be the "
       L"computer you meant to reach.",
       L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedHost h;
    EventLog log;
    ViewerClient::Options secureOptions = options;
    secureOptions.clearTextGreeting = false;
    ViewerClient viewer(secureOptions);
    viewer.SetEventHandler([&](ClientEvent e, const std::wstring& t) { log.Add(e, t); });
    viewer.Connect(L"127.0.0.1", h.port(), "k7pq2x", L"V", "");
    Hello hello;
    auto pic = h.AcceptGreeted(hello);
    ASSERT_TRUE(pic);
    HostExchangeOn(*pic, hello, c.hostCode, c.forgeConfirm);
    if (c.event == ClientEvent::Connected) {
      // The welcome and the pointer channel's exchange go as a host with encryption runs them.
      ASSERT_TRUE(SendMessage(*pic, msg::kScreenDescription, Encode(Describe(64, 64))));
      // The same hello is reused and overwritten with the pointer channel's greeting, which the
      // pointer exchange then keys from.
      auto ptr = h.AcceptGreeted(hello);
      ASSERT_TRUE(ptr);
      HostExchangeOn(*ptr, hello, c.hostCode, false);
      EXPECT_EQ(log.WaitFor(c.event), c.text);
      // Sealed frames reach the engine as before.
      ASSERT_TRUE(SendMessage(*ptr, msg::kHeartbeatEcho, Encode(HeartbeatEcho{ViewerClient::NowMs(), 0, 0})));
      FrameHeader header;
      Bytes payload;
      ptr->SetReceiveTimeout(5000);
      // The viewer's frames are opened here: its heartbeat comes among them.
      bool heartbeat = false;
      // Up to 20 frames, each with a 5 s wait, for the viewer's heartbeat, read through the seal.
      for (int i = 0; i < 20 && !heartbeat && ptr->ReceiveFrame(header, payload); ++i) {
        heartbeat = header.type == msg::kHeartbeat;
      }
      EXPECT_TRUE(heartbeat);
    } else {
      EXPECT_EQ(log.WaitFor(c.event), c.text);
      EXPECT_EQ(log.Count(ClientEvent::Connected), 0u);
    }
    // SecurityText is empty when no session began.
    EXPECT_EQ(viewer.SecurityText(), c.security);
    viewer.Stop();
  }
}

}  // namespace
}  // namespace tvx
