#include "gif_reader.hpp"

#include <cstring>

namespace tavrik::test {

namespace {

class Cursor {
 public:
  explicit Cursor(const std::vector<unsigned char>& d) : d_(d) {}
  bool has(std::size_t n) const { return n <= d_.size() - pos_; }
  int u8() { return d_[pos_++]; }
  int le16() {
    const int v = d_[pos_] | (d_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  const unsigned char* take(std::size_t n) {
    const unsigned char* p = d_.data() + pos_;
    pos_ += n;
    return p;
  }

 private:
  const std::vector<unsigned char>& d_;
  std::size_t pos_ = 0;
};

// Reads data sub-blocks up to the terminator; false when the file ends first.
bool read_sub_blocks(Cursor& c, std::vector<unsigned char>* data, std::vector<int>* lengths) {
  for (;;) {
    if (!c.has(1)) return false;
    const int n = c.u8();
    if (n == 0) return true;
    if (!c.has(static_cast<std::size_t>(n))) return false;
    const unsigned char* p = c.take(static_cast<std::size_t>(n));
    if (data != nullptr) data->insert(data->end(), p, p + n);
    if (lengths != nullptr) lengths->push_back(n);
  }
}

bool decode_lzw(const std::vector<unsigned char>& data, GifFrameInfo* f, std::string* error) {
  const int min_size = f->min_code_size;
  if (min_size < 2 || min_size > 8) {
    *error = "minimum code size " + std::to_string(min_size);
    return false;
  }
  const int clear = 1 << min_size;
  const int end = clear + 1;
  std::vector<std::vector<unsigned char>> strings(4096);
  int width = min_size + 1;
  int next = clear + 2;
  int prev = -1;
  std::size_t bit = 0;
  const std::size_t total_bits = data.size() * 8;
  for (;;) {
    if (total_bits - bit < static_cast<std::size_t>(width)) {
      *error = "image data ends without an end code";
      return false;
    }
    int code = 0;
    for (int i = 0; i < width; ++i, ++bit) code |= ((data[bit / 8] >> (bit % 8)) & 1) << i;
    f->codes.push_back({code, width});
    if (code == clear) {
      width = min_size + 1;
      next = clear + 2;
      prev = -1;
      for (int i = 0; i < clear; ++i) strings[static_cast<std::size_t>(i)] = {static_cast<unsigned char>(i)};
      continue;
    }
    if (code == end) break;
    std::vector<unsigned char> entry;
    if (prev < 0) {
      if (code >= clear) {
        *error = "first code after a clear is not a colour: " + std::to_string(code);
        return false;
      }
      entry = strings[static_cast<std::size_t>(code)];
    } else {
      const auto& before = strings[static_cast<std::size_t>(prev)];
      if (code < next) {
        entry = strings[static_cast<std::size_t>(code)];
      } else if (code == next) {
        entry = before;
        entry.push_back(before[0]);
      } else {
        *error = "code " + std::to_string(code) + " beyond the dictionary";
        return false;
      }
      if (next < 4096) {
        auto added = before;
        added.push_back(entry[0]);
        strings[static_cast<std::size_t>(next++)] = std::move(added);
        if (next == (1 << width) && width < 12) ++width;
      }
    }
    f->indices.insert(f->indices.end(), entry.begin(), entry.end());
    prev = code;
  }
  if (f->codes.empty() || f->codes.front().value != clear) {
    *error = "image data does not start with a clear code";
    return false;
  }
  return true;
}

}  // namespace

bool read_gif(const std::vector<unsigned char>& file, GifFileInfo* out, std::string* error) {
  *out = GifFileInfo{};
  Cursor c(file);
  if (!c.has(13) || std::memcmp(file.data(), "GIF89a", 6) != 0) {
    *error = "no GIF89a header";
    return false;
  }
  c.take(6);
  out->width = c.le16();
  out->height = c.le16();
  const int flags = c.u8();
  c.take(2);
  if (flags & 0x80) {
    const std::size_t n = 3u << ((flags & 7) + 1);
    if (!c.has(n)) return *error = "short global colour table", false;
    c.take(n);
  }
  GifFrameInfo pending;
  bool have_control = false;
  for (;;) {
    if (!c.has(1)) return *error = "no trailer", false;
    const int kind = c.u8();
    if (kind == 0x3B) {
      out->trailer = true;
      return true;
    }
    if (kind == 0x21) {
      if (!c.has(1)) return *error = "short extension", false;
      const int label = c.u8();
      if (label == 0xF9) {
        if (!c.has(6) || c.u8() != 4) return *error = "bad graphic control extension", false;
        const int f = c.u8();
        pending.disposal = (f >> 2) & 7;
        pending.transparent = (f & 1) != 0;
        pending.delay = c.le16();
        pending.transparent_index = c.u8();
        if (c.u8() != 0) return *error = "graphic control extension not terminated", false;
        have_control = true;
      } else if (label == 0xFF) {
        if (!c.has(12) || c.u8() != 11) return *error = "bad application extension", false;
        const std::string id(reinterpret_cast<const char*>(c.take(11)), 11);
        std::vector<unsigned char> data;
        if (!read_sub_blocks(c, &data, nullptr)) return *error = "short application data", false;
        if (id == "NETSCAPE2.0" && data.size() == 3 && data[0] == 1) {
          out->looping = true;
          out->loop_count = data[1] | (data[2] << 8);
        }
      } else if (!read_sub_blocks(c, nullptr, nullptr)) {
        return *error = "short extension", false;
      }
      continue;
    }
    if (kind != 0x2C) return *error = "unknown block " + std::to_string(kind), false;
    if (!c.has(9)) return *error = "short image descriptor", false;
    GifFrameInfo f = have_control ? pending : GifFrameInfo{};
    pending = GifFrameInfo{};
    have_control = false;
    f.left = c.le16();
    f.top = c.le16();
    f.width = c.le16();
    f.height = c.le16();
    const int image_flags = c.u8();
    if (image_flags & 0x80) {
      f.table_entries = 1 << ((image_flags & 7) + 1);
      const std::size_t n = 3u * static_cast<std::size_t>(f.table_entries);
      if (!c.has(n)) return *error = "short local colour table", false;
      const unsigned char* p = c.take(n);
      f.color_table.assign(p, p + n);
    }
    if (!c.has(1)) return *error = "no minimum code size", false;
    f.min_code_size = c.u8();
    std::vector<unsigned char> data;
    if (!read_sub_blocks(c, &data, &f.sub_blocks)) return *error = "short image data", false;
    if (!decode_lzw(data, &f, error)) {
      *error = "image " + std::to_string(out->frames.size()) + ": " + *error;
      return false;
    }
    out->frames.push_back(std::move(f));
  }
}

}  // namespace tavrik::test
