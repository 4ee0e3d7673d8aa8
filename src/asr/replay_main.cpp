/*
 * Runs the replay in a fixed order. It reads and parses the WAV, opens the chunker with its tail
 * of silence, and optionally writes the PCM dump. It then loads sherpa-onnx from the executable's
 * directory, creates the recognizer, and feeds, decodes and prints one line per chunk. Input and
 * setup problems exit with the usage code, library or model problems with the recognizer code, and
 * a failed stdout with the output code.
 */
#include "asr/replay_main.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "asr/line_writer.hpp"
#include "asr/local_recognizer.hpp"
#include "asr/replay_args.hpp"
#include "asr/replay_line.hpp"
#include "asr/replay_signal.hpp"
#include "asr/sherpa_library.hpp"
#include "asr/wav_reader.hpp"
#include "asr/worker_lines.hpp"

namespace orv::asr {

namespace {

constexpr std::string_view kUsage =
    "用法：--asr-replay <wav> <model_dir> [--dump-pcm <path>] [--tail-silence-s <秒>]";
constexpr std::int32_t kReplayThreads = 2;

void print_error(std::string_view text) {
  std::string line(text);
  line.push_back('\n');
  std::string_view rest = line;
  while (!rest.empty()) {
    const ssize_t n = ::write(STDERR_FILENO, rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    // Any error other than EINTR, or a write of nothing, ends the attempt without a report.
    if (n <= 0) return;
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
}

Result<std::vector<std::uint8_t>, std::string> read_file(const std::string& path) {
  auto fail = [&](int e) { return err("读 " + path + "：" + std::strerror(e)); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  std::vector<std::uint8_t> bytes;
  struct stat st {};
  // The size only sizes the reservation. Reading continues until read returns 0, so the vector
  // holds whatever was read, whatever the earlier size said.
  if (::fstat(fd, &st) == 0 && st.st_size > 0) bytes.reserve(static_cast<std::size_t>(st.st_size));
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    const ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n > 0) {
      bytes.insert(bytes.end(), buf.begin(), buf.begin() + n);
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // errno is saved before close, which may overwrite it.
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
  }
  ::close(fd);
  return bytes;
}

}  // namespace

int asr_replay_main(std::span<const std::string> args) {
  if (args.empty()) {
    print_error(kUsage);
    return kReplayExitUsage;
  }
  const ReplayArgs a = parse_replay_args(args);

  auto bytes = read_file(a.wav_path);
  if (!bytes) {
    print_error(bytes.error());
    return kReplayExitUsage;
  }
  auto wav = parse_wav(*bytes);
  if (!wav) {
    print_error(wav.error());
    return kReplayExitUsage;
  }
  const std::uint64_t tail = tail_chunks(a.tail_silence_s);
  auto chunks = ReplayChunks::open(*wav, tail);
  if (!chunks) {
    print_error(chunks.error());
    return kReplayExitUsage;
  }
  if (a.dump_pcm) {
    // Its own pass over the file: the dump is complete before the recognizer exists.
    auto dump_chunks = ReplayChunks::open(*wav, tail);
    // A failure to open the second chunker becomes the dump's error type, so both failures exit
    // the same way.
    auto dumped = dump_chunks ? write_pcm_dump(*a.dump_pcm, std::move(*dump_chunks))
                              : Result<void, std::string>(err(dump_chunks.error()));
    if (!dumped) {
      print_error(dumped.error());
      return kReplayExitUsage;
    }
  }

  auto api = load_sherpa(executable_dir());
  if (!api) {
    print_error(native_missing_text(api.error().library, api.error().message));
    return kReplayExitRecognizer;
  }
  auto recognizer = recognizer_create(**api, a.model_dir, a.rule2, kReplayThreads);
  if (!recognizer) {
    print_error(recognizer.error());
    return kReplayExitRecognizer;
  }

  LineWriter out(STDOUT_FILENO);
  ReplayChunk chunk{};
  // A failed write stops the loop, but the exit code comes from flush, which fails again once any
  // write has failed.
  for (std::uint64_t i = 0; chunks->next(chunk); ++i) {
    recognizer_feed(*recognizer, chunk);
    const live::RawResult r = recognizer_decode(*recognizer);
    if (!out.write_line(replay_line(i, recognizer->fed_samples(), r))) break;
  }
  if (!out.flush()) {
    print_error(std::string("写标准输出失败：") + std::strerror(out.error()));
    return kReplayExitOutputFailed;
  }
  return kReplayExitOk;
}

}  // namespace orv::asr
