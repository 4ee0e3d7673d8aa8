#include "evidence/evidence_sender.hpp"

#include <exception>
#include <utility>

#include "evidence/line_channel.hpp"

namespace orv::evidence {

// Shared by every copy of one sender; its end is the end of the sending side.
struct EvidenceSender::Handle {
  explicit Handle(std::shared_ptr<LineChannel> c) : channel(std::move(c)) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { channel->close_sending(); }

  std::shared_ptr<LineChannel> channel;
};

EvidenceSender::EvidenceSender(std::shared_ptr<LineChannel> channel)
    : handle_(std::make_shared<Handle>(std::move(channel))) {}

void EvidenceSender::send(const json::Value& record) const noexcept {
  if (!handle_) return;
  try {
    handle_->channel->send(json::write(record));
  } catch (const std::exception&) {
    // Out of memory: the record is lost, the caller goes on.
  }
}

void EvidenceSender::send_line(std::string line) const noexcept {
  if (!handle_) return;
  try {
    handle_->channel->send(std::move(line));
  } catch (const std::exception&) {
  }
}

std::shared_future<void> EvidenceSender::finished() const {
  if (!handle_) return {};
  return handle_->channel->finished();
}

}  // namespace orv::evidence
