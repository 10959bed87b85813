/*
 * Holds the table of every settings key with its type, owner, default and integer range, and moves
 * the home and remote windows' values between a SettingsStore and the plain HomeSettings and
 * RemoteSettings structs. Each typed read looks up its key with KeyOf, takes the default from the
 * table and clamps Int values to the row's range. LoadHomeSettings reads every key first and only
 * then fills an empty access code, a malformed relay ID or a malformed relay secret from the
 * generators; the ID and secret go to the store at once, while the code waits for
 * WriteHomeSettings. Values are clamped only on read, so the write functions store whatever the
 * structs hold.
 */
#include "settings/settings_model.h"

#include <algorithm>
#include <climits>

#include "foundation/secure_random.h"
#include "foundation/text.h"
#include "host/access_codes.h"

namespace tvx {
namespace {

using T = SettingType;
using O = SettingOwner;

// With these as a row's min and max, the clamp in ReadIntSetting leaves every stored int as it is.
constexpr int kAnyInt = INT_MIN;
constexpr int kAnyIntMax = INT_MAX;

// Sorted by name. Keys without a range take the full int range.
constexpr SettingKey kKeys[] = {
    {keys::kAccentColour, T::Colour, O::Home, 0, nullptr, 0, 0},
    {keys::kConnectAddress, T::String, O::Home, 0, L"192.168.1.10", 0, 0},
    {keys::kConnectCode, T::String, O::Home, 0, L"", 0, 0},
    {keys::kConnectMode, T::Int, O::Home, 0, nullptr, 0, 1},
    {keys::kConnectPeerId, T::String, O::Home, 0, L"", 0, 0},
    {keys::kConnectPort, T::String, O::Home, 0, L"7788", 0, 0},
    {keys::kFilesDeclineAll, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kRelaySaved, T::StringList, O::Home, 0, nullptr, 0, 0},
    {keys::kRelayServer, T::String, O::Home, 0, L"", 0, 0},
    {keys::kRemoteArrowStyle, T::Int, O::Remote, 0, nullptr, 0, 2},
    {keys::kRemoteDrawingLifetime, T::Int, O::Remote, 0, nullptr, 0, 3},
    {keys::kRemoteMatchLayout, T::Bool, O::Remote, 1, nullptr, 0, 0},
    {keys::kRemotePenColour, T::Colour, O::Remote, 0, nullptr, 0, 0},
    {keys::kRemotePenWidth, T::Int, O::Remote, 1, nullptr, 0, 2},
    {keys::kRemotePicture, T::Int, O::Remote, 0, nullptr, 0, 4},
    {keys::kRemotePointStyle, T::Int, O::Remote, 0, nullptr, 0, 2},
    {keys::kRemoteSendDrawings, T::Bool, O::Remote, 1, nullptr, 0, 0},
    {keys::kRemoteSendPointer, T::Bool, O::Remote, 1, nullptr, 0, 0},
    {keys::kRemoteShareClipboard, T::Bool, O::Remote, 1, nullptr, 0, 0},
    {keys::kRemoteSound, T::Bool, O::Remote, 0, nullptr, 0, 0},
    {keys::kRemoteTool, T::Int, O::Remote, 1, nullptr, 0, 7},
    {keys::kShareAllowRemoteControl, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kShareAllowedMonitors, T::Int, O::Home, -1, nullptr, kAnyInt, kAnyIntMax},
    {keys::kShareCode, T::String, O::Home, 0, L"", 0, 0},
    {keys::kShareCompressColour, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kShareDrawingLifetime, T::Int, O::Home, 0, nullptr, 0, 3},
    {keys::kShareFps, T::Int, O::Home, 18, nullptr, 4, 75},
    {keys::kShareHalfResolution, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kShareId, T::String, O::Home, 0, L"", 0, 0},
    {keys::kShareMaxViewers, T::Int, O::Home, 4, nullptr, 1, 8},
    // Any positive mode means the relay.
    {keys::kShareMode, T::Int, O::Home, 0, nullptr, 0, 1},
    // The upper bound is the monitor list, applied when the list is built.
    {keys::kShareMonitor, T::Int, O::Home, 0, nullptr, 0, kAnyIntMax},
    {keys::kSharePort, T::String, O::Home, 0, L"7788", 0, 0},
    {keys::kShareQuality, T::Int, O::Home, 62, nullptr, 20, 100},
    {keys::kShareRelaySecret, T::String, O::Home, 0, L"", 0, 0},
    {keys::kShareRequireCode, T::Bool, O::Home, 1, nullptr, 0, 0},
    {keys::kShareShareAudio, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kShareShareClipboard, T::Bool, O::Home, 0, nullptr, 0, 0},
    {keys::kShareShowDrawings, T::Bool, O::Home, 1, nullptr, 0, 0},
    {keys::kShareShowPointer, T::Bool, O::Home, 1, nullptr, 0, 0},
    {keys::kWindowH, T::Int, O::Placement, 0, nullptr, kAnyInt, kAnyIntMax},
    {keys::kWindowMaximised, T::Bool, O::Placement, 0, nullptr, 0, 0},
    {keys::kWindowW, T::Int, O::Placement, 0, nullptr, kAnyInt, kAnyIntMax},
    {keys::kWindowX, T::Int, O::Placement, 0, nullptr, kAnyInt, kAnyIntMax},
    {keys::kWindowY, T::Int, O::Placement, 0, nullptr, kAnyInt, kAnyIntMax},
};

// A name outside the table, or read with the wrong type, is a programming error the tests catch;
// it reads as zero or empty rather than crashing.
const SettingKey& KeyOf(const wchar_t* name, SettingType type) {
  // Default 0 with range [0,0], so an Int read through this row always yields 0. Bool and String
  // reads still return the stored value and fall back to false or the empty string.
  static constexpr SettingKey kUnknown{L"", SettingType::Int, SettingOwner::Home, 0, L"", 0, 0};
  const SettingKey* key = FindSettingKey(name);
  // A name that is found but has a different type also gets kUnknown. For example, reading
  // share.fps with ReadBoolSetting takes its default and range from this fallback, not from the
  // table row.
  return key != nullptr && key->type == type ? *key : kUnknown;
}

// Bypasses KeyOf: colour rows carry no default of their own, so the store's own colour default
// applies.
std::uint32_t ReadColour(const SettingsStore& store, const wchar_t* name) { return store.GetColour(name); }

// The table has no default for string lists, so a missing key reads as whatever the store returns
// for it.
std::vector<std::wstring> ReadStringList(const SettingsStore& store, const wchar_t* name) {
  return store.GetStringList(name);
}

}  // namespace

// The span views the static table, so it stays valid for the whole program.
std::span<const SettingKey> SettingKeys() { return kKeys; }

// Linear scan comparing the view with each row's name; the sort order is not used. The returned
// pointer points into kKeys and never dangles. An empty name matches no row and yields nullptr.
const SettingKey* FindSettingKey(std::wstring_view name) {
  for (const SettingKey& key : kKeys) {
    if (name == key.name) return &key;
  }
  return nullptr;
}

int ReadIntSetting(const SettingsStore& store, const wchar_t* name) {
  const SettingKey& key = KeyOf(name, SettingType::Int);
  return std::clamp(store.GetInt(name, key.intDefault), key.min, key.max);
}

bool ReadBoolSetting(const SettingsStore& store, const wchar_t* name) {
  const SettingKey& key = KeyOf(name, SettingType::Bool);
  return store.GetBool(name, key.intDefault != 0);
}

// Non-String rows have a null textDefault, which this maps to the empty string. A missing
// share.port reads as L"7788".
std::wstring ReadStringSetting(const SettingsStore& store, const wchar_t* name) {
  const SettingKey& key = KeyOf(name, SettingType::String);
  return store.GetString(name, key.textDefault != nullptr ? key.textDefault : L"");
}

// LoadHomeSettings calls each of these only when its field needs a fresh value.
CodeGenerators CodeGenerators::System() { return CodeGenerators{MakeAccessCode, MakeRelayId, MakeRelaySecret}; }

// 32 random bytes become 64 lowercase hex characters, high nibble first; a byte 0xA3 becomes "a3".
// When the random source fails, the result is empty, and LoadHomeSettings then keeps the old
// value.
std::string MakeRelaySecret() {
  std::uint8_t bytes[32];
  if (!SecureRandomBytes(bytes, sizeof bytes)) return {};
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const std::uint8_t byte : bytes) {
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

// Upper-case digits pass as well, so a secret edited by hand in capitals is kept rather than
// replaced. The length must be exactly 64 wide characters.
bool IsRelaySecret(std::wstring_view text) {
  return text.size() == 64 && std::all_of(text.begin(), text.end(), [](wchar_t c) {
           return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
         });
}

// Every key is read before any generator runs, so the checks below see the stored values. The
// window placement comes last.
HomeSettings LoadHomeSettings(SettingsStore& store, const CodeGenerators& generators) {
  HomeSettings s;
  s.port = ReadStringSetting(store, keys::kSharePort);
  s.requireCode = ReadBoolSetting(store, keys::kShareRequireCode);
  s.code = ReadStringSetting(store, keys::kShareCode);
  s.mode = ReadIntSetting(store, keys::kShareMode);
  s.id = ReadStringSetting(store, keys::kShareId);
  s.relaySecret = ReadStringSetting(store, keys::kShareRelaySecret);
  s.relayServer = ReadStringSetting(store, keys::kRelayServer);
  s.relaySaved = ReadStringList(store, keys::kRelaySaved);
  s.monitor = ReadIntSetting(store, keys::kShareMonitor);
  s.allowedMonitors = ReadIntSetting(store, keys::kShareAllowedMonitors);
  s.maxViewers = ReadIntSetting(store, keys::kShareMaxViewers);
  s.quality = ReadIntSetting(store, keys::kShareQuality);
  s.fps = ReadIntSetting(store, keys::kShareFps);
  s.halfResolution = ReadBoolSetting(store, keys::kShareHalfResolution);
  s.compressColour = ReadBoolSetting(store, keys::kShareCompressColour);
  s.showPointer = ReadBoolSetting(store, keys::kShareShowPointer);
  s.showDrawings = ReadBoolSetting(store, keys::kShareShowDrawings);
  s.allowRemoteControl = ReadBoolSetting(store, keys::kShareAllowRemoteControl);
  s.shareClipboard = ReadBoolSetting(store, keys::kShareShareClipboard);
  s.shareAudio = ReadBoolSetting(store, keys::kShareShareAudio);
  // Not in the table of keys the window writes: set by hand only, off unless set.
  s.allowPlaintext = store.GetBool(keys::kShareAllowPlaintext, false);
  s.drawingLifetime = ReadIntSetting(store, keys::kShareDrawingLifetime);
  s.declineAllFiles = ReadBoolSetting(store, keys::kFilesDeclineAll);
  s.connectAddress = ReadStringSetting(store, keys::kConnectAddress);
  s.connectPort = ReadStringSetting(store, keys::kConnectPort);
  s.connectCode = ReadStringSetting(store, keys::kConnectCode);
  s.connectMode = ReadIntSetting(store, keys::kConnectMode);
  s.connectPeerId = ReadStringSetting(store, keys::kConnectPeerId);
  s.accentColour = ReadColour(store, keys::kAccentColour);

  // A fresh code stays in memory until the next save.
  if (s.code.empty() && generators.accessCode) s.code = Utf8ToWide(generators.accessCode());

  // The ID is stored at once; separators between the digit groups are kept.
  if (DigitsOnly(s.id).size() != kRelayIdLength && generators.relayId) {
    // The check counts only digits, so "123 456 789" is kept while "12345" is replaced. The fresh
    // ID is written to the store immediately, unlike the access code.
    s.id = Utf8ToWide(generators.relayId());
    store.SetString(keys::kShareId, s.id);
  }
  // So is the relay secret: a relay keeps the ID for whoever holds it.
  if (!IsRelaySecret(s.relaySecret) && generators.relaySecret) {
    // An empty result, from a failed random source, leaves both memory and store unchanged, so the
    // next load tries again.
    const std::string secret = generators.relaySecret();
    if (!secret.empty()) {
      s.relaySecret = Utf8ToWide(secret);
      store.SetString(keys::kShareRelaySecret, s.relaySecret);
    }
  }

  // Duplicates are detected by exact string comparison. The appended server stays in memory until
  // WriteHomeSettings stores relay.saved.
  if (!s.relayServer.empty() &&
      std::find(s.relaySaved.begin(), s.relaySaved.end(), s.relayServer) == s.relaySaved.end()) {
    s.relaySaved.push_back(s.relayServer);
  }

  // The placement rows span the full int range, so these reads pass stored values through
  // unclamped.
  s.window = ReadWindowPlacement(store);
  return s;
}

// Values are written as given, with no clamping; out-of-range numbers are clamped on the next
// read. This is where a freshly generated access code first reaches the store. allowPlaintext and
// the placement are not written here.
void WriteHomeSettings(SettingsStore& store, const HomeSettings& s) {
  store.SetString(keys::kSharePort, s.port);
  store.SetBool(keys::kShareRequireCode, s.requireCode);
  store.SetString(keys::kShareCode, s.code);
  store.SetInt(keys::kShareMode, s.mode);
  store.SetString(keys::kShareId, s.id);
  store.SetString(keys::kShareRelaySecret, s.relaySecret);
  store.SetString(keys::kRelayServer, s.relayServer);
  store.SetStringList(keys::kRelaySaved, s.relaySaved);
  store.SetInt(keys::kShareMonitor, s.monitor);
  store.SetInt(keys::kShareAllowedMonitors, s.allowedMonitors);
  store.SetInt(keys::kShareMaxViewers, s.maxViewers);
  store.SetInt(keys::kShareQuality, s.quality);
  store.SetInt(keys::kShareFps, s.fps);
  store.SetBool(keys::kShareHalfResolution, s.halfResolution);
  store.SetBool(keys::kShareCompressColour, s.compressColour);
  store.SetBool(keys::kShareShowPointer, s.showPointer);
  store.SetBool(keys::kShareShowDrawings, s.showDrawings);
  store.SetBool(keys::kShareAllowRemoteControl, s.allowRemoteControl);
  store.SetBool(keys::kShareShareClipboard, s.shareClipboard);
  store.SetBool(keys::kShareShareAudio, s.shareAudio);
  store.SetInt(keys::kShareDrawingLifetime, s.drawingLifetime);
  store.SetBool(keys::kFilesDeclineAll, s.declineAllFiles);
  store.SetString(keys::kConnectAddress, s.connectAddress);
  store.SetString(keys::kConnectPort, s.connectPort);
  store.SetString(keys::kConnectCode, s.connectCode);
  store.SetInt(keys::kConnectMode, s.connectMode);
  store.SetString(keys::kConnectPeerId, s.connectPeerId);
  store.SetColour(keys::kAccentColour, s.accentColour);
}

// Coordinates are returned as stored; nothing here checks them against the screen.
WindowPlacement ReadWindowPlacement(const SettingsStore& store) {
  WindowPlacement p;
  p.x = ReadIntSetting(store, keys::kWindowX);
  p.y = ReadIntSetting(store, keys::kWindowY);
  p.w = ReadIntSetting(store, keys::kWindowW);
  p.h = ReadIntSetting(store, keys::kWindowH);
  p.maximised = ReadBoolSetting(store, keys::kWindowMaximised);
  return p;
}

// Kept apart from WriteHomeSettings because placement rows belong to their own owner and are saved
// separately.
void WriteWindowPlacement(SettingsStore& store, const WindowPlacement& p) {
  store.SetInt(keys::kWindowX, p.x);
  store.SetInt(keys::kWindowY, p.y);
  store.SetInt(keys::kWindowW, p.w);
  store.SetInt(keys::kWindowH, p.h);
  store.SetBool(keys::kWindowMaximised, p.maximised);
}

// The tool is clamped to [0, 7] before the control-tool swap. For example, a stored 9 clamps to 7
// and then becomes the arrow, 1.
RemoteSettings LoadRemoteSettings(const SettingsStore& store) {
  RemoteSettings s;
  s.tool = ReadIntSetting(store, keys::kRemoteTool);
  if (s.tool == RemoteSettings::kControlTool) s.tool = RemoteSettings::kArrowTool;
  s.penColour = ReadColour(store, keys::kRemotePenColour);
  s.penWidth = ReadIntSetting(store, keys::kRemotePenWidth);
  s.drawingLifetime = ReadIntSetting(store, keys::kRemoteDrawingLifetime);
  s.picture = ReadIntSetting(store, keys::kRemotePicture);
  s.pointStyle = ReadIntSetting(store, keys::kRemotePointStyle);
  s.arrowStyle = ReadIntSetting(store, keys::kRemoteArrowStyle);
  s.sendPointer = ReadBoolSetting(store, keys::kRemoteSendPointer);
  s.sendDrawings = ReadBoolSetting(store, keys::kRemoteSendDrawings);
  s.shareClipboard = ReadBoolSetting(store, keys::kRemoteShareClipboard);
  s.sound = ReadBoolSetting(store, keys::kRemoteSound);
  s.matchLayout = ReadBoolSetting(store, keys::kRemoteMatchLayout);
  // Read directly with false as the default, since this key has no table row.
  s.allowPlaintext = store.GetBool(keys::kRemoteAllowPlaintext, false);
  // This is the same files.declineAll key the home window reads and writes.
  s.declineAllFiles = ReadBoolSetting(store, keys::kFilesDeclineAll);
  return s;
}

// The control tool is saved as the arrow, matching the read side. allowPlaintext and
// declineAllFiles are not written, so their values in the file stay untouched.
void WriteRemoteSettings(SettingsStore& store, const RemoteSettings& s) {
  store.SetInt(keys::kRemoteTool, s.tool == RemoteSettings::kControlTool ? RemoteSettings::kArrowTool : s.tool);
  store.SetColour(keys::kRemotePenColour, s.penColour);
  store.SetInt(keys::kRemotePenWidth, s.penWidth);
  store.SetInt(keys::kRemoteDrawingLifetime, s.drawingLifetime);
  store.SetInt(keys::kRemotePicture, s.picture);
  store.SetInt(keys::kRemotePointStyle, s.pointStyle);
  store.SetInt(keys::kRemoteArrowStyle, s.arrowStyle);
  store.SetBool(keys::kRemoteSendPointer, s.sendPointer);
  store.SetBool(keys::kRemoteSendDrawings, s.sendDrawings);
  store.SetBool(keys::kRemoteShareClipboard, s.shareClipboard);
  store.SetBool(keys::kRemoteSound, s.sound);
  store.SetBool(keys::kRemoteMatchLayout, s.matchLayout);
}

}  // namespace tvx
