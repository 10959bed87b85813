// One viewer's session alone: real loopback connections to a test viewer, fakes for everything
// else the session talks to.
#include "host/client_session.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "net/listener.h"
#include "net/message_types.h"
#include "net/picture_messages.h"
#include "net/pointer_messages.h"
#include "support/log_capture.h"
#include "test_viewer.h"

namespace tvx::testing {
namespace {

using namespace std::chrono_literals;

// What the fakes were asked, as short words in order ("key", "pointer 3", ...).
class CallLog {
 public:
  // The fakes are called from the session's threads while the test thread reads the log, so every
  // access takes the mutex.
  void Add(std::string call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  // Returns a copy made under the lock, so the caller can go through it while the session keeps
  // adding calls.
  std::vector<std::string> Calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  // Matches whole entries only, so "left 7" does not match "left 70".
  bool Has(const std::string& call) const {
    std::lock_guard lock(mutex_);
    for (const auto& c : calls_) {
      if (c == call) return true;
    }
    return false;
  }
  void Clear() {
    std::lock_guard lock(mutex_);
    calls_.clear();
  }

 private:
  // Mutable so that the const readers Calls and Has can still lock it.
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The fixed figures 1234 and 56 are what the heartbeat echo is checked against, and ChooseScreen
// accepts only index 1, so ChooseMonitor{5} is treated as a screen that is not shared.
class FakePicture final : public PictureSource {
 public:
  explicit FakePicture(CallLog& log) : log_(log) {}
  ScreenDescription Description() const override { return {}; }
  MonitorList Monitors() const override { return {}; }
  std::uint8_t Permissions() const override { return kPermitControl; }
  std::uint32_t Kbps() const override { return 1234; }
  std::uint32_t TilesPerSecond() const override { return 56; }
  void RequestPicture(const PictureRequest& request) override {
    log_.Add("picture " + std::to_string(request.quality));
  }
  bool ChooseScreen(std::uint32_t index) override {
    log_.Add("screen " + std::to_string(index));
    return index == 1;
  }

 private:
  CallLog& log_;
};

class FakeInput final : public InputGate {
 public:
  explicit FakeInput(CallLog& log) : log_(log) {}
  bool ControlAllowed() const override { return false; }
  void Key(const ControlKey& key) override { log_.Add("key " + std::to_string(key.virtualKey)); }
  void Text(const ControlText&) override { log_.Add("text"); }
  void ReleaseAll() override { log_.Add("release"); }
  // Leaves an empty status and a zero time in the outputs and reports success, logging only which
  // viewer moved the mouse.
  bool Mouse(std::uint32_t viewerId, const ControlMouse&, ControlStatus& status, std::uint64_t& nowMs) override {
    log_.Add("mouse " + std::to_string(viewerId));
    status = {};
    nowMs = 0;
    return true;
  }
  void ViewerLeft(std::uint32_t viewerId) override { log_.Add("left " + std::to_string(viewerId)); }

 private:
  CallLog& log_;
};

// Every annotation call is logged as its kind and the viewer id, for example "pointer 3";
// RemoveViewer reports false while all the others report true.
class FakeAnnotations final : public ViewerAnnotations {
 public:
  explicit FakeAnnotations(CallLog& log) : log_(log) {}
  bool Pointer(const AnnotationViewer& viewer, const ViewerPointer&) override { return Note("pointer", viewer); }
  // The finished flag tells kDrawingFinished ("drawing") apart from kDrawingInProgress ("preview")
  // in the log.
  bool Drawing(const AnnotationViewer& viewer, const DrawingRecord&, bool finished) override {
    return Note(finished ? "drawing" : "preview", viewer);
  }
  bool Edit(const AnnotationViewer& viewer, const DrawingsEdit&) override { return Note("edit", viewer); }
  bool Ping(const AnnotationViewer& viewer, const PointPing&) override { return Note("ping", viewer); }
  bool ShowFlags(const OverlayPreferences&) override {
    log_.Add("flags");
    return true;
  }
  bool RemoveViewer(std::uint32_t viewerId) override {
    log_.Add("remove " + std::to_string(viewerId));
    return false;
  }

 private:
  bool Note(const char* what, const AnnotationViewer& viewer) {
    log_.Add(std::string(what) + " " + std::to_string(viewer.id));
    return true;
  }
  CallLog& log_;
};

class FakeSound final : public SoundFeed {
 public:
  explicit FakeSound(CallLog& log) : log_(log) {}
  // Logged as "sound on 7" or "sound off 7", using the session's own id.
  void SoundWishChanged(ClientSession& session, bool on) override {
    log_.Add(std::string("sound ") + (on ? "on " : "off ") + std::to_string(session.id()));
  }

 private:
  CallLog& log_;
};

class FakeEvents final : public SessionEvents {
 public:
  explicit FakeEvents(CallLog& log) : log_(log) {}
  // The wide text is narrowed one character at a time, which keeps the plain ASCII names and
  // clipboard text used by these tests readable in the log.
  void Raise(ServerEvent event, const std::wstring& text) override {
    log_.Add(std::string("event ") + ServerEventName(event) + " " + std::string(text.begin(), text.end()));
  }
  bool ClipboardShared() const override { return true; }
  std::wstring ViewerName(std::uint32_t) const override { return L"someone"; }

 private:
  CallLog& log_;
};

class ClientSessionTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free loopback port, and Attach reads it back through Port().
  void SetUp() override {
    std::wstring error;
    ASSERT_TRUE(Listen(listener_, 0, error, ListenScope::kLoopback));
  }
  void TearDown() override { listener_.Close(); }

  // The nonce is set equal to the id; all five fakes are handed in as the session's neighbours,
  // and the last slot is left null.
  std::shared_ptr<ClientSession> MakeSession(std::uint32_t id, const std::wstring& name) {
    ClientSession::Identity identity;
    identity.id = id;
    identity.nonce = id;
    identity.name = name;
    return std::make_shared<ClientSession>(
        identity, ClientSession::Neighbours{picture_, input_, annotations_, sound_, events_, nullptr});
  }

  // Connects `viewer` and attaches the host's end as the session's picture or pointer channel.
  void Attach(ClientSession& session, bool pointerChannel, TestChannel& viewer) {
    // The order matters: the dial must come first so Accept has a connection to return, and the
    // channel must be claimed before it is attached and the attach finished.
    ASSERT_TRUE(viewer.Dial(listener_.Port()));
    sock::Handle socket = sock::kInvalid;
    std::wstring address;
    ASSERT_EQ(listener_.Accept(socket, address), Listener::AcceptResult::kAccepted);
    Connection accepted(socket);
    ASSERT_TRUE(session.ClaimChannel(pointerChannel));
    session.Attach(pointerChannel, accepted, 5000);
    session.FinishAttach();
  }

  // Polls every 5 ms until the deadline, then checks once more, so a condition that turns true
  // right at the deadline still counts.
  template <class Predicate>
  static bool Eventually(Predicate done, std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return done();
  }

  LogCapture logCapture_;
  // Declared before the fakes because each fake keeps a reference to it, and members are built in
  // declaration order.
  CallLog log_;
  FakePicture picture_{log_};
  FakeInput input_{log_};
  FakeAnnotations annotations_{log_};
  FakeSound sound_{log_};
  FakeEvents events_{log_};
  Listener listener_;
};

TEST_F(ClientSessionTest, AClosedPictureConnectionReleasesThePointerChannel) {
  auto session = MakeSession(7, L"anna");
  TestChannel picture;
  TestChannel pointer;
  Attach(*session, false, picture);
  Attach(*session, true, pointer);
  // Taking the join announcement is expected to succeed once both channels are attached.
  ASSERT_TRUE(session->TakeJoinAnnouncement());
  ASSERT_TRUE(pointer.Send(msg::kSoundRequest, Encode(SoundRequest{true})));
  ASSERT_TRUE(Eventually([&] { return log_.Has("sound on 7"); }));
  // The viewer reads slowly: sound waits for its pointer sender. Then the picture side goes away.
  picture.Close();
  ASSERT_TRUE(Eventually([&] {
    // Only a send notices; clipboard text is something to send.
    session->pictureQueue().AddClipboard("x");
    return !session->IsActive();
  })) << "the picture sender never noticed the closed connection";
  ASSERT_TRUE(Eventually([&] { return log_.Has("event ViewerLeft anna"); }));

  // Once the picture side is gone, the whole session must come down: the pointer connection is
  // closed, sound is refused and no longer wanted, held input is released and the viewer's
  // drawings are removed.
  EXPECT_TRUE(pointer.ClosedEventually(2000)) << "the pointer connection stayed open";
  session->pointerQueue().SoundPacket(std::make_shared<const Bytes>(Bytes(16, 0)));
  EXPECT_EQ(session->pointerQueue().QueuedSoundPackets(), 0u) << "a closed pointer queue took sound";
  EXPECT_FALSE(session->WantsSound());
  EXPECT_TRUE(log_.Has("left 7")) << "remote input still held for the viewer";
  EXPECT_TRUE(log_.Has("remove 7")) << "the viewer's drawings were kept";

  // End is timed to show that no session thread keeps running after the viewer has left.
  const auto before = std::chrono::steady_clock::now();
  session->End();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "a session thread outlived the departure";
  // Leaving again (as the owner does when it removes the session) announces nothing new.
  log_.Clear();
  // A second Leave must announce nothing, so the log is cleared first and checked for a repeat.
  session->Leave(false);
  EXPECT_FALSE(log_.Has("event ViewerLeft anna"));
  EXPECT_FALSE(log_.Has("left 7"));
}

TEST_F(ClientSessionTest, EveryPointerChannelMessageReachesItsNeighbour) {
  DrawingRecord drawing;
  drawing.id = 1;
  drawing.points = {{0.1f, 0.1f}, {0.9f, 0.9f}};
  ControlKey key;
  key.virtualKey = 65;
  ControlText text;
  text.text = u"hi";
  PictureRequest request;
  request.quality = 40;
  Heartbeat heartbeat;
  heartbeat.tick = 99;
  heartbeat.latency = 12;
  struct Case {
    std::uint16_t type;
    Bytes payload;
    std::string expected;  // the call the message leads to
  };
  // Each message type paired with the log entry it should produce; the 3 and "bo" come from
  // MakeSession(3, L"bo") below, and the two empty payloads are types that carry no body.
  const std::vector<Case> cases = {
      {msg::kPictureRequest, Encode(request), "picture 40"},
      {msg::kClipboardText, Encode(ClipboardText{"copied"}), "event ClipboardReceived copied"},
      {msg::kSoundRequest, Encode(SoundRequest{true}), "sound on 3"},
      {msg::kControlRequest, {}, "event ControlRequested bo"},
      {msg::kViewerPointer, Encode(ViewerPointer{0.5f, 0.5f, true, 0}), "pointer 3"},
      {msg::kDrawingFinished, Encode(drawing), "drawing 3"},
      {msg::kDrawingInProgress, Encode(drawing), "preview 3"},
      {msg::kDrawingsEdit, Encode(DrawingsEdit{}), "edit 3"},
      {msg::kPointPing, Encode(PointPing{0.5f, 0.5f, 0, 0}), "ping 3"},
      {msg::kOverlayPreferences, Encode(OverlayPreferences{}), "flags"},
      {msg::kChooseMonitor, Encode(ChooseMonitor{1}), "screen 1"},
      {msg::kControlMouse, Encode(ControlMouse{}), "mouse 3"},
      {msg::kControlKey, Encode(key), "key 65"},
      {msg::kControlText, Encode(text), "text"},
      {msg::kControlRelease, {}, "release"},
  };
  auto session = MakeSession(3, L"bo");
  TestChannel picture;
  TestChannel pointer;
  Attach(*session, false, picture);
  Attach(*session, true, pointer);
  // Clearing before each case makes Has and the call count refer to that one message alone.
  for (const Case& c : cases) {
    log_.Clear();
    ASSERT_TRUE(pointer.Send(c.type, c.payload));
    EXPECT_TRUE(Eventually([&] { return log_.Has(c.expected); })) << "type 0x" << std::hex << c.type;
    const std::vector<std::string> calls = log_.Calls();
    // A drawing also tells the owner that the overlay changed; nothing else is called.
    EXPECT_LE(calls.size(), 2u) << "type 0x" << std::hex << c.type;
  }

  // The rest stay with the session itself: the heartbeat is answered with the picture figures, a
  // full picture is owed, and a screen that is not shared sends the monitor list again.
  ASSERT_TRUE(pointer.Send(msg::kHeartbeat, Encode(heartbeat)));
  Bytes payload;
  ASSERT_TRUE(pointer.WaitFor(msg::kHeartbeatEcho, payload));
  HeartbeatEcho echo;
  ASSERT_TRUE(Decode(payload, echo));
  EXPECT_EQ(echo.tick, 99u);
  EXPECT_EQ(echo.pictureKbps, 1234u);
  EXPECT_EQ(echo.tilesPerSecond, 56u);
  // The latency the viewer reported in the heartbeat, 12, is expected to become the session's
  // LatencyMs.
  EXPECT_TRUE(Eventually([&] { return session->LatencyMs() == 12; }));
  // Taken first, so that FullRefreshWanted afterwards reflects the request sent on the next line.
  session->TakeFullRefresh();
  ASSERT_TRUE(pointer.Send(msg::kFullPictureRequest, {}));
  EXPECT_TRUE(Eventually([&] { return session->FullRefreshWanted(); }));
  ASSERT_TRUE(picture.WaitFor(msg::kMonitorList, payload));  // the one every new viewer gets
  // FakePicture refuses index 5, so the session is expected to send the monitor list again on the
  // picture channel.
  ASSERT_TRUE(pointer.Send(msg::kChooseMonitor, Encode(ChooseMonitor{5})));
  EXPECT_TRUE(picture.WaitFor(msg::kMonitorList, payload, 2000)) << "an out-of-date list was not renewed";
  session->End();
}

TEST_F(ClientSessionTest, AMalformedMessageDropsOnlyThatSession) {
  auto anna = MakeSession(1, L"anna");
  auto bo = MakeSession(2, L"bo");
  TestChannel annaPicture, annaPointer, boPicture, boPointer;
  Attach(*anna, false, annaPicture);
  Attach(*anna, true, annaPointer);
  Attach(*bo, false, boPicture);
  Attach(*bo, true, boPointer);

  // Payloads that do not decode are ignored: the neighbours hear nothing and the session goes on.
  for (const std::uint16_t type : {msg::kHeartbeat, msg::kPictureRequest, msg::kViewerPointer, msg::kDrawingFinished,
                                   msg::kChooseMonitor, msg::kControlMouse, msg::kControlKey, msg::kControlText,
                                   msg::kSoundRequest}) {
    // A single byte is not enough to decode any of these messages, so each one should be dropped
    // without reaching a neighbour.
    ASSERT_TRUE(annaPointer.Send(type, Bytes{1}));
  }
  // The heartbeat sent after the bad payloads shows that the session went on reading its pointer
  // channel.
  ASSERT_TRUE(annaPointer.Send(msg::kHeartbeat, Encode(Heartbeat{5, 0})));
  Bytes payload;
  ASSERT_TRUE(annaPointer.WaitFor(msg::kHeartbeatEcho, payload));
  EXPECT_TRUE(anna->IsActive());
  // The streamed front() is only evaluated when the expectation fails, which means the log is not
  // empty at that point.
  EXPECT_TRUE(log_.Calls().empty()) << log_.Calls().front();

  // A frame that breaks the framing ends anna's session.
  const std::uint8_t garbage[kFrameHeaderSize] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8};
  // Sent raw, so the bytes land where a frame header is expected and bypass the test viewer's
  // normal framing.
  ASSERT_TRUE(annaPointer.connection().SendRaw(garbage, sizeof garbage));
  ASSERT_TRUE(Eventually([&] { return !anna->IsActive(); }));
  // Breaking the framing on the pointer channel also closes anna's picture connection.
  EXPECT_TRUE(annaPicture.ClosedEventually(2000));
  EXPECT_TRUE(Eventually([&] { return log_.Has("event ViewerLeft anna"); }));
  EXPECT_TRUE(log_.Has("left 1"));

  // bo goes on as before.
  EXPECT_TRUE(bo->IsActive());
  // bo's session was neither announced as gone nor had its input released.
  EXPECT_FALSE(log_.Has("event ViewerLeft bo"));
  EXPECT_FALSE(log_.Has("left 2"));
  ASSERT_TRUE(boPointer.Send(msg::kHeartbeat, Encode(Heartbeat{6, 0})));
  ASSERT_TRUE(boPointer.WaitFor(msg::kHeartbeatEcho, payload));
  // Clipboard text added to bo's picture queue still arrives, so bo's picture sender is still
  // working.
  bo->pictureQueue().AddClipboard("still here");
  ASSERT_TRUE(boPicture.WaitFor(msg::kClipboardText, payload));
  anna->End();
  bo->End();
}

}  // namespace
}  // namespace tvx::testing
