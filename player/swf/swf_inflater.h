// player/swf/swf_inflater.h: the zlib stream of a compressed movie. Each
// chunk of input is inflated into the room the caller gives; input that does
// not fit is a failure (the file is longer than its header says). After the
// end of the zlib stream, further input produces nothing.
#pragma once

#include <zlib.h>

#include <cstdint>

class SwfInflater {
 public:
  SwfInflater() = default;
  ~SwfInflater() { end(); }
  SwfInflater(const SwfInflater&) = delete;
  SwfInflater& operator=(const SwfInflater&) = delete;

  // Sets the stream up (15-bit window); the zlib result is kept: 0 is success.
  int init();
  int initResult() const { return m_initResult; }
  bool ended() const { return m_ended; }

  enum class Status {
    kOk,          // all input consumed
    kEnded,       // the zlib stream ended (now or earlier); later input is ignored
    kOutputFull,  // the output room ran out while input remains
    kError,       // corrupt data or a failed set-up
  };
  struct Result {
    Status status = Status::kError;
    std::uint32_t produced = 0;
    std::uint32_t consumed = 0;
    // Success as a movie load sees it: a full output with input left means
    // the data is longer than the room it was given.
    bool ok() const { return status == Status::kOk || status == Status::kEnded; }
  };
  // One inflate step without flush.
  [[nodiscard]] Result inflateChunk(const std::uint8_t* input, std::uint32_t inputLength, std::uint8_t* output,
                                    std::uint32_t outputLength);
  void end();

 private:
  z_stream m_stream{};
  int m_initResult = Z_STREAM_ERROR;
  bool m_live = false;
  bool m_ended = false;
};
