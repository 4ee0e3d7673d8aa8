#pragma once
// The demo interview on the session WebSocket: once a connection sends audio, a few questions
// arrive as partial and final transcripts, each followed by a streamed answer whose marked terms
// have demo cards.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cli/demo_auth.hpp"
#include "devgw/devgw.hpp"

namespace orv::devgw {

struct DemoQuestion {
  std::vector<std::string> partials;
  std::string final_text;
  std::vector<std::string> answer_pieces;  // streamed one by one
  std::vector<std::string> terms;          // marked where they first occur in the answer
};

const std::vector<DemoQuestion>& demo_questions();

// The frames of one question, in order: partials, final, answer deltas, done, adopted.
std::vector<std::string> demo_question_frames(const DemoQuestion& q, std::uint64_t seg);

class DemoInterview {
 public:
  // `server` and `auth` must outlive this object.
  DemoInterview(Server& server, const DemoAuth& auth);
  ~DemoInterview();
  DemoInterview(const DemoInterview&) = delete;
  DemoInterview& operator=(const DemoInterview&) = delete;

  // Refuses dials without a login (unless logins are off), then starts the player thread.
  void start();
  void stop();

 private:
  void run();
  bool nap(std::chrono::milliseconds d);  // false when stopping

  Server& server_;
  const DemoAuth& auth_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace orv::devgw
