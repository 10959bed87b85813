// The exchange against the published vectors of the CPace draft for ristretto255 / SHA-512
// (initiator-responder setting), and its refusal of invalid shares.
#include "net/cpace.h"

#include <gtest/gtest.h>

#include <numeric>

#include "secure_test_util.h"

namespace tvx {
namespace {

using testing::Hex;
using testing::ToHex;

// Parses the hex and wraps its first kScalarSize bytes as a scalar, so the hex must decode to at
// least that many bytes; the draft's 64-digit scalars give 32.
cpace::Scalar ScalarOf(std::string_view hex) {
  const auto bytes = Hex(hex);
  return cpace::Scalar(std::span<const std::uint8_t, cpace::kScalarSize>(bytes.data(), cpace::kScalarSize));
}

cpace::Bytes Text(std::string_view text) { return cpace::Bytes(text.begin(), text.end()); }

TEST(CpaceTest, StringHelpersMatchTheDraft) {
  cpace::Bytes range127(127), range128(128);
  std::iota(range127.begin(), range127.end(), 0);
  std::iota(range128.begin(), range128.end(), 0);
  struct Case {
    cpace::Bytes input;
    std::string prefixHex;  // what comes before the bytes themselves
  };
  // PrependLen writes the length seven bits per byte, with the high bit set on every byte but the
  // last. So 127 fits in one byte as 7f, while 128 needs two: 80 for the zero low bits, then 01
  // for the carried 1.
  const Case cases[] = {{{}, "00"}, {Text("1234"), "04"}, {range127, "7f"}, {range128, "8001"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input.size());
    EXPECT_EQ(ToHex(cpace::PrependLen(c.input)), c.prefixHex + ToHex(c.input));
  }
  // LvCat gives each item its own length prefix and concatenates the items in order, so the empty
  // item still costs its 00 byte.
  EXPECT_EQ(ToHex(cpace::LvCat({Text("1234"), Text("5"), Text(""), Text("678")})), "043132333401350003363738");
  // Both transcripts keep the argument order: the first share and its party text, then the second
  // share and its party text, each length-prefixed.
  EXPECT_EQ(ToHex(cpace::TranscriptIr(Text("123"), Text("PartyA"), Text("234"), Text("PartyB"))),
            "03313233065061727479410332333406506172747942");
  EXPECT_EQ(ToHex(cpace::TranscriptIr(Text("3456"), Text("PartyA"), Text("2345"), Text("PartyB"))),
            "043334353606506172747941043233343506506172747942");
}

// The draft's inputs for its ristretto255 vectors.
const cpace::Bytes kPrs = Text("Password");
const cpace::Bytes kCi = Hex("0b415f696e69746961746f720b425f726573706f6e646572");
const cpace::Bytes kSid = Hex("7e4b4791d6a8ef019b936c79fb7f2c57");
const cpace::Bytes kAda = Text("ADa");
const cpace::Bytes kAdb = Text("ADb");
constexpr std::string_view kYa = "da3d23700a9e5699258aef94dc060dfda5ebb61f02a5ea77fad53f4ff0976d08";
constexpr std::string_view kYb = "d2316b454718c35362d83d69df6320f38578ed5984651435e2949762d900b80d";

TEST(CpaceTest, GeneratorMatchesTheDraft) {
  const cpace::Bytes text = cpace::GeneratorString(kPrs, kCi, kSid);
  // Counted from the prefixed fields: (1+17) + (1+8 for the password) + (1+100 of padding) +
  // (1+24) + (1+16) = 170. The first three fields come to exactly 128 bytes, one SHA-512 block.
  EXPECT_EQ(text.size(), 170u);  // 100 bytes of padding fill the first hash block
  EXPECT_EQ(ToHex(text),
            "11435061636552697374726574746f3235350850617373776f726464" + std::string(200, '0') +
                "180b415f696e69746961746f720b425f726573706f6e646572107e4b4791d6a8ef019b936c79fb7f2c57");
  const auto g = cpace::CalculateGenerator(kPrs, kCi, kSid);
  ASSERT_TRUE(g);
  EXPECT_EQ(ToHex(*g), "222b6b195fe84b1652badb6f6a3ae3d24341e7306967f0b8115b40d5698c7e56");
  // A password long enough to fill the block on its own gets no padding.
  EXPECT_EQ(cpace::GeneratorString(cpace::Bytes(200, 'x'), {}, {}).size(), 1 + 17 + 2 + 200 + 1 + 1 + 1);
}

TEST(CpaceTest, SharesSecretAndSessionKeyMatchTheDraft) {
  const auto g = cpace::CalculateGenerator(kPrs, kCi, kSid);
  ASSERT_TRUE(g);
  const cpace::Scalar ya = ScalarOf(kYa);
  const cpace::Scalar yb = ScalarOf(kYb);
  // Each share is the party's scalar times the generator; the draft's fixed scalars are used in
  // place of SampleScalar so that the outputs can be compared byte for byte.
  const auto shareA = cpace::ScalarMult(ya, *g);
  const auto shareB = cpace::ScalarMult(yb, *g);
  ASSERT_TRUE(shareA && shareB);
  EXPECT_EQ(ToHex(*shareA), "d6bac480f2c386c394efc7c47adb9925dcd2630b64f240c50f8d0eec482b9157");
  EXPECT_EQ(ToHex(*shareB), "3ea7e0b19560d7c0b0f5734f63b955286dfa8232b5ebe63324e2d9e7433f7258");

  // Each side multiplies its own scalar by the other side's share, and the two products must
  // agree.
  const auto kA = cpace::ScalarMultVfy(ya, *shareB);
  const auto kB = cpace::ScalarMultVfy(yb, *shareA);
  ASSERT_TRUE(kA && kB);
  EXPECT_EQ(ToHex(kA->span()), "80b69a8a76457ab6a4d7f887a4bf6b55a2f80ac19c333f917a05fc9887c8b40f");
  EXPECT_EQ(ToHex(kB->span()), ToHex(kA->span()));

  // DeriveIsk takes sid, the shared point, and each party's share followed by its AD, with the
  // initiator first, and yields the 64-byte key checked below.
  const cpace::Isk isk = cpace::DeriveIsk(kSid, *kA, *shareA, kAda, *shareB, kAdb);
  EXPECT_EQ(ToHex(isk.span()),
            "b69effbf61b51d56401c0f65601abe428de8206feaaf0e32198896dcae7b35cd"
            "2b38950a39dfd5d4a79164614c2984f7daa460b588c1e80c3fa2068af7900447");
}

TEST(CpaceTest, ScalarMultOnValidAndInvalidShares) {
  const cpace::Scalar s = ScalarOf("7cd0e075fa7955ba52c02759a6c90dbbfc10e6d40aea8d283e407d88cf538a05");
  const auto valid = Hex("2c3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c");
  const auto product = cpace::ScalarMultVfy(s, valid);
  ASSERT_TRUE(product);
  EXPECT_EQ(ToHex(product->span()), "7c13645fe790a468f62c39beb7388e541d8405d1ade69d1778c5fe3e7f6b600e");

  struct Case {
    const char* what;
    cpace::Bytes share;
  };
  // Every case must make ScalarMultVfy return nothing. The first share differs from the valid one
  // only in its first byte. The short, long and empty cases show that the length is checked as
  // well as the encoding.
  const Case invalid[] = {
      {"not an element", Hex("2b3c6b8c4f3800e7aef6864025b4ed79bd599117e427c41bd47d93d654b4a51c")},
      {"the identity", cpace::Bytes(32, 0)},
      {"all ones (not canonical)", cpace::Bytes(32, 0xFF)},
      {"short", cpace::Bytes(valid.begin(), valid.end() - 1)},
      {"long", [&] { auto b = valid; b.push_back(0); return b; }()},
      {"empty", {}},
  };
  for (const Case& c : invalid) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(cpace::ScalarMultVfy(s, c.share));
  }
}

TEST(CpaceTest, FreshScalarsAreNonZeroAndDiffer) {
  const cpace::Scalar a = cpace::SampleScalar();
  const cpace::Scalar b = cpace::SampleScalar();
  // Two draws from a working random source should all but never match; the second check compares
  // against 64 hex zeros, that is 32 zero bytes.
  EXPECT_NE(ToHex(a.span()), ToHex(b.span()));
  EXPECT_NE(ToHex(a.span()), std::string(64, '0'));
}

}  // namespace
}  // namespace tvx
