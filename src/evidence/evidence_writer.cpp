#include "evidence/evidence_writer.hpp"

#include <deque>
#include <string>

#include <pthread.h>
#include <unistd.h>

#include "evidence/buffered_file.hpp"
#include "evidence/line_channel.hpp"

namespace orv::evidence {

void run_evidence_writer(int fd, std::shared_ptr<LineChannel> channel) {
  pthread_setname_np(pthread_self(), "evidence-writer");
  {
    BufferedFile out(fd);
    std::deque<std::string> batch;
    bool ok = true;
    while (ok && channel->receive(batch)) {
      for (const std::string& line : batch) {
        if (!out.write_all(line) || !out.write_all("\n")) {
          ok = false;  // disk full or handle broken: stop quietly, later lines are dropped
          break;
        }
        // A failed flush keeps the bytes buffered for the next line's attempt.
        (void)out.flush();
      }
      batch.clear();
    }
    channel->close_receiving();
    (void)out.flush();
  }
  ::close(fd);
  channel->mark_finished();
}

}  // namespace orv::evidence
