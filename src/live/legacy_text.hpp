#pragma once
// The recognition-worker side of the legacy text mode, behind an interface: the adapter owns the
// feeding and the handling of worker output; starting, restarting and stopping the worker and
// turning its results into segmented transcripts sit behind this seam.

#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "live/raw_result.hpp"
#include "live/transcript.hpp"

namespace orv::live {

struct AdapterState;

// The input side of one running worker (its buffered pipe). Each call writes one frame and flushes.
class WorkerLink {
 public:
  virtual ~WorkerLink() = default;
  virtual bool write_reset() = 0;                              // 'R'
  virtual bool write_samples(std::span<const float> samples) = 0;  // 'P' frame
};

class LegacyText {
 public:
  virtual ~LegacyText() = default;
  // Starts a new worker generation; failures end in asr_phase failed (never visible otherwise).
  virtual void worker_spawn(AdapterState& st) = 0;
  // The current worker is lost: stop it, then schedule a restart or give up.
  virtual void worker_died(AdapterState& st, std::string_view reason) = 0;
  // Ends a worker taken out of the state.
  virtual void worker_stop(std::unique_ptr<WorkerLink> worker) = 0;
  // Audio timeline and transcript segments.
  virtual void timeline_add(AdapterState& st, double position, double capture_ms, double feed_ms) = 0;
  virtual Transcript result_transcript(AdapterState& st, const RawResult& result) = 0;
  virtual std::optional<Transcript> segment_close(AdapterState& st, double now_ms) = 0;
};

}  // namespace orv::live
