#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and runs each for a bounded time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET]   (default 20)
# Findings are written to build/fuzz/artifacts/ and make the script fail; the growing corpus is
# kept in build/fuzz/corpus/<target>/ between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-20}"
build=build/fuzz
targets=(tvx_fuzz_receive_frame tvx_fuzz_messages tvx_fuzz_relay_first_frame tvx_fuzz_picture_forms
  tvx_fuzz_secure tvx_fuzz_relay_registration tvx_fuzz_relay_ticket_offer tvx_fuzz_transfer)

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DTVX_SANITIZE=address,undefined -DTVX_BUILD_TESTS=OFF -DTVX_FUZZ=ON >/dev/null
ninja -C "$build" -j2 "${targets[@]}"

# Small seeds: a few well-formed frames and messages, so the fuzzer starts from real layouts.
seeds="$build/seeds"
rm -rf "$seeds"
mkdir -p "$seeds/tvx_fuzz_receive_frame" "$seeds/tvx_fuzz_messages" "$seeds/tvx_fuzz_relay_first_frame" \
  "$seeds/tvx_fuzz_picture_forms" "$seeds/tvx_fuzz_secure" "$seeds/tvx_fuzz_relay_registration" \
  "$seeds/tvx_fuzz_relay_ticket_offer" "$seeds/tvx_fuzz_transfer"
python3 - "$seeds" <<'PY'
import struct, sys, os
root = sys.argv[1]
def put(target, name, data):
    with open(os.path.join(root, target, name), "wb") as f:
        f.write(data)
def frame(t, payload, flags=0, magic=b"TVRX"):
    return magic + struct.pack("<HHI", t, flags, len(payload)) + payload
put("tvx_fuzz_receive_frame", "two-frames", frame(1, b"\0" * 80) + frame(0x16, b""))
put("tvx_fuzz_receive_frame", "bad-magic", frame(2, b"x" * 12, magic=b"TVRY"))
put("tvx_fuzz_receive_frame", "cut-payload", frame(0x82, b"y" * 64)[:40])
put("tvx_fuzz_receive_frame", "over-cap", b"TVRX" + struct.pack("<HHI", 0x82, 1, 0x1000001))
hello = struct.pack("<IB3xQ", 7, 1, 0x1122334455667788) + b"ABC123".ljust(16, b"\0") + b"Viewer".ljust(32, b"\0") + b"123456789".ljust(16, b"\0")
desc = struct.pack("<IiiIIIIHHHHIIBBBB", 7, 0, 0, 1920, 1080, 1920, 1080, 128, 128, 15, 9, 0, 1, 70, 30, 0, 7)
tiles = struct.pack("<IHxx", 5, 2) + struct.pack("<HHI", 1, 2, 4) + b"\xff\xd8\xff\xd9" + struct.pack("<HHI", 14, 8, 2) + b"\xff\xd9"
monitors = struct.pack("<II", 1, 0) + struct.pack("<IiiIIB3x", 0, 0, 0, 1920, 1080, 1) + b"DISPLAY1".ljust(32, b"\0")
drawing = struct.pack("<IBBHIfII", 3, 7, 1, 2, 0xFF00FF00, 4.0, 0, 2) + struct.pack("<ffff", 0.1, 0.2, 0.3, 0.4) + "Hi".encode("utf-16-le")
seeds = {
    0: hello, 1: struct.pack("<I", 3), 2: desc, 3: struct.pack("<HH", 15, 9) + tiles, 4: monitors,
    5: struct.pack("<I", 5), 6: struct.pack("<II", 1, 5) + b"hello", 7: struct.pack("<QI", 1234, 20),
    8: struct.pack("<QII", 1234, 900, 60), 9: struct.pack("<ffB3xI", 0.5, 0.5, 1, 0), 10: drawing,
    11: struct.pack("<I", 1), 12: struct.pack("<ffIB3x", 0.5, 0.5, 0, 1), 13: struct.pack("<BBH", 80, 30, 1100),
    14: struct.pack("<I", 1), 15: struct.pack("<BBxx", 1, 1), 16: struct.pack("<ffBBh", 0.5, 0.5, 1, 0, 0),
    17: struct.pack("<HHBBH", 0x41, 0x1E, 1, 0, 0), 18: struct.pack("<I", 2) + "ok".encode("utf-16-le"),
    19: struct.pack("<I", 1), 20: struct.pack("<IHH", 48000, 2, 16), 21: b"\x02" + struct.pack("<II", 1, 2) + b"\0" * 8,
    22: struct.pack("<ffI", 0.5, 0.5, 1), 23: struct.pack("<IB3x", 1500, 1) + b"Ann".ljust(32, b"\0"),
    24: struct.pack("<I", 1) + b"123456789".ljust(16, b"\0") + b"HOST".ljust(32, b"\0"),
    25: struct.pack("<Q", 42), 26: struct.pack("<IIII", 0, 2, 10, 0),
}
for selector, payload in seeds.items():
    put("tvx_fuzz_messages", "seed-%02d" % selector, bytes([selector]) + payload)
for name, t, payload in [("hello", 0x01, hello), ("registration", 0x30, seeds[24]), ("claim", 0x33, seeds[25]),
                         ("status", 0x35, b"")]:
    put("tvx_fuzz_relay_first_frame", name, struct.pack("<H", t) + payload)
# Registrations classic and extended (features, then the owner secret); tickets with and without
# the viewer's source.
put("tvx_fuzz_relay_registration", "classic", seeds[24])
put("tvx_fuzz_relay_registration", "owned", seeds[24] + struct.pack("<I", 7) + bytes(range(1, 33)))
put("tvx_fuzz_relay_registration", "no-secret", seeds[24] + struct.pack("<I", 2) + b"\0" * 32)
put("tvx_fuzz_relay_ticket_offer", "classic", struct.pack("<Q", 42))
put("tvx_fuzz_relay_ticket_offer", "ipv4", struct.pack("<QB", 42, 9) + b"127.0.0.9")
put("tvx_fuzz_relay_ticket_offer", "ipv6", struct.pack("<QB", 42, 11) + b"2001:db8::1")
# The picture decoder: a copy, tables of quality 62 (standard tables scaled), and rectangles of
# each form (a deflated palette, packed palette bits, lossless rows, an abbreviated JPEG header).
import zlib
def number(v):
    out = b""
    while v >= 0x80:
        out += bytes([v & 0x7F | 0x80])
        v >>= 7
    return out + bytes([v])
def deflate(raw):
    z = zlib.compressobj(6, zlib.DEFLATED, -15)
    return z.compress(raw) + z.flush()
def rects(entries):
    out = number(1) + number(len(entries))
    for x, y, w, h, form, param, data in entries:
        out += bytes([form | param << 4]) + b"".join(number(v) for v in (x, y, w, h))
        out += (b"" if form == 1 else number(len(data))) + data
    return out
put("tvx_fuzz_picture_forms", "copy",
    b"\0" + number(1) + number(1) + b"".join(number(v) for v in (0, 16, 0, 0, 100, 80)))
put("tvx_fuzz_picture_forms", "rects", b"\2" + rects([
    (0, 0, 16, 8, 1, 0, b"\1\2\3"),
    (16, 0, 16, 8, 2, 1, b"\0\0\0\xff\xff\xff" + deflate(b"\xaa\x55" * 8)),
    (32, 8, 16, 8, 5, 1, b"\0\0\0\xff\xff\xff" + b"\xaa\x55" * 8),
    (32, 0, 8, 8, 3, 0, deflate(bytes(range(192)))),
    (40, 0, 16, 16, 4, 0, b"\xff\xd8\xff\xc0\x00\x11\x08\x00\x10\x00\x10\x03\x01\x11\x00\x02\x11\x01\x03\x11\x01\xff\xd9"),
]))
# Key exchange and records: the selector, then a type and a payload of the right size, or the
# bytes to seal, or the message to change in a whole exchange.
put("tvx_fuzz_secure", "host-reply", b"\x00" + struct.pack("<HI", 0x51, 1) + bytes(range(96)))
put("tvx_fuzz_secure", "viewer-share", b"\x01" + struct.pack("<H", 0x50) + bytes([40]) + struct.pack("<II", 1, 1) + bytes.fromhex("d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157") + struct.pack("<H", 0x52) + b"\0" * 64)
put("tvx_fuzz_secure", "viewer-refusal", b"\x01" + struct.pack("<H", 0x81) + bytes([4]) + struct.pack("<I", 1))
put("tvx_fuzz_secure", "open", b"\x02" + struct.pack("<HH", 0x82, 1) + bytes(range(48)))
put("tvx_fuzz_secure", "seal", b"\x03" + struct.pack("<H", 5) + b"clipboard text")
for message in range(4):
    put("tvx_fuzz_secure", "exchange-%d" % message, b"\x04" + bytes([message]) + struct.pack("<HB", 9, 0x40))
# Chat and files: each message, then an exchange that accepts an offer, takes a chunk and its end,
# and one where our own offer is answered and sends.
offer = struct.pack("<IIQB", 1, 1, 5, 3) + b"Ann" + struct.pack("<QH", 5, 5) + b"a.txt"
chunk = struct.pack("<IIQ", 1, 0, 0) + b"hello"
end = struct.pack("<II", 1, 0) + bytes.fromhex("324dcf027dd4a30a932c441f365a25e86b173defa4b8e58948253471b81b72cf")
def framed(t, payload):
    return struct.pack("<HH", t, len(payload)) + payload
transfer = {
    "extras": b"\x00" + struct.pack("<IB", 3, 4) + b"Host" + bytes(range(16)),
    "say": b"\x01" + struct.pack("<I", 5) + b"hello",
    "line": b"\x02" + struct.pack("<IqIB", 1, 1765000000000000, 0, 3) + b"Ann" + struct.pack("<I", 2) + b"hi",
    "offer": b"\x03" + offer, "answer": b"\x04" + struct.pack("<IB", 1, 1), "chunk": b"\x05" + chunk,
    "end": b"\x06" + end, "cancel": b"\x07" + struct.pack("<IBI", 1, 1, 6), "progress": b"\x08" + struct.pack("<IQ", 1, 5),
    "complete": b"\x09" + struct.pack("<I", 1), "ticket": b"\x0a" + bytes(range(16)),
    "receive": b"\x0b" + framed(0xC0, offer) + framed(0, b"\x01\x01") + framed(0xC2, chunk) + framed(0xC3, end),
    "send": b"\x0b" + framed(0xC1, struct.pack("<IB", 1, 1)) + framed(0, b"\x00") * 4 + framed(0xC5, struct.pack("<IQ", 1, 65536)),
}
for name, data in transfer.items():
    put("tvx_fuzz_transfer", name, data)
PY

status=0
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  artifacts="$build/artifacts/$target/"
  mkdir -p "$corpus" "$artifacts"
  echo "== $target for ${seconds}s"
  if ! "$build/tests/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$artifacts" "$corpus" "$seeds/$target" 2>"$build/$target.log"; then
    echo "FAILED: $target (see $build/$target.log and $artifacts)"
    status=1
  fi
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|Done)" "$build/$target.log" || true
done
exit $status
