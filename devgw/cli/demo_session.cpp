/*
 * Scripts a fake interview over the session WebSocket. start installs a session planner that
 * greets each connection and refuses the upgrade with the guard's 401 when a login is missing. It
 * then launches a thread running run, which waits for the newest connection that has sent audio
 * and plays each demo question's frames to it, with pauses. stop sets stopping_ under mu_ and
 * wakes cv_, so every nap returns false and the thread exits before the join; the destructor calls
 * stop.
 */
#include "cli/demo_session.hpp"

#include <nlohmann/json.hpp>

namespace orv::devgw {

namespace {

using json = nlohmann::json;

// Code points of a UTF-8 text (the unit of term spans).
std::size_t code_points(const std::string& s) {
  std::size_t n = 0;
  // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), which gives one count per
  // code point.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

}  // namespace

const std::vector<DemoQuestion>& demo_questions() {
  static const std::vector<DemoQuestion> questions = {
      {{"讲一下", "讲一下 RAG 是", "讲一下 RAG 是怎么工作的"},
       "讲一下 RAG 是怎么工作的？",
       {"RAG 先把文档切块、", "做成向量存进向量数据库，", "提问时检索最相关的几块，", "再连同问题一起交给模型生成答案。"},
       {"RAG", "向量数据库"}},
      {{"Transformer", "Transformer 为什么比 RNN"},
       "Transformer 为什么比 RNN 更适合长文本？",
       {"Transformer 用自注意力", "一次看到整句，", "可以并行计算，", "也不会像 RNN 那样随距离遗忘。"},
       {"Transformer"}},
      {{"部署到", "部署到 Kubernetes 时", "部署到 Kubernetes 时接口怎么保证"},
       "部署到 Kubernetes 时接口怎么保证重试安全？",
       {"Kubernetes 会重启和重调度实例，", "所以写接口要做到幂等：", "用请求 ID 去重，", "重复提交只生效一次。"},
       {"Kubernetes", "幂等"}},
  };
  return questions;
}

std::vector<std::string> demo_question_frames(const DemoQuestion& q, std::uint64_t seg) {
  std::vector<std::string> frames;
  for (const auto& p : q.partials) frames.push_back(json{{"type", "partial"}, {"seg", seg}, {"text", p}}.dump());
  frames.push_back(json{{"type", "final"}, {"seg", seg}, {"text", q.final_text}, {"latency_ms", 180}}.dump());

  std::string answer;
  // Each term is reported only once, in the delta where its first full occurrence in the
  // accumulated answer appears.
  std::vector<bool> marked(q.terms.size(), false);
  json all_terms = json::array();
  for (std::size_t i = 0; i < q.answer_pieces.size(); ++i) {
    const std::string& piece = q.answer_pieces[i];
    const std::string before = answer;
    answer += piece;
    json terms = json::array();
    for (std::size_t t = 0; t < q.terms.size(); ++t) {
      if (marked[t]) continue;
      const auto at = answer.find(q.terms[t]);
      if (at == std::string::npos || at + q.terms[t].size() > answer.size()) continue;
      marked[t] = true;
      // Spans are code-point offsets into the whole answer so far, not into the piece. In the
      // first question, "RAG" gets 0..3 in delta 0. "向量数据库" gets 17..22 in delta 1, after the 11
      // code points of the first piece and the 6 of "做成向量存进".
      const std::size_t start = code_points(answer.substr(0, at));
      json span = {{"term", q.terms[t]}, {"start", start}, {"end", start + code_points(q.terms[t])}};
      terms.push_back(span);
      all_terms.push_back(span);
    }
    json delta = {{"type", "answer_delta"}, {"seg", seg}, {"trigger_idx", 0}, {"index", i},
                  {"delta", piece}, {"fallback", true}, {"terms", terms}};
    // Only the first delta carries first: true.
    if (i == 0) delta["first"] = true;
    frames.push_back(delta.dump());
  }
  frames.push_back(json{{"type", "answer_done"}, {"seg", seg}, {"trigger_idx", 0}, {"answer_plain", answer},
                        {"ttft_ms", 420}, {"fallback", true}, {"terms", all_terms}}
                       .dump());
  frames.push_back(json{{"type", "answer_adopted"}, {"seg", seg}, {"trigger_idx", 0}, {"edit_ratio", 0.0}}.dump());
  return frames;
}

DemoInterview::DemoInterview(Server& server, const DemoAuth& auth) : server_(server), auth_(auth) {}

DemoInterview::~DemoInterview() { stop(); }

void DemoInterview::start() {
  server_.set_session_planner([this](std::size_t n) {
    SessionPlan plan;
    // n is the connection's index, so the first connection is greeted with session id demo-1.
    plan.after_hello = {session_message("demo-" + std::to_string(n + 1))};
    const auto journal = server_.session_journal();
    // The upgrade request is looked up by the same index. Without a journal entry for it, the
    // connection is accepted.
    if (n < journal.upgrades.size()) {
      Response guard = auth_.other(journal.upgrades[n]);
      if (guard.status == 401) {
        plan.accept = SessionPlan::Accept::http_error;
        plan.http_status = 401;
        plan.http_body = guard.body;
      }
    }
    return plan;
  });
  thread_ = std::thread([this] { run(); });
}

void DemoInterview::stop() {
  {
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool DemoInterview::nap(std::chrono::milliseconds d) {
  std::unique_lock lock(mu_);
  return !cv_.wait_for(lock, d, [this] { return stopping_; });
}

void DemoInterview::run() {
  std::optional<std::size_t> played;
  // A zero-length nap only checks stopping_ between waits.
  while (nap(std::chrono::milliseconds(0))) {
    // The newest connection that sends audio and has not had its interview yet.
    std::optional<std::size_t> target;
    server_.wait_session(
        [&](const SessionJournal& j) {
          if (j.open_connections == 0 || j.audio.empty()) return false;
          const std::size_t c = j.audio.back().connection;
          // A connection is chosen only when its index is higher than the last one played, so no
          // connection gets the interview twice.
          if (played && c <= *played) return false;
          target = c;
          return true;
        },
        std::chrono::milliseconds(300));
    if (!target) continue;
    played = target;
    if (!nap(std::chrono::milliseconds(1500))) return;
    std::uint64_t seg = 1;
    for (const auto& q : demo_questions()) {
      for (const auto& frame : demo_question_frames(q, seg)) {
        // A failed send skips the rest of this question's frames, but the loop still pauses and
        // goes on to the next question.
        if (!server_.session_send(frame)) break;
        // Answer frames follow each other after 180 ms, and transcript frames after 350 ms.
        if (!nap(std::chrono::milliseconds(frame.find("answer_") != std::string::npos ? 180 : 350))) return;
      }
      ++seg;
      if (!nap(std::chrono::milliseconds(4000))) return;
    }
  }
}

}  // namespace orv::devgw
