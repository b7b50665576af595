// tests/net/rtmp/mp4/mp4_box_writer.h: a small writer of MP4 boxes for
// crafted movies: box headers, full boxes of 32-bit words, sample entries
// and complete tracks whose samples lie at offsets 1000 + 10 i.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace mp4_test {

using Bytes = std::vector<std::uint8_t>;

inline void put32(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)});
}

inline Bytes box(const char* type, const Bytes& body) {
  Bytes out;
  put32(out, static_cast<std::uint32_t>(body.size() + 8));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

inline Bytes fullBox(const char* type, std::initializer_list<std::uint32_t> words) {
  Bytes body = {0, 0, 0, 0};
  for (std::uint32_t w : words) put32(body, w);
  return box(type, body);
}

inline Bytes movie(const Bytes& trackBoxes) {
  return cat({box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0}), box("moov", trackBoxes)});
}

inline Bytes visualEntry(const char* type, std::uint16_t width, std::uint16_t height, std::uint16_t frames, const Bytes& ext) {
  Bytes body(8, 0);  // reserved and data reference
  body.insert(body.end(), 16, 0);
  body.insert(body.end(), {std::uint8_t(width >> 8), std::uint8_t(width), std::uint8_t(height >> 8), std::uint8_t(height)});
  body.insert(body.end(), 8 + 4, 0);
  body.insert(body.end(), {std::uint8_t(frames >> 8), std::uint8_t(frames)});
  body.insert(body.end(), 34, 0);
  body.insert(body.end(), {0xFF, 0xFF});
  body.insert(body.end(), ext.begin(), ext.end());
  return box(type, body);
}

inline Bytes audioEntry(const char* type, const Bytes& ext) {
  Bytes body(8, 0);
  body.insert(body.end(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 16, 0, 0, 0, 0, 0x56, 0x22, 0, 0});
  body.insert(body.end(), ext.begin(), ext.end());
  return box(type, body);
}

inline Bytes esds(std::initializer_list<std::uint8_t> config) {
  Bytes body = {0, 0, 0, 0, 3, 25, 0, 1, 0, 4, 17, 0x40, 0x15};
  body.insert(body.end(), 11, 0);
  body.push_back(5);
  body.push_back(static_cast<std::uint8_t>(config.size()));
  body.insert(body.end(), config);
  return box("esds", body);
}

// A complete track: one entry, n samples of the given delta, one per chunk.
inline Bytes fullTrack(const Bytes& entry, std::uint32_t timed, std::uint32_t delta, std::uint32_t chunks) {
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, 1);
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  Bytes stsz = {0, 0, 0, 0};
  put32(stsz, 0);
  put32(stsz, chunks);
  Bytes stco = {0, 0, 0, 0};
  put32(stco, chunks);
  for (std::uint32_t i = 0; i < chunks; ++i) {
    put32(stsz, 10);
    put32(stco, 1000 + 10 * i);
  }
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, timed, delta}), fullBox("stsc", {1, 1, 1, 1}),
                                      box("stsz", stsz), box("stco", stco)}));
  return box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 5000, 0x55C40000}), box("minf", stbl)})));
}

// A complete track of n samples 40 ms apart (timescale 1000), one per
// chunk, the chunks naming the given sample entries in turn; sample i is
// 10 bytes at dataStart + 10 i.
inline Bytes switchingTrack(const std::vector<Bytes>& entries, std::uint32_t n, std::uint32_t dataStart) {
  Bytes stsd = {0, 0, 0, 0};
  put32(stsd, static_cast<std::uint32_t>(entries.size()));
  for (const Bytes& entry : entries) stsd.insert(stsd.end(), entry.begin(), entry.end());
  Bytes stsc = {0, 0, 0, 0}, stsz = {0, 0, 0, 0}, stco = {0, 0, 0, 0};
  put32(stsc, n);
  put32(stsz, 0);
  put32(stsz, n);
  put32(stco, n);
  for (std::uint32_t i = 0; i < n; ++i) {
    put32(stsc, i + 1);
    put32(stsc, 1);
    put32(stsc, static_cast<std::uint32_t>(i % entries.size()) + 1);
    put32(stsz, 10);
    put32(stco, dataStart + 10 * i);
  }
  const Bytes stbl = box("stbl", cat({box("stsd", stsd), fullBox("stts", {1, n, 40}), box("stsc", stsc),
                                      box("stsz", stsz), box("stco", stco)}));
  return box("trak", box("mdia", cat({fullBox("mdhd", {0, 0, 1000, 40 * n, 0x55C40000}), box("minf", stbl)})));
}

// A movie of switching tracks (one list of entries each, n samples each):
// the samples in an 'mdat' after the file type, the movie box last.
inline Bytes switchingMovie(const std::vector<std::vector<Bytes>>& tracks, std::uint32_t n) {
  const Bytes ftyp = box("ftyp", {'i', 's', 'o', 'm', 0, 0, 0, 0});
  const std::uint32_t dataStart = static_cast<std::uint32_t>(ftyp.size()) + 8;
  Bytes trackBoxes;
  for (std::size_t t = 0; t < tracks.size(); ++t)
    trackBoxes = cat({trackBoxes, switchingTrack(tracks[t], n, dataStart + static_cast<std::uint32_t>(t) * 10 * n)});
  Bytes data(tracks.size() * 10 * n);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
  return cat({ftyp, box("mdat", data), box("moov", trackBoxes)});
}

}  // namespace mp4_test
