// api/files/filereference/upload_body.h: UploadBody, the body of a file
// upload read while it is sent: the multipart head, the chosen file's bytes
// straight from disk, the tail (head and tail empty for an unencoded
// upload). The length is fixed when the upload starts, from the file's size
// then: a file that has grown since gives only that many bytes, one that
// has shrunk (or cannot be read) fails the body, never sending a short one.
// Used by the network thread alone once handed to the connection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "api/files/core_file_manager.h"
#include "net/transport/url/curl_network_thread.h"

namespace filereference {

class UploadBody final : public CurlBodySource {
 public:
  // file is open at its first byte.
  UploadBody(std::string head, std::unique_ptr<ISpraxFileReadOnly> file, std::uint32_t fileSize, std::string tail);

  [[nodiscard]] std::int64_t length() const override;
  std::int64_t read(std::uint8_t* out, std::size_t count) override;
  bool rewind() override;

 private:
  std::string m_head;
  std::unique_ptr<ISpraxFileReadOnly> m_file;
  std::uint32_t m_fileSize;
  std::string m_tail;
  std::uint64_t m_position = 0;  // in the whole body
};

}  // namespace filereference
