// tests/net/rtmp/stream/flv_publish_source.h: what stands in for a camera
// and a microphone in the publishing tests and benchmarks: the tags of an
// FLV file, cut by the stream's own FLV reader, handed one at a time to a
// publishing stream's send path as the capture side would hand them
// (audio and video through the publish queue, data straight to its channel).
#pragma once
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "media/message/vl_message.h"
#include "net/rtmp/stream/byte_stream.h"
#include "net/rtmp/stream/net_stream.h"

namespace publish_test {

class FlvTags final : public ByteStreamOwner {
 public:
  explicit FlvTags(const std::vector<std::uint8_t>& file) {
    ByteStream reader(this);
    reader.append(file.data(), std::uint32_t(file.size()));
  }
  ~FlvTags() override {
    for (VLMessage* m : m_tags) VLMessage::deleteMessage(m);
  }
  FlvTags(const FlvTags&) = delete;
  FlvTags& operator=(const FlvTags&) = delete;

  void takeAppendedMessage(VLMessage* message) override { m_tags.push_back(message); }
  std::uint32_t appendedStreamId() override { return 1; }

  [[nodiscard]] std::size_t size() const { return m_tags.size(); }
  [[nodiscard]] const VLMessage& at(std::size_t i) const { return *m_tags[i]; }
  // Hands a copy of tag i to the stream, stamped with its stream id.
  void publish(NetStream& stream, std::size_t i) const {
    VLMessage* copy = m_tags[i]->clone(nullptr);
    copy->setStreamId(stream.m_streamId);
    stream.sendStreamMessage(copy, int(VLMessage::kind(*copy)), true);
  }

 private:
  std::vector<VLMessage*> m_tags;
};

inline std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace publish_test
