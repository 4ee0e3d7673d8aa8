/*
 * Decides from the environment whether resume evidence is wanted and, if so, opens a log named
 * after the current epoch milliseconds. The process-wide log is built once in a function-local
 * static and then returned by reference.
 */
#include "evidence/resume_evidence.hpp"

#include "audio/timeline.hpp"
#include "evidence/repo_root.hpp"
#include "json/json.hpp"

namespace orv::evidence {

bool resume_evidence_requested(const platform::Env& env) {
  std::optional<std::string> v = env.get("GW_RESUME_EVIDENCE");
  return v && platform::trim_view(*v) == "1";
}

std::string resume_log_name(double epoch_ms) {
  // Example: 1700000000000.5 gives "resume-1700000000000.5", and the open call then adds ".jsonl".
  return "resume-" + json::format_shortest_decimal(epoch_ms);
}

std::optional<EvidenceLog> open_resume_evidence_log(const platform::Env& env,
                                                    const std::filesystem::path& base_dir) {
  if (!resume_evidence_requested(env)) return std::nullopt;
  auto log = evidence_log_open(base_dir, resume_log_name(audio::now_epoch_ms()));
  // An open failure is swallowed: the caller sees only an empty optional, the same as when the log
  // was not requested.
  if (!log) return std::nullopt;
  return std::move(log).value();
}

const std::optional<EvidenceLog>& resume_evidence_log() {
  // Function-local static initialisation runs once even with concurrent first callers, so at most
  // one log is opened per process.
  static const std::optional<EvidenceLog> log = [] {
    const platform::Env& env = platform::process_env();
    if (!resume_evidence_requested(env)) return std::optional<EvidenceLog>{};
    // Checking the request first means repo_root's directory walk runs only when the log is
    // wanted.
    return open_resume_evidence_log(env, repo_root());
  }();
  return log;
}

}  // namespace orv::evidence
