/*
 * Assembles icon files, the bitmaps inside them and short PNG or JPEG look-alikes as byte vectors
 * in memory. Multi-byte fields go through le16 and le32, which append little-endian bytes whatever
 * the host's byte order. A test passes the result of build_dib, fake_png or fake_jpeg as an
 * entry's data, and build_icon then lays out directory and data. Values are written without
 * checks, which lets a test state a header that contradicts its data.
 */
#include "icon_builder.hpp"

namespace tavrik::test {

namespace {
void le16(std::vector<unsigned char>& v, std::uint32_t x) {
  v.push_back(static_cast<unsigned char>(x));
  v.push_back(static_cast<unsigned char>(x >> 8));
}
void le32(std::vector<unsigned char>& v, std::uint32_t x) {
  le16(v, x & 0xFFFF);
  le16(v, x >> 16);
}
}  // namespace

std::vector<unsigned char> build_icon(const std::vector<IconEntry>& entries, std::uint16_t type) {
  std::vector<unsigned char> out;
  le16(out, 0);
  le16(out, type);
  le16(out, static_cast<std::uint32_t>(entries.size()));
  // Data starts right behind the 6-byte header and the 16-byte entries: three entries give 6 + 48
  // = 54.
  std::uint32_t offset = static_cast<std::uint32_t>(6 + 16 * entries.size());
  for (const auto& e : entries) {
    out.push_back(e.width);
    out.push_back(e.height);
    out.push_back(e.color_count);
    out.push_back(0);
    le16(out, 1);
    le16(out, e.bit_count);
    le32(out, e.override_size ? e.size : static_cast<std::uint32_t>(e.data.size()));
    le32(out, e.override_offset ? e.offset : offset);
    // Advances by the real data length even when the entry states another size or offset, so a
    // false entry does not shift the ones after it.
    offset += static_cast<std::uint32_t>(e.data.size());
  }
  for (const auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
  return out;
}

std::vector<unsigned char> build_dib(int width, int height, int depth,
                                     const std::vector<std::array<unsigned char, 4>>& palette,
                                     const std::vector<unsigned char>& rows, std::size_t mask_bytes,
                                     unsigned char mask_fill) {
  std::vector<unsigned char> out;
  le32(out, 40);
  le32(out, static_cast<std::uint32_t>(width));
  le32(out, static_cast<std::uint32_t>(2 * height));
  le16(out, 1);
  le16(out, static_cast<std::uint32_t>(depth));
  for (int i = 0; i < 6; ++i) le32(out, 0);
  for (const auto& q : palette) out.insert(out.end(), q.begin(), q.end());
  out.insert(out.end(), rows.begin(), rows.end());
  out.insert(out.end(), mask_bytes, mask_fill);
  return out;
}

std::vector<unsigned char> build_dib(const DibSpec& spec) {
  std::vector<unsigned char> out;
  le32(out, spec.header);
  le32(out, static_cast<std::uint32_t>(spec.width));
  le32(out, static_cast<std::uint32_t>(2 * spec.height));
  le16(out, 1);
  le16(out, static_cast<std::uint32_t>(spec.depth));
  le32(out, spec.compression);
  le32(out, spec.image_size);
  le32(out, 0);
  le32(out, 0);
  le32(out, spec.used);
  le32(out, 0);
  if (spec.header > 40) {
    // BITMAPV4HEADER / BITMAPV5HEADER: masks, colour space "sRGB", the rest 0.
    for (std::size_t i = 0; i < 4; ++i) le32(out, i < spec.masks.size() ? spec.masks[i] : 0);
    le32(out, 0x73524742);
    // By now 40 + 16 + 4 = 60 bytes are written; this pads with zeros to 108 or 124. A header
    // value between 41 and 59 would cut fields off instead.
    out.resize(spec.header, 0);
  } else {
    for (const std::uint32_t m : spec.masks) le32(out, m);
  }
  for (const auto& q : spec.palette) out.insert(out.end(), q.begin(), q.end());
  out.insert(out.end(), spec.bits.begin(), spec.bits.end());
  out.insert(out.end(), spec.mask.begin(), spec.mask.end());
  return out;
}

std::vector<unsigned char> fake_png(std::size_t size) {
  std::vector<unsigned char> v = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  for (std::size_t i = v.size(); i < size; ++i) v.push_back(static_cast<unsigned char>(i * 7));
  // Cuts the signature itself when size is below 8; the loop above then adds nothing.
  v.resize(size);
  return v;
}

std::vector<unsigned char> fake_jpeg(std::size_t size) {
  std::vector<unsigned char> v = {0xFF, 0xD8, 0xFF, 0xE0};
  for (std::size_t i = v.size(); i < size; ++i) v.push_back(static_cast<unsigned char>(i * 5));
  v.resize(size);
  return v;
}

}  // namespace tavrik::test
