/* The baseline for the worker-overhead benchmark: feeds a raw 16 kHz f32 file to sherpa-onnx in
 * 512-sample chunks, decoding after each and fetching the result, with nothing else around it.
 *
 *   bare_sherpa_feed <library dir> <model dir> <pcm.f32>
 */
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* The three structs are declared here rather than taken from a header, so their field order and
   types are exactly what the library reads through the pointer handed to create; a field out of
   place would shift every field after it. */
typedef struct { int32_t sample_rate, feature_dim; } FeatureConfig;
typedef struct {
  const char *encoder, *decoder, *joiner;
  const char *paraformer_encoder, *paraformer_decoder;
  const char *zipformer2_ctc;
  const char *tokens;
  int32_t num_threads;
  const char *provider;
  int32_t debug;
  const char *model_type, *modeling_unit, *bpe_vocab, *tokens_buf;
  int32_t tokens_buf_size;
  const char *nemo_ctc, *t_one_ctc;
} ModelConfig;
typedef struct {
  FeatureConfig feat;
  ModelConfig model;
  const char *decoding_method;
  int32_t max_active_paths, enable_endpoint;
  float rule1, rule2, rule3;
  const char *hotwords_file;
  float hotwords_score;
  const char *fst_graph;
  int32_t fst_max_active;
  const char *rule_fsts, *rule_fars;
  float blank_penalty;
  const char *hotwords_buf;
  int32_t hotwords_buf_size;
  const char *hr_dict_dir, *hr_lexicon, *hr_rule_fsts;
} RecognizerConfig;

/* Resolves one symbol or ends the process with status 1, so every call through the pointers below
   can assume a non-null target. */
static void *need(void *lib, const char *name) {
  void *p = dlsym(lib, name);
  if (!p) {
    fprintf(stderr, "missing %s\n", name);
    exit(1);
  }
  return p;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: bare_sherpa_feed <library dir> <model dir> <pcm.f32>\n");
    return 2;
  }
  char path[4096], enc[4096], dec[4096], join[4096], tok[4096];
  snprintf(path, sizeof path, "%s/libonnxruntime.so", argv[1]);
  /* ONNX Runtime is loaded first and with RTLD_GLOBAL so its symbols are available when the C API
     library is loaded next; its handle is not kept, since it is needed only for that lookup.
     Either load failing exits with status 3. */
  if (!dlopen(path, RTLD_NOW | RTLD_GLOBAL)) return fprintf(stderr, "%s\n", dlerror()), 3;
  snprintf(path, sizeof path, "%s/libsherpa-onnx-c-api.so", argv[1]);
  void *lib = dlopen(path, RTLD_NOW);
  if (!lib) return fprintf(stderr, "%s\n", dlerror()), 3;

  /* The library's recognizer and stream handles are treated as opaque const void pointers, and
     each function type is written out by hand to match the call made with it below. */
  const void *(*create)(const RecognizerConfig *) = (const void *(*)(const RecognizerConfig *))need(lib, "SherpaOnnxCreateOnlineRecognizer");
  const void *(*create_stream)(const void *) = (const void *(*)(const void *))need(lib, "SherpaOnnxCreateOnlineStream");
  void (*accept)(const void *, int32_t, const float *, int32_t) =
      (void (*)(const void *, int32_t, const float *, int32_t))need(lib, "SherpaOnnxOnlineStreamAcceptWaveform");
  int32_t (*ready)(const void *, const void *) = (int32_t (*)(const void *, const void *))need(lib, "SherpaOnnxIsOnlineStreamReady");
  void (*decode)(const void *, const void **, int32_t) = (void (*)(const void *, const void **, int32_t))need(lib, "SherpaOnnxDecodeMultipleOnlineStreams");
  int32_t (*is_endpoint)(const void *, const void *) = (int32_t (*)(const void *, const void *))need(lib, "SherpaOnnxOnlineStreamIsEndpoint");
  const char *(*result)(const void *, const void *) = (const char *(*)(const void *, const void *))need(lib, "SherpaOnnxGetOnlineStreamResultAsJson");
  void (*free_result)(const char *) = (void (*)(const char *))need(lib, "SherpaOnnxDestroyOnlineStreamResultJson");
  void (*reset)(const void *, const void *) = (void (*)(const void *, const void *))need(lib, "SherpaOnnxOnlineStreamReset");

  /* The model directory must hold these four files under exactly these names; snprintf truncates a
     path longer than 4095 characters rather than overflowing the buffer. */
  snprintf(enc, sizeof enc, "%s/encoder-epoch-99-avg-1.int8.onnx", argv[2]);
  snprintf(dec, sizeof dec, "%s/decoder-epoch-99-avg-1.onnx", argv[2]);
  snprintf(join, sizeof join, "%s/joiner-epoch-99-avg-1.int8.onnx", argv[2]);
  snprintf(tok, sizeof tok, "%s/tokens.txt", argv[2]);
  RecognizerConfig c;
  /* Zeroing first leaves every field not set below as a null pointer or 0. */
  memset(&c, 0, sizeof c);
  c.feat.sample_rate = 16000;
  c.feat.feature_dim = 80;
  c.model.encoder = enc;
  c.model.decoder = dec;
  c.model.joiner = join;
  c.model.tokens = tok;
  c.model.num_threads = 2;
  c.model.provider = "cpu";
  c.decoding_method = "greedy_search";
  c.max_active_paths = 4;
  c.enable_endpoint = 1;
  c.rule1 = 2.4f;
  c.rule2 = 1.2f;
  c.rule3 = 300.0f;
  c.fst_max_active = 4;
  /* A null recognizer exits with status 5. */
  const void *recognizer = create(&c);
  if (!recognizer) return fprintf(stderr, "recognizer creation failed\n"), 5;
  const void *stream = create_stream(recognizer);

  FILE *in = fopen(argv[3], "rb");
  if (!in) return perror(argv[3]), 2;
  float chunk[512];
  unsigned long long chunks = 0, text_bytes = 0;
  /* Only whole 512-sample chunks (2048 bytes) are fed, and a shorter tail is dropped. For example,
     60 s at 16 kHz is 960000 samples, or 1875 chunks. An empty file feeds nothing, so the run
     measures only start-up. */
  while (fread(chunk, sizeof(float), 512, in) == 512) {
    accept(stream, 16000, chunk, 512);
    /* Every ready frame is decoded before the endpoint check and the result, so both reflect all
       the audio fed so far. */
    while (ready(recognizer, stream)) {
      const void *streams[1] = {stream};
      decode(recognizer, streams, 1);
    }
    const int endpoint = is_endpoint(recognizer, stream);
    /* The result is fetched after every chunk and only its length is summed, so the fetch is part
       of the measured work. It is released with the library's own destroy call. */
    const char *json = result(recognizer, stream);
    if (json) {
      text_bytes += strlen(json);
      free_result(json);
    }
    /* The reset comes after the result is fetched, so a segment's final text is read before the
       stream starts a new one. */
    if (endpoint) reset(recognizer, stream);
    ++chunks;
  }
  fclose(in);
  printf("%llu chunks, %llu result bytes\n", chunks, text_bytes);
  return 0;
}
