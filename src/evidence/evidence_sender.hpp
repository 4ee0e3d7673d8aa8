#pragma once
// The sending end of an evidence log. Copies are clones of one sender: the log's writer thread ends
// once the last copy is gone and every queued line is written.

#include <future>
#include <memory>
#include <string>

#include "json/json.hpp"

namespace orv::evidence {

class LineChannel;

class EvidenceSender {
 public:
  EvidenceSender() = default;  // sends nothing
  explicit EvidenceSender(std::shared_ptr<LineChannel> channel);

  // Serialises `record` as one compact line (sorted keys) and queues it. Never blocks on the disk
  // and never fails visibly: once the writer has ended the line is dropped.
  void send(const json::Value& record) const noexcept;
  // Queues an already serialised record (one JSON text without its line end).
  void send_line(std::string line) const noexcept;

  // Ready once the writer thread has written what it could and closed the file.
  std::shared_future<void> finished() const;

 private:
  struct Handle;
  std::shared_ptr<Handle> handle_;
};

}  // namespace orv::evidence
