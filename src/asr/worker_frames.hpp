#pragma once
// The binary frames on the worker's standard input, both ends:
//   'P' (0x50), u32 LE count n, n f32 LE samples   audio at 16 kHz, n may be 0
//   'R' (0x52)                                     the current segment ends
//   'Q' (0x51)                                     quit
// Frames follow each other with nothing between them.

#include <cstdint>
#include <span>
#include <string>

#include "asr/input_channel.hpp"
#include "asr/worker_input.hpp"

namespace orv::asr {

inline constexpr char kSamplesFrameTag = 'P';
inline constexpr char kResetFrameTag = 'R';
inline constexpr char kQuitFrameTag = 'Q';

// The largest sample count the worker takes in one 'P' frame (a capture chunk is 512). A larger
// count counts as Quit: reserving 4n bytes for any u32 would let one bad frame exhaust memory.
inline constexpr std::uint32_t kMaxFrameSamples = 1u << 20;

// Appends one 'P' frame to `out`.
void append_samples_frame(std::string& out, std::span<const float> samples);

// Reads the next input from `fd`, blocking; reads nothing beyond the frame it returns.
WorkerInput read_worker_input(int fd);

// The standard-input reader's loop: passes every input to `tx` until it has passed Quit or the
// receiving side has gone.
void run_input_reader(int fd, InputSender& tx);

}  // namespace orv::asr
