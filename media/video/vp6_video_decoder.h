// media/video/vp6_video_decoder.h: VP6VideoDecompressor, the
// VideoDecompressor of codecs 4 (VP6) and 5 (VP6 with alpha): it unpacks
// stream messages and embedded frames, drives a picture decoder and, for
// alpha video, a second decoder whose luma plane becomes the picture's alpha
// plane, applies the stream's crop, publishes the picture, and on machines
// with two or more processors decodes the stream's next queued frame ahead
// on a worker thread while the stream catches up.
//
// Threads: the main thread runs every VideoDecompressor operation; the
// worker only decodes the pending copy into the picture decoder between a
// start signal and its done signal. The main thread touches the picture
// decoder and the pending fields only while no decode ahead runs (after
// waiting for the done signal).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

#include "media/video/video_decoder_base.h"
#include "media/video/vp6_picture_decoder.h"
#include "platform/host/worker_thread.h"

// The stream side of the look-ahead: its queue of video messages, read
// under the stream's video queue lock (the stream implements it).
class VideoMessageQueue {
 public:
  virtual void lockVideoQueue() = 0;
  virtual void unlockVideoQueue() = 0;
  // The first queued video message (later ones through m_next); null when
  // none. Called only between lock and unlock.
  [[nodiscard]] virtual VLMessage* firstVideoMessage() = 0;

 protected:
  ~VideoMessageQueue() = default;
};

class VP6VideoDecompressor final : public VideoDecoderBase {
 public:
  // Threading modes.
  static constexpr std::int32_t kNoWorker = 0;
  static constexpr std::int32_t kWorker = 1;
  static constexpr std::int32_t kUndecided = 2;

  VP6VideoDecompressor(CorePlayer* player, void* owner);
  ~VP6VideoDecompressor() override;

  [[nodiscard]] std::int32_t codecId(std::int32_t index) const override {
    return index == 0 ? kCodecVp6 : index == 1 ? kCodecVp6Alpha : -1;
  }
  std::int32_t decodeMessage(SObject* object, VLMessage* message, bool direct, bool skip) override;
  std::int32_t decodeFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  [[nodiscard]] bool isKeyFrame(SObject* object, const std::uint8_t* data, std::int32_t length) override;
  [[nodiscard]] const VideoPicture* frameSource() override { return m_main != nullptr ? &m_picture : nullptr; }

  // The stream's queue the look-ahead reads (null: no look-ahead).
  void setMessageQueue(VideoMessageQueue* queue) { m_queue = queue; }
  // The processor count the threading decision uses (taken from the host
  // until set); only before the first message counts.
  void setProcessorCount(std::int32_t count) { m_processorCount = count; }
  [[nodiscard]] std::int32_t threadingMode() const { return m_threadingMode; }
  [[nodiscard]] bool decodeAheadPending() const { return m_pendingData != nullptr; }
  [[nodiscard]] std::int32_t displayWidth() const { return m_displayWidth; }
  [[nodiscard]] std::int32_t displayHeight() const { return m_displayHeight; }

 private:
  std::int32_t decodeVp6(SObject* object, const std::uint8_t* data, std::int32_t length, bool alpha, bool direct,
                         bool skip);
  // Publishes the main picture at the display size; 0, or 7 when the
  // decoder's last decode failed or its frame is smaller than that size.
  std::int32_t publish(Vp6PictureDecoder& decoder, VideoPicture& picture);
  // True when publish would take the decoder's last frame.
  [[nodiscard]] bool publishable(const Vp6PictureDecoder& decoder) const;
  void startWorker();
  void stopWorker();
  void workerLoop();
  void lookAhead();
  // Waits for a decode ahead to finish and forgets it.
  void cancelPending();
  [[nodiscard]] bool matchesPending(const VLMessage& message) const;
  // The decode-ahead result, if one is pending (the worker has finished).
  bool takePending();

  Vp6PictureDecoder* m_main = nullptr;
  Vp6PictureDecoder* m_alphaDecoder = nullptr;
  VideoPicture m_picture;
  VideoPicture m_alphaPicture;
  std::int32_t m_displayWidth = 0, m_displayHeight = 0;
  std::int32_t m_cropH = -1, m_cropV = -1;
  std::int32_t m_threadingMode = kUndecided;
  std::int32_t m_processorCount = 0;  // 0: ask the host
  TThreadWait* m_start = nullptr;
  TThreadWait* m_done = nullptr;
  std::thread m_worker;
  std::atomic<bool> m_stop{false};
  VideoMessageQueue* m_queue = nullptr;
  VLMessage* m_pendingCopy = nullptr;           // owned
  const std::uint8_t* m_pendingData = nullptr;  // non-null: a decode ahead is pending
  std::int32_t m_pendingLength = 0;
  // After a cancelled decode ahead the picture decoder has run one frame
  // ahead of the stream: only a key frame puts it right again.
  bool m_needKeyFrame = false;
};
