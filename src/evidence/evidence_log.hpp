#pragma once
// Evidence logs: append-only files of one JSON object per line under <base>/out/desktop, written by
// a dedicated thread so that senders never wait on the disk.

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "base/result.hpp"
#include "evidence/evidence_sender.hpp"
#include "json/json.hpp"

namespace orv::evidence {

struct EvidenceLog {
  EvidenceSender sender;
  std::filesystem::path path;  // full path of the log file

  void send(const json::Value& record) const noexcept { sender.send(record); }
  void send_line(std::string line) const noexcept { sender.send_line(std::move(line)); }
  std::shared_future<void> finished() const { return sender.finished(); }
};

// Opens <base_dir>/out/desktop/<name>.jsonl for appending (created with mode 0600 when missing,
// never truncated; missing directories are created with mode 0700) and starts its writer thread
// "evidence-writer". The error is the operating system's message.
Result<EvidenceLog, std::string> evidence_log_open(const std::filesystem::path& base_dir,
                                                   std::string_view name);

}  // namespace orv::evidence
