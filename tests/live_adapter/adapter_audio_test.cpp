/*
 * Drives the adapter's audio path through adapter_begin and adapter_handle, then reads back what
 * the fixture's channel received. Opus packets are parsed and decoded with a real libopus decoder,
 * so sequence numbers, frame times and the sound itself can be compared. All numbers assume 16 kHz
 * mono and 320-sample (20 ms) frames, so 1 ms is 16 samples. Samples left over after a chunk's
 * whole frames are carried into the next chunk. Other tests cover pause, synthetic chunks, a
 * missing or failing encoder, and the unknown/quiet/sound signal.
 */
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <cmath>

#include "adapter_fixture.hpp"

namespace orv::live {
namespace {

using testing::AdapterFixture;
using testing::chunk;
using testing::of_kind;
using testing::tone;

// One decoded packet holds the header sequence number, the capture time converted from
// microseconds to milliseconds, and 320 decoded samples.
struct Decoded {
  std::uint32_t seq;
  double t_ms;
  std::vector<float> pcm;
};

// Every Opus packet of the messages, header parsed and payload decoded with libopus.
std::vector<Decoded> decode_packets(const std::vector<LiveMessage>& ms) {
  int e = 0;
  // One decoder is kept across all packets, so they are decoded in the order they were sent. 16000
  // Hz mono makes each 320-sample frame 20 ms.
  OpusDecoder* dec = opus_decoder_create(16000, 1, &e);
  std::vector<Decoded> out;
  for (const auto& p : of_kind<LiveMessage::Opus>(ms)) {
    auto v = opus_packet_parse(p.packet);
    EXPECT_TRUE(v);
    // A packet whose header does not parse fails the expectation above and is skipped, so later
    // packets are still decoded.
    if (!v) continue;
    std::vector<float> pcm(320);
    int n = opus_decode_float(dec, v->opus.data(), static_cast<opus_int32>(v->opus.size()), pcm.data(), 320, 0);
    EXPECT_EQ(n, 320);
    out.push_back({v->seq, static_cast<double>(v->capture_us) / 1000.0, std::move(pcm)});
  }
  opus_decoder_destroy(dec);
  return out;
}

double rms(const std::vector<float>& v) {
  double s = 0;
  for (float x : v) s += double(x) * x;
  return std::sqrt(s / double(v.size()));
}

TEST(AdapterAudio, PacketsNumberedAndTimedFromCaptureTime) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  ASSERT_TRUE(st.encoder);
  f.drain();
  const double T = 1'700'000'000'032.0;
  adapter_handle(st, LiveEvent{chunk(tone(512), T, T + 3)});
  auto first = decode_packets(f.drain());
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].seq, 1u);
  // 512 samples give one 320-sample frame and leave 192 buffered. Those 192 samples are 12 ms, so
  // the frame's time is the chunk's capture time minus 12.
  EXPECT_DOUBLE_EQ(first[0].t_ms, T - 12);

  const double T2 = T + 32;
  adapter_handle(st, LiveEvent{chunk(tone(512), T2, T2 + 3)});
  auto second = decode_packets(f.drain());
  // The 192 left over plus 512 new make 704 samples: two frames with 64 remaining (4 ms). So the
  // frames fall at T2 - 24 and T2 - 4, and the sequence continues at 2 and 3.
  ASSERT_EQ(second.size(), 2u);
  EXPECT_EQ(second[0].seq, 2u);
  EXPECT_DOUBLE_EQ(second[0].t_ms, T2 - 24);
  EXPECT_EQ(second[1].seq, 3u);
  EXPECT_DOUBLE_EQ(second[1].t_ms, T2 - 4);
  EXPECT_GT(rms(second[1].pcm), 0.05);  // the tone survives the round trip
  EXPECT_EQ(st.packets, 3u);
}

TEST(AdapterAudio, FiveChunksGiveEightFramesAndNoRemainder) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  std::vector<std::size_t> per_chunk, remainder;
  for (int i = 0; i < 5; ++i) {
    double t = 1e12 + 32.0 * (i + 1);
    adapter_handle(st, LiveEvent{chunk(tone(512), t, t)});
    per_chunk.push_back(of_kind<LiveMessage::Opus>(f.drain()).size());
    remainder.push_back(st.pending_samples.size());
  }
  EXPECT_EQ(per_chunk, (std::vector<std::size_t>{1, 2, 1, 2, 2}));
  // The remainders run 192, then 192+512-640=64, 64+512-320=256, 256+512-640=128 and
  // 128+512-640=0. This is why the frames per chunk alternate between 1 and 2 and total 8.
  EXPECT_EQ(remainder, (std::vector<std::size_t>{192, 64, 256, 128, 0}));
  EXPECT_EQ(st.packet_seq, 8u);
}

TEST(AdapterAudio, BackwardsCaptureTimeKeepsTimesStrictlyIncreasing) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  const double T = 1e12;
  adapter_handle(st, LiveEvent{chunk(tone(640), T, T)});        // frames at T-20, T
  adapter_handle(st, LiveEvent{chunk(tone(640), T - 100, T)});  // would be T-120, T-100
  adapter_handle(st, LiveEvent{chunk(tone(640), T + 200, T)});  // back on the capture clock
  auto p = decode_packets(f.drain());
  ASSERT_EQ(p.size(), 6u);
  std::vector<double> times;
  for (auto& d : p) times.push_back(d.t_ms);
  // The second chunk's capture times would go backwards, so each of its frames is placed 1 ms
  // after the previous one instead. The third chunk's capture time is ahead again and is used as
  // given.
  EXPECT_EQ(times, (std::vector<double>{T - 20, T, T + 1, T + 2, T + 180, T + 200}));
}

TEST(AdapterAudio, PausedChunkBecomesSilenceTimedBySchedule) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  adapter_handle(st, LiveEvent{LiveEvent::Pause{true}});
  f.drain();
  const double ts = 1e12 + 500;
  // Capture times step by 32 ms while schedule times step by 40 ms. The expected times follow ts,
  // so paused chunks take no time from capture.
  for (int i = 0; i < 10; ++i) adapter_handle(st, LiveEvent{chunk(tone(640), 1e12 + 32.0 * i, ts + 40.0 * i)});
  auto p = decode_packets(f.drain());
  ASSERT_EQ(p.size(), 20u);
  EXPECT_DOUBLE_EQ(p[0].t_ms, ts - 20);
  EXPECT_DOUBLE_EQ(p[1].t_ms, ts);
  for (auto& d : p) EXPECT_LT(rms(d.pcm), 1e-3);
  // Ten paused chunks count 10 here, although 20 silent frames were encoded.
  EXPECT_EQ(st.muted_frames, 10u);
}

TEST(AdapterAudio, SyntheticChunkTimedBySchedule) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  AudioChunk c = chunk(std::vector<float>(320, 0.0f), 5e11, 1e12);
  c.synthetic = true;
  adapter_handle(st, LiveEvent{c});
  auto p = decode_packets(f.drain());
  ASSERT_EQ(p.size(), 1u);
  // A synthetic chunk ignores its 5e11 capture time, and its one frame takes the schedule time.
  EXPECT_DOUBLE_EQ(p[0].t_ms, 1e12);
}

TEST(AdapterAudio, WithoutOpusNothingIsSentAndNothingPilesUp) {
  AdapterFixture f;
  AdapterState st = f.state([](std::int32_t) -> Result<opus::OpusEncoder, std::string> {
    return err(std::string("libopus not found"));
  });
  adapter_begin(st);
  auto start = f.drain();
  auto events = of_kind<LiveMessage::Event>(start);
  ASSERT_EQ(events.size(), 2u);  // capture_state, asr_state
  EXPECT_EQ(events[1].value["type"], "asr_state");
  EXPECT_EQ(events[1].value["state"], "failed");
  EXPECT_EQ(events[1].value["code"], "opus_missing");
  EXPECT_EQ(events[1].value["detail"], "libopus not found");
  for (int i = 0; i < 50; ++i) adapter_handle(st, LiveEvent{chunk(tone(512), 1e12 + 32.0 * i, 1e12)});
  EXPECT_TRUE(of_kind<LiveMessage::Opus>(f.drain()).empty());
  EXPECT_EQ(st.packets, 0u);
  // With no encoder, the buffer stays under one frame even after 50 chunks.
  EXPECT_LT(st.pending_samples.size(), 320u);
}

TEST(AdapterAudio, FailedEncodingCountsAndKeepsSequence) {
  AdapterFixture f;
  AdapterState st = f.state([](std::int32_t b) { return opus::opus_load_from({SHIM_ENCODE_FAILS_PATH}, b); });
  adapter_begin(st);
  ASSERT_TRUE(st.encoder);
  adapter_handle(st, LiveEvent{chunk(tone(640), 1e12, 1e12)});
  // 640 samples make two frames, and each one fails to encode. The sequence number advances only
  // for packets that are sent.
  EXPECT_EQ(st.encode_errors, 2u);
  EXPECT_EQ(st.packet_seq, 0u);
  EXPECT_TRUE(of_kind<LiveMessage::Opus>(f.drain()).empty());
}

TEST(AdapterAudio, SignalUnknownThenQuietAfterThreeSecondsThenSound) {
  AdapterFixture f;
  AdapterState st = f.state();
  adapter_begin(st);
  f.drain();
  auto silent = [&] { adapter_handle(st, LiveEvent{chunk(std::vector<float>(512, 0.0f), f.epoch, f.epoch)}); };
  silent();
  f.epoch += 2999;
  silent();
  // 2999 ms of silence is not yet enough. The quiet state needs a full 3000 ms, which the next 1
  // ms step reaches.
  EXPECT_EQ(st.signal, "unknown");
  EXPECT_TRUE(of_kind<LiveMessage::Event>(f.drain()).empty());
  f.epoch += 1;
  silent();
  EXPECT_EQ(st.signal, "quiet");
  auto quiet = of_kind<LiveMessage::Event>(f.drain());
  ASSERT_EQ(quiet.size(), 1u);
  EXPECT_EQ(quiet[0].value["signal"], "quiet");
  EXPECT_EQ(quiet[0].value["reason"], "");
  silent();
  EXPECT_TRUE(of_kind<LiveMessage::Event>(f.drain()).empty());

  std::vector<float> one_loud(512, 0.0f);
  // A single sample of magnitude 0.001 counts as sound, and the change is sent as a Status
  // message.
  one_loud[100] = -0.001f;
  adapter_handle(st, LiveEvent{chunk(one_loud, f.epoch, f.epoch)});
  EXPECT_EQ(st.signal, "sound");
  EXPECT_EQ(of_kind<LiveMessage::Status>(f.drain()).at(0).value["signal"], "sound");
}

TEST(AdapterAudio, SoundTest) {
  AudioChunk c = chunk({0.0f, std::nanf(""), 0.0005f}, 1.0, 1.0);
  // NaN and 0.0005 do not count as sound. An infinite sample does, a synthetic chunk never does,
  // and an empty chunk does not.
  EXPECT_FALSE(chunk_has_sound(c));
  c.samples.push_back(-std::numeric_limits<float>::infinity());
  EXPECT_TRUE(chunk_has_sound(c));
  c.synthetic = true;
  EXPECT_FALSE(chunk_has_sound(c));
  EXPECT_FALSE(chunk_has_sound(chunk({}, 1.0, 1.0)));
}

}  // namespace
}  // namespace orv::live
