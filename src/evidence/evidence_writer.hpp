#pragma once
// The loop of an evidence log's writer thread.

#include <memory>

namespace orv::evidence {

class LineChannel;

// Writes every received line plus "\n" to `fd`, flushing after each, until the sending side is
// closed and drained or a write fails; then closes `fd` and marks the channel finished.
void run_evidence_writer(int fd, std::shared_ptr<LineChannel> channel);

}  // namespace orv::evidence
