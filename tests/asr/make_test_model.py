#!/usr/bin/python3
"""Writes a tiny deterministic streaming transducer that sherpa-onnx loads as an `lstm` model.

    make_test_model.py OUT_DIR

OUT_DIR receives the four files the worker looks for. The model recognises loudness, not speech:
every 40 ms encoder frame whose loudest mel bin (averaged over its four 10 ms feature frames)
lies above LOUD_THRESHOLD emits a token, every quieter frame emits blank. The decoder alternates
the two tokens, so a tone of n loud frames reads "你好你好..." (n characters), and trailing
silence ends the utterance through the recognizer's endpoint rules.

The directory is built beside OUT_DIR and renamed into place, so concurrent callers never see a
half-written model. Needs Debian's python3-onnx and python3-numpy.
"""

import os
import shutil
import sys
import tempfile

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

OPSET = 13
IR_VERSION = 7

FEATURE_DIM = 80
DECODE_CHUNK_LEN = 32  # feature frames consumed per encoder call: 0.32 s
T = 40                 # feature frames looked at per call (chunk plus right context)
NUM_LAYERS = 1
D_MODEL = 4
RNN_HIDDEN = 4
JOINER_DIM = 2
CONTEXT_SIZE = 2
TOKENS = ["<blk>", "你", "好"]

# Log-mel energy of digital silence is about -15.9; any audible signal lies far above -8.
LOUD_THRESHOLD = -8.0
LOUD_SCALE = 1.0


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def save(graph, path, metadata):
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)],
                              producer_name="orvanta-test-model")
    model.ir_version = IR_VERSION
    for key, value in metadata.items():
        entry = model.metadata_props.add()
        entry.key = key
        entry.value = str(value)
    onnx.checker.check_model(model)
    onnx.save(model, path)


def encoder(path):
    frames_out = DECODE_CHUNK_LEN // 4
    nodes = [
        helper.make_node("Slice", ["x", "starts", "ends", "axes"], ["chunk"]),
        helper.make_node("Reshape", ["chunk", "grouped_shape"], ["grouped"]),
        helper.make_node("ReduceMax", ["grouped"], ["bin_max"], axes=[3], keepdims=0),
        helper.make_node("ReduceMean", ["bin_max"], ["loudness"], axes=[2], keepdims=0),
        helper.make_node("Sub", ["loudness", "threshold"], ["above"]),
        helper.make_node("Unsqueeze", ["above", "last_axis"], ["above3"]),
        helper.make_node("MatMul", ["above3", "spread"], ["encoder_out"]),
        helper.make_node("Identity", ["h"], ["next_h"]),
        helper.make_node("Identity", ["c"], ["next_c"]),
    ]
    graph = helper.make_graph(
        nodes, "encoder",
        inputs=[
            helper.make_tensor_value_info("x", TensorProto.FLOAT, ["N", T, FEATURE_DIM]),
            helper.make_tensor_value_info("h", TensorProto.FLOAT, [NUM_LAYERS, "N", D_MODEL]),
            helper.make_tensor_value_info("c", TensorProto.FLOAT, [NUM_LAYERS, "N", RNN_HIDDEN]),
        ],
        outputs=[
            helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", frames_out, JOINER_DIM]),
            helper.make_tensor_value_info("next_h", TensorProto.FLOAT, [NUM_LAYERS, "N", D_MODEL]),
            helper.make_tensor_value_info("next_c", TensorProto.FLOAT, [NUM_LAYERS, "N", RNN_HIDDEN]),
        ],
        initializer=[
            const("starts", np.array([0], dtype=np.int64)),
            const("ends", np.array([DECODE_CHUNK_LEN], dtype=np.int64)),
            const("axes", np.array([1], dtype=np.int64)),
            const("grouped_shape", np.array([0, frames_out, 4, FEATURE_DIM], dtype=np.int64)),
            const("threshold", np.array(LOUD_THRESHOLD, dtype=np.float32)),
            const("last_axis", np.array([2], dtype=np.int64)),
            const("spread", np.full((1, JOINER_DIM), LOUD_SCALE, dtype=np.float32)),
        ])
    save(graph, path, {
        "model_type": "lstm",
        "T": T,
        "decode_chunk_len": DECODE_CHUNK_LEN,
        "num_encoder_layers": NUM_LAYERS,
        "d_model": D_MODEL,
        "rnn_hidden_size": RNN_HIDDEN,
    })


def decoder(path):
    # The last context token picks a bias row: after blank or 好 the joiner prefers 你, after 你 it
    # prefers 好.
    bias = np.array([[0.0, -1.0], [-1.0, 0.0], [0.0, -1.0]], dtype=np.float32)
    nodes = [
        helper.make_node("Gather", ["y", "last_index"], ["last_token"], axis=1),
        helper.make_node("Gather", ["bias", "last_token"], ["decoder_out"], axis=0),
    ]
    graph = helper.make_graph(
        nodes, "decoder",
        inputs=[helper.make_tensor_value_info("y", TensorProto.INT64, ["N", CONTEXT_SIZE])],
        outputs=[helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", JOINER_DIM])],
        initializer=[
            const("last_index", np.array(CONTEXT_SIZE - 1, dtype=np.int64)),
            const("bias", bias),
        ])
    save(graph, path, {"vocab_size": len(TOKENS), "context_size": CONTEXT_SIZE})


def joiner(path):
    # logits = [0, enc0 + dec0, enc1 + dec1]: blank wins whenever the frame is quiet.
    weights = np.array([[0.0, 1.0, 0.0], [0.0, 0.0, 1.0]], dtype=np.float32)
    nodes = [
        helper.make_node("Add", ["encoder_out", "decoder_out"], ["joined"]),
        helper.make_node("MatMul", ["joined", "weights"], ["logit"]),
    ]
    graph = helper.make_graph(
        nodes, "joiner",
        inputs=[
            helper.make_tensor_value_info("encoder_out", TensorProto.FLOAT, ["N", JOINER_DIM]),
            helper.make_tensor_value_info("decoder_out", TensorProto.FLOAT, ["N", JOINER_DIM]),
        ],
        outputs=[helper.make_tensor_value_info("logit", TensorProto.FLOAT, ["N", len(TOKENS)])],
        initializer=[const("weights", weights)])
    save(graph, path, {"joiner_dim": JOINER_DIM})


def main():
    if len(sys.argv) != 2:
        print("usage: make_test_model.py OUT_DIR", file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    parent = os.path.dirname(out)
    os.makedirs(parent, exist_ok=True)
    work = tempfile.mkdtemp(prefix=".model-", dir=parent)
    os.chmod(work, 0o755)
    try:
        encoder(os.path.join(work, "encoder-epoch-99-avg-1.int8.onnx"))
        decoder(os.path.join(work, "decoder-epoch-99-avg-1.onnx"))
        joiner(os.path.join(work, "joiner-epoch-99-avg-1.int8.onnx"))
        with open(os.path.join(work, "tokens.txt"), "w", encoding="utf-8") as f:
            for i, token in enumerate(TOKENS):
                f.write(f"{token} {i}\n")
        try:
            os.rename(work, out)
        except OSError:
            if not os.path.isfile(os.path.join(out, "tokens.txt")):
                raise
            # Another caller finished first; its model is identical.
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
