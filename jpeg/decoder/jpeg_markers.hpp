// JPEG marker codes (ITU-T T.81, Table B.1): the second byte of each FF xx
// marker the decoder tells apart.
#pragma once

namespace tavrik::jpeg {

inline constexpr int SOF0 = 0xC0;  // baseline sequential DCT frame
inline constexpr int SOF2 = 0xC2;  // progressive DCT frame, Huffman coding
inline constexpr int DHT = 0xC4;   // Huffman tables
inline constexpr int RST0 = 0xD0;  // restart markers RST0 .. RST7
inline constexpr int RST7 = 0xD7;
inline constexpr int SOI = 0xD8;   // start of image
inline constexpr int EOI = 0xD9;   // end of image
inline constexpr int SOS = 0xDA;   // start of scan
inline constexpr int DQT = 0xDB;   // quantisation tables
inline constexpr int DRI = 0xDD;   // restart interval
inline constexpr int APP0 = 0xE0;  // application segments APP0 .. APP15
inline constexpr int APP15 = 0xEF;
inline constexpr int COM = 0xFE;   // comment

}  // namespace tavrik::jpeg
