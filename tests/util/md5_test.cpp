// MD5: the RFC 1321 test suite, padding boundaries, how input is split, the
// hex form, the file calls and their failures, and agreement with OpenSSL and
// md5sum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "test_support.hpp"
#include "tavrik/util/md5.hpp"

#if defined(TAVRIK_HAVE_OPENSSL)
#include <openssl/evp.h>
#endif

namespace tavrik {
namespace {

std::string hex_of(const std::string& data) {
  char hex[MD5_HEX_SIZE];
  md5_buffer_hex(data.data(), static_cast<std::uint32_t>(data.size()), hex);
  return hex;
}

std::string hex_of_digest(const unsigned char digest[16]) {
  char hex[MD5_HEX_SIZE];
  md5_to_hex(digest, hex);
  return hex;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::vector<unsigned char> random_bytes(std::mt19937& rng, std::size_t n) {
  std::vector<unsigned char> v(n);
  for (auto& b : v) b = static_cast<unsigned char>(rng());
  return v;
}

// The test suite of RFC 1321, appendix A.5, through every entry point that
// takes the message whole: buffer, string, and file.
TEST(Md5, Rfc1321TestSuite) {
  struct Case {
    const char* text;
    const char* digest;
  };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890123456789"
       "0",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  test::ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string want = upper(c.digest);
    EXPECT_EQ(hex_of(c.text), want);

    Md5Context ctx;
    md5_init(&ctx);
    md5_update_string(&ctx, c.text);
    unsigned char digest[16];
    md5_final(digest, &ctx);
    EXPECT_EQ(hex_of_digest(digest), want);

    const std::string path = dir.file("msg.bin");
    test::write_file(path, std::vector<unsigned char>(c.text, c.text + std::strlen(c.text)));
    char hex[MD5_HEX_SIZE];
    ASSERT_EQ(md5_file_hex(path.c_str(), hex), 0);
    EXPECT_EQ(std::string(hex), want);
  }
}

// Messages around the points where the padding changes shape: up to 55 bytes
// the length fits in the last block, from 56 on it needs one more. Digests
// from md5sum.
TEST(Md5, PaddingBoundaries) {
  struct Case {
    std::size_t length;
    const char* digest;
  };
  const Case cases[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},  {56, "3b0c8ac703f828b04c6c197006d17218"},
      {63, "b06521f39153d618550606be297466d5"},  {64, "014842d480b571495a4a0363793f7367"},
      {65, "c743a45e0d2e6a95cb859adae0248435"},  {119, "8a7bd0732ed6a28ce75f6dabc90e1613"},
      {120, "5f61c0ccad4cac44c75ff505e1f1e537"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    EXPECT_EQ(hex_of(std::string(c.length, 'a')), upper(c.digest));
  }
}

// However the message is cut into updates, the digest is that of the whole;
// an update of length 0 changes nothing.
TEST(Md5, SplitFeedsEqualOneShot) {
  std::mt19937 rng(1321);
  const std::vector<unsigned char> msg = random_bytes(rng, 1000);
  unsigned char whole[16];
  md5_buffer(msg.data(), static_cast<std::uint32_t>(msg.size()), whole);

  for (std::size_t piece : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 127u, 200u, 999u}) {
    SCOPED_TRACE(piece);
    Md5Context ctx;
    md5_init(&ctx);
    for (std::size_t at = 0; at < msg.size(); at += piece) {
      const std::size_t n = std::min(piece, msg.size() - at);
      md5_update(&ctx, msg.data() + at, static_cast<std::uint32_t>(n));
      md5_update(&ctx, msg.data(), 0);
    }
    unsigned char digest[16];
    md5_final(digest, &ctx);
    EXPECT_EQ(0, std::memcmp(digest, whole, 16));
  }
}

// The bit count crosses 2^32 (a carry into the high word) and a single update
// of 2^29 bytes or more adds to the high word directly. Digest from md5sum of
// 2^29 + 100 zero bytes.
TEST(Md5, MessagesBeyondFourGigabits) {
  const std::string want = upper("2fd298086ae19f076b408e275af7598c");
  const std::size_t total = (std::size_t{1} << 29) + 100;
  unsigned char digest[16];

  const std::vector<unsigned char> piece((1u << 20) + 3);  // not a multiple of 64
  Md5Context ctx;
  md5_init(&ctx);
  for (std::size_t at = 0; at < total; at += piece.size()) {
    const std::size_t n = std::min(piece.size(), total - at);
    md5_update(&ctx, piece.data(), static_cast<std::uint32_t>(n));
  }
  EXPECT_EQ(ctx.count[1], 1u) << "2^32 bits carried into the high word";
  md5_final(digest, &ctx);
  EXPECT_EQ(hex_of_digest(digest), want) << "pieces of about 1 MiB";

  std::unique_ptr<unsigned char, decltype(&std::free)> zeros(
      static_cast<unsigned char*>(std::calloc(total, 1)), &std::free);
  if (zeros == nullptr) GTEST_SKIP() << "no 512 MiB block for the single update";
  md5_buffer(zeros.get(), static_cast<std::uint32_t>(total), digest);
  EXPECT_EQ(hex_of_digest(digest), want) << "one update";
}

TEST(Md5, FinalZeroesTheContext) {
  Md5Context ctx;
  md5_init(&ctx);
  md5_update_string(&ctx, "some bytes that stay pending in the buffer");
  unsigned char digest[16];
  md5_final(digest, &ctx);
  const Md5Context zero{};
  EXPECT_EQ(0, std::memcmp(&ctx, &zero, sizeof ctx));
}

TEST(Md5, TransformFoldsOneBlock) {
  // The padded empty message is one block; from the initial state it gives
  // the digest of "".
  unsigned char block[64] = {0x80};
  Md5Context ctx;
  md5_init(&ctx);
  md5_transform(ctx.state, block);
  unsigned char digest[16];
  for (int i = 0; i < 4; ++i) {
    for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<unsigned char>(ctx.state[i] >> (8 * k));
  }
  EXPECT_EQ(hex_of_digest(digest), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(Md5, HexIsUpperCaseWithLeadingZeros) {
  const unsigned char digest[16] = {0x0A, 0xFF, 0x00, 0x01, 0x10, 0x9B, 0xc3, 0x7e,
                                    0,    0,    0,    0,    0,    0,    0,    0x05};
  char hex[MD5_HEX_SIZE];
  std::memset(hex, 'Z', sizeof hex);
  md5_to_hex(digest, hex);
  EXPECT_EQ(std::string(hex, 33), std::string("0AFF0001109BC37E0000000000000005") + '\0');
}

// The only failure of the file calls is a file that cannot be read; they then
// write nothing.
TEST(Md5, UnreadableFilesLeaveOutputsAlone) {
  test::ScratchDir dir;
  const std::string missing = dir.file("missing.bin");
  // A directory opens on Linux but every read of it fails.
  const std::string folder = dir.path();

  for (const std::string& path : {missing, folder}) {
    SCOPED_TRACE(path);
    char hex[MD5_HEX_SIZE];
    std::memset(hex, 'Z', sizeof hex);
    EXPECT_EQ(md5_file_hex(path.c_str(), hex), -1);
    EXPECT_EQ(std::string(hex, sizeof hex), std::string(sizeof hex, 'Z'));

    unsigned char digest[16];
    std::memset(digest, 0x5A, sizeof digest);
    EXPECT_EQ(md5_file(path.c_str(), digest), -1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(digest), 16), std::string(16, 'Z'));

    Md5Context ctx;
    md5_init(&ctx);
    md5_update_string(&ctx, "abc");
    const Md5Context before = ctx;
    EXPECT_EQ(md5_update_file(&ctx, path.c_str()), -1);
    EXPECT_EQ(0, std::memcmp(&ctx, &before, sizeof ctx));
  }
}

TEST(Md5, UpdateFileOnTwoFilesIsTheirConcatenation) {
  test::ScratchDir dir;
  std::mt19937 rng(7);
  const std::vector<unsigned char> a = random_bytes(rng, 3001);  // reads of 1024 and a rest
  const std::vector<unsigned char> b = random_bytes(rng, 77);
  test::write_file(dir.file("a"), a);
  test::write_file(dir.file("b"), b);
  test::write_file(dir.file("empty"), {});

  Md5Context ctx;
  md5_init(&ctx);
  EXPECT_EQ(md5_update_file(&ctx, dir.file("a").c_str()), 0);
  EXPECT_EQ(md5_update_file(&ctx, dir.file("empty").c_str()), 0);
  EXPECT_EQ(md5_update_file(&ctx, dir.file("b").c_str()), 0);
  unsigned char digest[16];
  md5_final(digest, &ctx);

  std::vector<unsigned char> ab = a;
  ab.insert(ab.end(), b.begin(), b.end());
  unsigned char want[16];
  md5_buffer(ab.data(), static_cast<std::uint32_t>(ab.size()), want);
  EXPECT_EQ(hex_of_digest(digest), hex_of_digest(want));
}

TEST(Md5, FileAgreesWithMd5sum) {
  if (!test::have_program("md5sum")) GTEST_SKIP() << "md5sum is not installed (coreutils)";
  test::ScratchDir dir;
  std::mt19937 rng(99);
  const std::string path = dir.file("big.bin");
  test::write_file(path, random_bytes(rng, 300 * 1024 + 17));
  std::string out;
  ASSERT_EQ(test::run("md5sum " + test::quote(path), &out, false), 0);
  char hex[MD5_HEX_SIZE];
  ASSERT_EQ(md5_file_hex(path.c_str(), hex), 0);
  EXPECT_EQ(std::string(hex), upper(out.substr(0, 32)));
}

TEST(Md5, RandomBuffersAgreeWithOpenSsl) {
#if !defined(TAVRIK_HAVE_OPENSSL)
  GTEST_SKIP() << "OpenSSL's libcrypto was not found at configure time (libssl-dev)";
#else
  std::mt19937 rng(20240501);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> evp(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  ASSERT_NE(evp, nullptr);
  for (int round = 0; round < 1000; ++round) {
    // Mostly short messages around the block size, some of several blocks.
    const std::size_t n = round % 10 == 0 ? rng() % 20000 : rng() % 300;
    const std::vector<unsigned char> msg = random_bytes(rng, n);
    unsigned char theirs[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ASSERT_EQ(EVP_DigestInit_ex(evp.get(), EVP_md5(), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(evp.get(), msg.data(), msg.size()), 1);
    ASSERT_EQ(EVP_DigestFinal_ex(evp.get(), theirs, &len), 1);
    ASSERT_EQ(len, 16u);

    // Ours in two updates cut at a random point, so every alignment of the
    // pending bytes meets every length.
    const std::size_t cut = n == 0 ? 0 : rng() % (n + 1);
    Md5Context ctx;
    md5_init(&ctx);
    md5_update(&ctx, msg.data(), static_cast<std::uint32_t>(cut));
    md5_update(&ctx, msg.data() + cut, static_cast<std::uint32_t>(n - cut));
    unsigned char ours[16];
    md5_final(ours, &ctx);
    ASSERT_EQ(hex_of_digest(ours), hex_of_digest(theirs)) << "length " << n << ", cut " << cut;
  }
#endif
}

}  // namespace
}  // namespace tavrik
