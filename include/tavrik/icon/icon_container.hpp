// Icons inside programs and animations: recognising a container from its
// bytes, listing the icon and cursor groups it holds, and building any one
// group as the standalone .ico / .cur file it describes.
//
// Containers: 32- and 64-bit programs and libraries (MZ + PE header: the
// resource directory's type 14 icon groups over type 3 images and type 12
// cursor groups over type 1 images), compiled resource files (.res: the same
// types, one entry after another), 16-bit programs and libraries (MZ + NE
// header: types 0x800E / 0x800C over 0x8003 / 0x8001), and animated cursors
// (RIFF ... ACON: every "icon" chunk of the "fram" list is a complete icon or
// cursor file). Other MZ programs (DOS, LE, LX) hold no groups. Anything
// else is an ordinary icon file.
//
// Everything is read from the caller's memory; every offset, count and length
// in the data is checked against the data before it is used. The functions
// keep no state between calls and may be called from several threads at once
// (on different records, or reading the same record).
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavrik {

inline constexpr int ICON_CONTAINER_ICO = 0;  // a plain .ico / .cur file
inline constexpr int ICON_CONTAINER_PE = 1;   // MZ + "PE\0\0"
inline constexpr int ICON_CONTAINER_NE = 2;   // MZ + "NE"
inline constexpr int ICON_CONTAINER_ANI = 3;  // "RIFF" size "ACON"
inline constexpr int ICON_CONTAINER_RES = 4;  // a compiled resource file (.res)
inline constexpr int ICON_CONTAINER_MZ = 5;   // MZ with neither header: no groups

inline constexpr int ICON_GROUP_ICON = 1;    // an icon group: builds an .ico
inline constexpr int ICON_GROUP_CURSOR = 2;  // a cursor group: builds a .cur
inline constexpr int ICON_GROUP_FRAME = 3;   // an animation frame: a whole file

// The kind of container the bytes hold, one of ICON_CONTAINER_*. It agrees
// with icon_input_kind on the same bytes: PROGRAM gives PE, NE or MZ,
// ANIMATION gives ANI, RESOURCES gives RES, and every other input kind
// (icons, cursors, pictures, unknown bytes) gives ICO.
int icon_container_kind(const unsigned char* data, std::size_t size);

// What an input is, told by its first bytes alone, before it is read whole.
inline constexpr int ICON_INPUT_UNKNOWN = 0;    // none of the kinds below
inline constexpr int ICON_INPUT_ICON = 1;       // .ico: reserved 0, type 1, entries
inline constexpr int ICON_INPUT_CURSOR = 2;     // .cur: reserved 0, type 2, entries
inline constexpr int ICON_INPUT_PROGRAM = 3;    // "MZ": a program or library (PE, NE or DOS)
inline constexpr int ICON_INPUT_ANIMATION = 4;  // "RIFF" size "ACON"
inline constexpr int ICON_INPUT_RESOURCES = 5;  // a compiled resource file (.res)
inline constexpr int ICON_INPUT_PNG = 6;        // pictures that are no icon
inline constexpr int ICON_INPUT_JPEG = 7;
inline constexpr int ICON_INPUT_BMP = 8;
inline constexpr int ICON_INPUT_GIF = 9;

// Bytes from the start of an input that icon_input_kind looks at; fewer are
// enough for a shorter input.
inline constexpr std::size_t ICON_INPUT_HEAD_SIZE = 32;

// The kind of input whose first `size` bytes (at most ICON_INPUT_HEAD_SIZE
// are looked at) are at head, one of ICON_INPUT_*. An input shorter than an
// icon's 6-byte header whose bytes begin one (00 00 01 00 / 00 00 02 00) is
// an icon or cursor cut short; an empty input is unknown.
int icon_input_kind(const unsigned char* head, std::size_t size);

// The word for a picture kind: "PNG", "JPEG", "BMP", "GIF"; null for the
// other kinds.
const char* icon_input_picture_word(int kind);

// One group of a container, in the order the container stores them.
struct IconGroup {
  int kind;                     // ICON_GROUP_*
  std::uint32_t id;             // integer name; for a frame, its index from 0
  std::size_t name_offset;      // string name: offset of its characters in the data
  std::uint32_t name_length;    // string name: characters; 0 for an integer name
  std::uint8_t name_wide;       // 1: UTF-16LE characters (PE), 0: single bytes (NE)
  std::uint16_t language;       // language ID (PE); 0 elsewhere
  std::uint8_t shared_name;     // 1: the same kind and name exist in several languages
  std::size_t data_offset;      // the group resource (or the frame file) in the data
  std::size_t data_size;        // bytes of it present in the data
  // The index of the first group that builds the same file from the same
  // bytes: of the same kind, over the same group resource (same offset and
  // size in the data), whose language picks the same images. This group's
  // own index when it is the first; a frame is always its own.
  std::size_t same_as;
};

// A container's groups. Filled by icon_container_open, released by
// icon_container_close; the record points into the caller's data, which must
// outlive it. The fields after `groups` belong to this module.
struct IconContainer {
  int kind;                 // ICON_CONTAINER_*
  int damaged;              // 1: part of the container could not be read
  std::size_t group_count;
  IconGroup* groups;
  const unsigned char* data;
  std::size_t size;
  void* images;             // the image resources, for building groups
  std::size_t image_count;
};

// Reads the container's group list. 0 when the list was read whole; -1 when
// something could not be read (container->damaged is then 1 and the groups
// that could be read are listed) or memory ran out. Damage is any part of
// the container that could not be read whole: its headers or resource
// table, an icon or cursor group resource (shorter than its header or than
// the entries it counts), an image resource, an animation's "anih" header (one
// under 36 bytes; a missing one only leaves no playing order) or a chunk; it is set also when no group at all could be read. A program
// without a resource table, or whose table holds no icon or cursor groups,
// and an MZ program of another kind (ICON_CONTAINER_MZ) are not damaged. A
// plain icon file gives kind ICON_CONTAINER_ICO, no groups and 0. Always
// leaves a record that icon_container_close accepts.
int icon_container_open(IconContainer* container, const unsigned char* data, std::size_t size);
void icon_container_close(IconContainer* container);

// A built group: the .ico / .cur file (a frame's file as stored), allocated
// with malloc and released by the caller with free (null when count is 0 and
// nothing was built).
struct IconGroupFile {
  unsigned char* data;
  std::size_t size;
  std::uint16_t count;   // directory entries kept; 0: an empty group to skip
};

// Builds group `index`: the directory, then the images one after another in
// group order, each entry's size that of its image's data. An image that
// several entries name (the same bytes of the data) is laid once, at its
// first entry's place, and the later entries point at it, so the file is
// at most the directory plus each image named once, and its image bytes
// never exceed the container's size. A cursor image's 4-byte hotspot
// becomes the entry's planes and bit count and is left out of the image; a
// cursor group's doubled height is halved, and when that disagrees with the
// image's own header (the bitmap's height / 2, a PNG's height) the header's
// is taken (a side of 256 is 0 in the directory). An entry whose image is
// missing is left out. 0 when every part of the group was read; -1 when the
// group is damaged (the file holds what could be read), the index is out of
// range or memory ran out. The work is linear in the group resource's size
// plus the image bytes laid.
int icon_group_build(const IconContainer* container, std::size_t index, IconGroupFile* out);

// The display name of group `index` for a file shown as `file_name`:
// "<file>.<name>", where name is "cursor-" for a cursor group, then the
// string name (characters other than ASCII letters, digits, '_' and '-'
// become '_', one per character) or the decimal ID, then "-<language>" when
// the name exists in several languages; a frame's name is its index.
// Writes at most `cap` bytes including the terminating zero; returns the
// name's length, or -1 when it does not fit (or the index is out of range).
int icon_group_display_name(const IconContainer* container, std::size_t index,
                            const char* file_name, char* out, std::size_t cap);

// An animated cursor's playing order, from its "anih", "seq " and "rate" chunks.
struct IconAnimation {
  std::uint32_t frame_count;   // frames in the "fram" list the groups give
  std::uint32_t step_count;    // steps of the sequence
  std::uint32_t default_rate;  // the header's display rate, in jiffies (1/60 s)
  std::uint32_t* sequence;     // step_count frame indices (the "seq " chunk, else 0, 1, 2, ...)
  std::uint32_t* rates;        // step_count jiffies per step (the "rate" chunk, else default_rate)
};
// 0 when the container is an animation whose header was read; the arrays come
// from malloc and are released by icon_animation_release. -1 otherwise.
//
// The first top-level "anih", "seq " and "rate" chunks are read; the header
// must hold its 36 bytes. Frames are those of the group list (frame_count is
// the container's group count), whatever the header's frame count says.
// With a "seq " chunk the steps are its entries, at most the header's step
// count when that is not 0; without one, frame i is step i, for at most the
// header's step count when that is not 0. A step naming a frame that does
// not exist is left out, with its rate. Rates come from the "rate" chunk by
// step position, and default_rate for steps past its end. Chunks cut short
// give their whole entries. The arrays are null when step_count is 0; they
// hold at most one entry per 4 bytes of data, or per frame.
int icon_animation_read(const IconContainer* container, IconAnimation* out);
void icon_animation_release(IconAnimation* animation);

}  // namespace tavrik
