// The committed Huffman code tables are exactly what their generator
// (tools/jpeg_huff_codes_gen.cpp) writes from the table specifications.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.hpp"

namespace tavrik {
namespace {

TEST(JpegHuffCodes, CommittedTablesMatchTheirGenerator) {
  std::string generated;
  ASSERT_EQ(test::run(test::target_program(JPEG_HUFF_CODES_GEN), &generated, false), 0);
  const auto committed = test::read_file(test::source_dir() + "/jpeg/encoder/jpeg_huff_codes.hpp");
  ASSERT_FALSE(committed.empty());
  EXPECT_EQ(generated, std::string(committed.begin(), committed.end()))
      << "regenerate jpeg/encoder/jpeg_huff_codes.hpp with tools/jpeg_huff_codes_gen.cpp";
}

}  // namespace
}  // namespace tavrik
