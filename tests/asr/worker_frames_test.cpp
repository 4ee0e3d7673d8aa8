/*
 * Checks the byte protocol the worker reads from a pipe and the channel that carries what it
 * reads. Each message is 'P' with a little-endian u32 count and that many float32 samples, 'R' for
 * reset, or 'Q' for quit. run_input_reader turns the bytes into WorkerInput messages on the sender
 * and finishes with Quit on end of input, a cut-short frame, an oversize count or an unknown byte.
 * A real pipe is used so that partial reads, blocking and unread leftovers can be observed.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "asr/input_channel.hpp"
#include "asr/worker_frames.hpp"

namespace {

using orv::asr::WorkerInput;

// These build expected WorkerInput values, which the tests compare with ==.
WorkerInput samples(std::vector<float> s) { return WorkerInput{WorkerInput::Samples{std::move(s)}}; }
const WorkerInput kReset{WorkerInput::Reset{}};
const WorkerInput kQuit{WorkerInput::Quit{}};

// Little-endian like the count and sample words of a frame.
std::string u32(std::uint32_t v) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return s;
}

std::string frame(const std::vector<float>& s) {
  std::string out;
  orv::asr::append_samples_frame(out, s);
  return out;
}

// Owns both ends of a pipe; the destructor closes whichever ends are still open.
struct Pipe {
  int r = -1;
  int w = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0);
    r = fds[0];
    w = fds[1];
  }
  ~Pipe() {
    close_write();
    if (r >= 0) ::close(r);
  }
  // One write call whose full length is asserted. With no reader running, it blocks once the pipe
  // buffer is full.
  void write_all(const std::string& bytes) const {
    ASSERT_EQ(::write(w, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  void close_write() {
    if (w >= 0) ::close(w);
    w = -1;
  }
  // Reads until end of file, so the write end must already be closed or this blocks.
  std::string rest() const {
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = ::read(r, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    return out;
  }
};

// Runs the reader over `bytes` (then the end of the input) and collects what it passed on.
std::vector<WorkerInput> read_all(Pipe& p, const std::string& bytes) {
  // Closing the write end before the reader runs lets it see end of input. Since nothing reads
  // yet, the bytes must fit in the pipe buffer.
  p.write_all(bytes);
  p.close_write();
  auto [tx, rx] = orv::asr::make_input_channel();
  orv::asr::run_input_reader(p.r, tx);
  tx.close();
  std::vector<WorkerInput> got;
  while (auto in = rx.recv()) got.push_back(std::move(*in));
  return got;
}

TEST(WorkerFrames, SamplesFrameIsByteExact) {
  const std::string f = frame({1.0f, -1.0f, 0.5f});
  // 0x3F800000, 0xBF800000 and 0x3F000000 are the float32 bit patterns of 1.0, -1.0 and 0.5.
  const std::string want = std::string("P") + u32(3) + u32(0x3F800000) + u32(0xBF800000) + u32(0x3F000000);
  EXPECT_EQ(f, want);
  EXPECT_EQ(frame({}), std::string("P") + u32(0));
}

TEST(WorkerFrames, ReaderTable) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<WorkerInput> want;
  };
  // Any byte other than P, R or Q ends reading with Quit, so "R\nR" gives a single Reset. A
  // truncated or over-cap frame yields only Quit and no partial samples, while a count exactly at
  // kMaxFrameSamples is accepted.
  const std::vector<Case> cases = {
      {"end of input", "", {kQuit}},
      {"zero samples", frame({}) + "Q", {samples({}), kQuit}},
      {"samples, reset, samples", frame({0.25f}) + "R" + frame({-0.75f, 1.0f}), {samples({0.25f}), kReset, samples({-0.75f, 1.0f}), kQuit}},
      {"only resets", "RRR", {kReset, kReset, kReset, kQuit}},
      {"stray line feed", "R\nR", {kReset, kQuit}},
      {"lower-case p", "p", {kQuit}},
      {"count cut short", std::string("P\x02\x00", 3), {kQuit}},
      {"samples cut short", std::string("P") + u32(2) + u32(0x3F800000), {kQuit}},
      {"count over the cap", std::string("P") + u32(orv::asr::kMaxFrameSamples + 1) + std::string(64, '\0'), {kQuit}},
      {"count at the cap", std::string("P") + u32(orv::asr::kMaxFrameSamples) + std::string(4 * orv::asr::kMaxFrameSamples, '\0') + "Q",
       {samples(std::vector<float>(orv::asr::kMaxFrameSamples, 0.0f)), kQuit}},
  };
  for (const Case& c : cases) {
    Pipe p;
    // The big case does not fit in a pipe buffer: write it from a thread.
    std::vector<WorkerInput> got;
    // Above this size the writer runs on its own thread, because the write would block with no
    // reader draining the pipe.
    if (c.bytes.size() > 32768) {
      std::thread writer([&] {
        p.write_all(c.bytes);
        p.close_write();
      });
      auto [tx, rx] = orv::asr::make_input_channel();
      orv::asr::run_input_reader(p.r, tx);
      writer.join();
      tx.close();
      while (auto in = rx.recv()) got.push_back(std::move(*in));
    } else {
      got = read_all(p, c.bytes);
    }
    EXPECT_EQ(got, c.want) << c.name;
  }
  // NaN payloads survive bit for bit.
  Pipe p;
  // NaN never equals itself, so the payload is compared as raw bits.
  std::vector<WorkerInput> got = read_all(p, frame({nan}));
  ASSERT_EQ(got.size(), 2u);
  const auto& s = std::get<WorkerInput::Samples>(got[0].kind).samples;
  ASSERT_EQ(s.size(), 1u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(s[0]), std::bit_cast<std::uint32_t>(nan));
}

TEST(WorkerFrames, NothingAfterTheQuittingByteIsRead) {
  // The quitting byte may be 'Q' or an unknown byte. Either way the bytes after it must stay in
  // the pipe, which shows the reader does not read ahead.
  for (const std::string& stop : {std::string("Q"), std::string("x")}) {
    Pipe p;
    // The write end is still open while the reader runs, so it can only stop because of the stop
    // byte and not because of end of input.
    p.write_all("R" + stop + "RP");
    auto [tx, rx] = orv::asr::make_input_channel();
    orv::asr::run_input_reader(p.r, tx);
    p.close_write();
    EXPECT_EQ(p.rest(), "RP") << stop;
  }
}

TEST(WorkerFrames, ShortReadsAreJoined) {
  Pipe p;
  const std::string bytes = frame({0.5f, -0.25f}) + "R" + frame({}) + "Q";
  // One byte per write with a yield in between, so the reader's reads often return less than a
  // whole frame and must be joined.
  std::thread writer([&] {
    for (char c : bytes) {
      p.write_all(std::string(1, c));
      std::this_thread::yield();
    }
  });
  auto [tx, rx] = orv::asr::make_input_channel();
  orv::asr::run_input_reader(p.r, tx);
  writer.join();
  tx.close();
  std::vector<WorkerInput> got;
  while (auto in = rx.recv()) got.push_back(std::move(*in));
  EXPECT_EQ(got, (std::vector<WorkerInput>{samples({0.5f, -0.25f}), kReset, samples({}), kQuit}));
}

TEST(WorkerFrames, ReaderStopsOnceTheRecognizingSideHasGone) {
  Pipe p;
  // With the receiver already closed, the reader consumes one 'R', fails to send it and returns,
  // leaving "RR" unread.
  p.write_all("RRR");
  auto [tx, rx] = orv::asr::make_input_channel();
  rx.close();
  orv::asr::run_input_reader(p.r, tx);  // returns instead of blocking on the open pipe
  p.close_write();
  EXPECT_EQ(p.rest(), "RR") << "it stops at its first attempt to pass input";
}

// Items sent before close are still delivered, by try_recv or recv; only then does recv report
// nullopt.
TEST(InputChannel, ReceiverSeesTheSenderGoAfterDraining) {
  auto [tx, rx] = orv::asr::make_input_channel();
  EXPECT_TRUE(tx.send(kReset));
  EXPECT_TRUE(tx.send(samples({1.0f})));
  tx.close();
  EXPECT_EQ(rx.try_recv(), kReset);
  EXPECT_EQ(rx.recv(), samples({1.0f}));
  EXPECT_EQ(rx.recv(), std::nullopt);
}

TEST(InputChannel, RecvWaitsForALaterSend) {
  auto [tx, rx] = orv::asr::make_input_channel();
  // The sender moves into the thread. Once that thread ends and the sender is destroyed, the test
  // expects recv to return nullopt.
  std::thread sender([tx = std::move(tx)]() mutable { tx.send(kQuit); });
  EXPECT_EQ(rx.recv(), kQuit);
  sender.join();
  EXPECT_EQ(rx.recv(), std::nullopt);
}

}  // namespace
