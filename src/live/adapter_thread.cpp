/*
 * Builds the adapter state, filling in defaults for missing hooks, and runs the thread loop.
 * adapter_begin runs once, then each pass calls adapter_pass_begin, pops one event and hands it to
 * adapter_handle, and adapter_end runs after the loop. The loop ends on an End step, or on an
 * empty pop when the queue or stop flag is missing or the flag is set.
 */
#include <pthread.h>

#include <string>
#include <utility>

#include "audio/timeline.hpp"
#include "live/adapter.hpp"
#include "live/adapter_core.hpp"
#include "live/adapter_state.hpp"

namespace orv::live {
namespace {

// The process environment as a shared value; it lives for the whole process.
std::shared_ptr<const platform::Env> process_env_shared() {
  // The no-op deleter keeps the shared pointer from deleting the process environment it points to.
  return std::shared_ptr<const platform::Env>(&platform::process_env(), [](const platform::Env*) {});
}

void fill_default_hooks(AdapterHooks& h) {
  if (!h.mono_now) h.mono_now = [] { return std::chrono::steady_clock::now(); };
  if (!h.epoch_now) h.epoch_now = [] { return audio::now_epoch_ms(); };
  if (!h.opus_load) h.opus_load = [](std::int32_t bitrate) { return opus::opus_load(bitrate); };
  if (!h.env) h.env = process_env_shared();
}

}  // namespace

AdapterState adapter_state_new(AdapterStart start) {
  AdapterState st;
  // Hooks are filled before the settings are read, because the settings come from hooks.env.
  fill_default_hooks(start.hooks);
  st.hooks = std::move(start.hooks);
  AdapterSettings s = read_adapter_settings(*st.hooks.env);
  st.rule2 = s.rule2;
  st.num_threads = s.num_threads;
  st.audio_uplink = s.audio_uplink;
  st.paused = start.paused;
  st.engine = std::move(start.engine);
  st.pending_samples.reserve(1024);
  st.messages = std::move(start.messages);
  st.queue = std::move(start.queue);
  // A missing snapshot is replaced with a private one, so the publish functions always have one to
  // write to.
  st.snapshot = start.snapshot ? std::move(start.snapshot) : std::make_shared<LiveSnapshot>();
  st.pipeline = std::move(start.pipeline);
  st.stop = std::move(start.stop);
  st.legacy = std::move(start.legacy);
  // Starting last_stats now means the first periodic stats come one kStatsEvery interval after the
  // start.
  st.last_stats = st.mono_now();
  return st;
}

void adapter_thread_main(AdapterStart start) {
  AdapterState st = adapter_state_new(std::move(start));
  adapter_begin(st);
  for (;;) {
    adapter_pass_begin(st);
    // Without a queue nothing is popped, and the check below ends the loop.
    std::optional<LiveEvent> ev = st.queue ? live_queue_pop(*st.queue) : std::nullopt;
    if (!ev) {
      // An empty pop with the stop flag clear starts another pass, so pass-begin work keeps
      // running between pops.
      if (!st.queue || !st.stop || st.stop->load()) break;
      continue;
    }
    if (adapter_handle(st, std::move(*ev)) == AdapterStep::End) break;
  }
  adapter_end(st);
}

std::thread start_adapter_thread(AdapterStart start) {
  return std::thread([s = std::move(start)]() mutable {
    // The kernel keeps 15 bytes of a thread name and refuses longer ones.
    std::string name(kAdapterThreadName, 0, 15);
    pthread_setname_np(pthread_self(), name.c_str());  // a failure only loses the label
    adapter_thread_main(std::move(s));
  });
}

}  // namespace orv::live
