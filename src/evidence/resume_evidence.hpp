#pragma once
// The process-wide evidence log of the resume notes, present only when GW_RESUME_EVIDENCE asks.

#include <filesystem>
#include <optional>
#include <string>

#include "evidence/evidence_log.hpp"
#include "platform/env.hpp"

namespace orv::evidence {

// GW_RESUME_EVIDENCE is exactly "1" once trimmed.
bool resume_evidence_requested(const platform::Env& env);

// "resume-" followed by the epoch milliseconds in their shortest decimal form.
std::string resume_log_name(double epoch_ms);

// Opens the resume log under `base_dir` when requested; nothing when not requested or when the log
// cannot be opened.
std::optional<EvidenceLog> open_resume_evidence_log(const platform::Env& env,
                                                    const std::filesystem::path& base_dir);

// The process's resume log under repo_root(), set up on the first call and kept for the life of
// the process.
const std::optional<EvidenceLog>& resume_evidence_log();

}  // namespace orv::evidence
