#!/usr/bin/python3
"""Writes the ONNX models the model tests and benchmarks run, into the folder given.

Every model takes one float input [1, 3, S, S] and computes a feature row of six values from
it: the mean of each of the three planes, then the top-left value of each plane. Its output is
    features x W + B, reshaped to the output shape,
so a model whose W is zero returns the fixed table B whatever the picture (fixtures and
benchmarks), and a model with a non-zero W shows what the runtime fed it (probes).
Only operators OpenCV's dnn imports are used (opset 12).
"""
import os
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

FEATURES = 6
MEAN = (0, 1, 2)    # feature index of each plane's mean
CORNER = (3, 4, 5)  # feature index of each plane's top-left value
PART_CLASSES = 8    # body-part model: 5 + 8 values per row


def model(size, out_shape, weights, bias):
    count = int(np.prod(out_shape))
    nodes = [
        helper.make_node('ReduceMean', ['images'], ['means'], axes=[2, 3], keepdims=0),
        helper.make_node('Slice', ['images', 'corner_start', 'corner_end'], ['corner']),
        helper.make_node('Flatten', ['corner'], ['corner_row'], axis=1),
        helper.make_node('Concat', ['means', 'corner_row'], ['features'], axis=1),
        helper.make_node('Gemm', ['features', 'W', 'B'], ['flat'], transB=1),
        helper.make_node('Reshape', ['flat', 'out_shape'], ['output0']),
    ]
    inits = [
        numpy_helper.from_array(np.asarray(weights, np.float32).reshape(count, FEATURES), 'W'),
        numpy_helper.from_array(np.asarray(bias, np.float32).reshape(count), 'B'),
        numpy_helper.from_array(np.array(out_shape, np.int64), 'out_shape'),
        numpy_helper.from_array(np.array([0, 0, 0, 0], np.int64), 'corner_start'),
        numpy_helper.from_array(np.array([1, 3, 1, 1], np.int64), 'corner_end'),
    ]
    return finished(size, out_shape, nodes, inits, 'castkit-test-model', 'castkit-test-models')


def finished(size, out_shape, nodes, inits, graph_name, producer):
    """The checked opset-12 model of a graph from 'images' [1, 3, size, size] to 'output0'."""
    graph = helper.make_graph(
        nodes, graph_name,
        [helper.make_tensor_value_info('images', TensorProto.FLOAT, [1, 3, size, size])],
        [helper.make_tensor_value_info('output0', TensorProto.FLOAT, out_shape)], inits)
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 12)], producer_name=producer)
    m.ir_version = 7
    onnx.checker.check_model(m)
    return m


def table(size, out_shape, values):
    """A model returning the fixed table `values` (shape out_shape)."""
    values = np.asarray(values, np.float32).reshape(out_shape)
    return model(size, out_shape, np.zeros((values.size, FEATURES)), values)


def part_row(cx, cy, w, h, objectness, scores):
    """One body-part candidate: box in model pixels, objectness, {class: score}."""
    row = [cx, cy, w, h, objectness] + [0.0] * PART_CLASSES
    for cls, score in scores.items():
        row[5 + cls] = score
    return row


def toy_table(rows):
    """Toy output [1, 6, N] from rows of (cx, cy, w, h, score class 0, score class 1)."""
    rows = np.asarray(rows, np.float32)
    return rows.T.reshape(1, 6, len(rows))


def part_models():
    return {
        # 1280x720 frame: (320, 180, 64, 32) maps back to (576, 328, 128, 64); the second
        # row reaches past the frame's top-left corner.
        'part_map': table(640, [1, 2, 13], [
            part_row(320, 180, 64, 32, 0.9, {6: 0.8}),
            part_row(10, 10, 40, 40, 0.8, {0: 0.5}),
        ]),
        'part_thresholds': table(640, [1, 6, 13], [
            part_row(50, 50, 20, 20, 0.35, {1: 0.9}),            # objectness 0.35: kept
            part_row(150, 50, 20, 20, 0.3499, {1: 0.9}),         # below 0.35: dropped
            part_row(250, 50, 20, 20, 0.9, {2: 0.3}),            # class score 0.3: dropped
            part_row(350, 50, 20, 20, 0.8, {2: 0.31, 5: 0.31}),  # tie: first class wins
            part_row(22, 140, 11, 9, 0.7, {4: 0.9}),             # corner 16.5, 135.5
            part_row(200, 300, 12.5, 13.5, 0.6, {3: 0.9}),       # size 12.5 x 13.5
        ]),
        'part_overlap': table(640, [1, 4, 13], [
            part_row(15, 5, 30, 10, 0.9, {0: 0.9}),     # A (0, 0, 30, 10)
            part_row(35, 5, 30, 10, 0.8, {1: 0.9}),     # B (20, 0, 30, 10): IoU 0.2 with A
            part_row(120, 120, 40, 40, 0.7, {2: 0.9}),  # C (100, 100, 40, 40)
            part_row(120, 110, 40, 20, 0.6, {3: 0.9}),  # D (100, 100, 40, 20): IoU 0.5 with C
        ]),
        'part_none': table(640, [1, 3, 13], [
            part_row(100, 100, 20, 20, 0.2, {0: 0.9}),
            part_row(200, 100, 20, 20, 0.9, {0: 0.1}),
            part_row(300, 100, 20, 20, 0.0, {}),
        ]),
        # Row from the top-left pixel (p0, p1, p2) of the planes fed to the model:
        # (100 + 400 p0, 100 + 400 p1, 40 + 400 p2, 40), objectness 1, class 0 score 0.9.
        'part_probe': probe(640, [1, 1, 13],
                            {0: (100, {CORNER[0]: 400}), 1: (100, {CORNER[1]: 400}),
                             2: (40, {CORNER[2]: 400}), 3: (40, {}), 4: (1, {}), 5: (0.9, {})}),
        'part_short_rows': table(640, [1, 100, 5], np.full((100, 5), 0.5)),
        # Rows a broken model gives: not finite, huge, negative sizes; only the last is sound.
        'part_broken': table(640, [1, 7, 13], [
            part_row(np.nan, 100, 20, 20, 0.9, {0: 0.9}),
            part_row(100, np.inf, 20, 20, 0.9, {1: 0.9}),
            part_row(100, 100, -np.inf, 20, 0.9, {2: 0.9}),
            part_row(3e9, 100, 20, 20, 0.9, {3: 0.9}),
            part_row(100, 100, 20, 1e30, 0.9, {4: 0.9}),
            part_row(100, 100, -20, 20, 0.9, {5: 0.9}),
            part_row(320, 180, 64, 32, 0.8, {6: 0.8}),
        ]),
    }


def toy_models():
    return {
        'toy_rows': table(640, [1, 6, 8], toy_table([
            (125, 125, 50, 50, 0.9, 0.8),     # P (100, 100, 50, 50): class 0
            (130, 125, 50, 50, 0.1, 0.85),    # Q (105, 100, 50, 50): class 1, under P
            (325, 325, 50, 50, 0.6, 0.6),     # tie: class 0
            (425, 425, 50, 50, 0.0, 0.4),     # score 0.4: dropped
            (12.5, 505, 25, 10, 0.0, 0.7),    # A (0, 500, 25, 10)
            (27.5, 505, 25, 10, 0.0, 0.65),   # B (15, 500, 25, 10): overlap 0.25 with A
            (10, 600, 21.4, 20, 0.0, 0.5),    # x -0.7 -> 0, width 21.4 -> 21
            (220.9, 600, 16, 20, 0.0, 0.45),  # x 212.9 -> 212
        ])),
        'toy_zero_area': table(640, [1, 6, 3], toy_table([
            (600, 600, 0, 0, 0.0, 0.55),      # Z1: zero area
            (600, 600, 0, 0, 0.0, 0.52),      # Z2: same place, overlap 1 with Z1: dropped
            (600, 600, 20, 20, 0.0, 0.48),    # E (590, 590, 20, 20): not suppressed by Z1
        ])),
        # Column from the top-left pixel: (100.25 + 400 p0, 100.25 + 400 p1, 40 + 400 p2, 40),
        # class scores 0 and 0.9.
        'toy_probe': probe(640, [1, 6, 1],
                           {0: (100.25, {CORNER[0]: 400}), 1: (100.25, {CORNER[1]: 400}),
                            2: (40, {CORNER[2]: 400}), 3: (40, {}), 4: (0, {}), 5: (0.9, {})}),
        'toy_short_rows': table(640, [1, 5, 100], np.full((5, 100), 0.5)),
        # Rows a broken model gives: not finite, huge, negative sizes; only the last is sound.
        'toy_broken': table(640, [1, 6, 7], toy_table([
            (np.nan, 100, 20, 20, 0.0, 0.9),
            (100, np.inf, 20, 20, 0.0, 0.9),
            (100, 100, np.inf, 20, 0.0, 0.9),
            (3e9, 100, 20, 20, 0.0, 0.9),
            (100, 100, 20, -1e30, 0.0, 0.9),
            (100, 100, -20, 20, 0.0, 0.9),
            (125, 125, 50, 50, 0.0, 0.8),
        ])),
    }


def probe(size, out_shape, outputs):
    """A model whose output i is bias + sum(weight * feature) for outputs[i] = (bias, {feature: weight})."""
    count = int(np.prod(out_shape))
    weights = np.zeros((count, FEATURES))
    bias = np.zeros(count)
    for index, (b, terms) in outputs.items():
        bias[index] = b
        for feature, w in terms.items():
            weights[index, feature] = w
    return model(size, out_shape, weights, bias)


def key_point_models():
    # Values 0..2: plane means; 3..5: top-left values; the other 130 are 0.5.
    outputs = {i: (0.0, {MEAN[i]: 1}) for i in range(3)}
    outputs.update({3 + i: (0.0, {CORNER[i]: 1}) for i in range(3)})
    outputs.update({i: (0.5, {}) for i in range(6, 136)})
    return {
        'kp_probe': probe(224, [1, 136], outputs),
        'kp_short': table(224, [1, 100], np.full(100, 0.5)),
    }


def conv_stack(nodes, inits, rng, source, layers, prefix):
    """3x3 convolutions with ReLU, random He-scaled weights: (out_channels, stride) per layer.
    Returns the name of the last output and a list of (name, channels) at each stride change."""
    name, channels = source
    taps = []
    for i, (out_channels, stride) in enumerate(layers):
        if stride == 2 and i > 0:
            taps.append((name, channels))
        w = rng.normal(0, np.sqrt(2.0 / (channels * 9)), (out_channels, channels, 3, 3))
        wn, bn = f'{prefix}_w{i}', f'{prefix}_b{i}'
        inits += [numpy_helper.from_array(w.astype(np.float32), wn),
                  numpy_helper.from_array(np.zeros(out_channels, np.float32), bn)]
        nodes += [helper.make_node('Conv', [name, wn, bn], [f'{prefix}_conv{i}'], kernel_shape=[3, 3],
                                   strides=[stride, stride], pads=[1, 1, 1, 1]),
                  helper.make_node('Relu', [f'{prefix}_conv{i}'], [f'{prefix}_relu{i}'])]
        name, channels = f'{prefix}_relu{i}', out_channels
    taps.append((name, channels))
    return taps


# A small detector's backbone at 640: 2.4 GMAC (about 4.9 GFLOPs), three scales of 80, 40 and 20.
DETECTOR_LAYERS = [(16, 2), (32, 2), (32, 1), (32, 1), (64, 2), (64, 1), (64, 1), (128, 2), (128, 1),
                   (128, 1), (256, 2), (256, 1), (256, 1)]


def head(nodes, inits, rng, taps, channels_per_cell, prefix):
    """A 1x1 convolution per scale giving channels_per_cell values for every cell."""
    outs = []
    for k, (name, channels) in enumerate(taps):
        w = rng.normal(0, np.sqrt(1.0 / channels), (channels_per_cell, channels, 1, 1))
        wn, bn = f'{prefix}_hw{k}', f'{prefix}_hb{k}'
        inits += [numpy_helper.from_array(w.astype(np.float32), wn),
                  numpy_helper.from_array(np.zeros(channels_per_cell, np.float32), bn)]
        nodes.append(helper.make_node('Conv', [name, wn, bn], [f'{prefix}_head{k}'], kernel_shape=[1, 1]))
        outs.append(f'{prefix}_head{k}')
    return outs


def costly(size, out_shape, nodes, inits, head_out, values):
    """Finishes a costly model: output0 = head_out * 1e-4 + values, so the output is the fixed
    table `values` to within 1e-4 (a realistic candidate count) after the full convolution cost."""
    inits += [numpy_helper.from_array(np.array(1e-4, np.float32), 'tiny'),
              numpy_helper.from_array(np.asarray(values, np.float32).reshape(out_shape), 'table')]
    nodes += [helper.make_node('Mul', [head_out, 'tiny'], ['scaled']),
              helper.make_node('Add', ['scaled', 'table'], ['output0'])]
    return finished(size, out_shape, nodes, inits, 'castkit-bench-model', 'castkit-bench-models')


def costly_parts(rng, rows):
    """[1, 25200, 13]: three anchors of 13 values per cell of 80x80, 40x40 and 20x20."""
    nodes, inits = [], []
    taps = conv_stack(nodes, inits, rng, ('images', 3), DETECTOR_LAYERS, 'p')
    heads = head(nodes, inits, rng, taps[-3:], 3 * 13, 'p')
    flat = []
    for k, (h, side) in enumerate(zip(heads, (80, 40, 20))):
        cells = side * side
        inits += [numpy_helper.from_array(np.array([1, 39, cells], np.int64), f'ps{k}'),
                  numpy_helper.from_array(np.array([1, 3 * cells, 13], np.int64), f'pr{k}')]
        nodes += [helper.make_node('Reshape', [h, f'ps{k}'], [f'pf{k}']),
                  helper.make_node('Transpose', [f'pf{k}'], [f'pt{k}'], perm=[0, 2, 1]),
                  helper.make_node('Reshape', [f'pt{k}', f'pr{k}'], [f'po{k}'])]
        flat.append(f'po{k}')
    nodes.append(helper.make_node('Concat', flat, ['heads'], axis=1))
    return costly(640, [1, 25200, 13], nodes, inits, 'heads', rows)


def costly_toys(rng, columns):
    """[1, 6, 8400]: six values per cell of 80x80, 40x40 and 20x20, one column per cell."""
    nodes, inits = [], []
    taps = conv_stack(nodes, inits, rng, ('images', 3), DETECTOR_LAYERS, 't')
    heads = head(nodes, inits, rng, taps[-3:], 6, 't')
    flat = []
    for k, (h, side) in enumerate(zip(heads, (80, 40, 20))):
        inits.append(numpy_helper.from_array(np.array([1, 6, side * side], np.int64), f'ts{k}'))
        nodes.append(helper.make_node('Reshape', [h, f'ts{k}'], [f'to{k}']))
        flat.append(f'to{k}')
    nodes.append(helper.make_node('Concat', flat, ['heads'], axis=2))
    return costly(640, [1, 6, 8400], nodes, inits, 'heads', columns)


def costly_key_points(rng, values):
    """[1, 136] at 224: a landmark regressor's backbone (0.14 GMAC), pooled, one dense layer."""
    nodes, inits = [], []
    layers = [(16, 2), (32, 2), (32, 1), (64, 2), (64, 1), (128, 2), (128, 1)]
    taps = conv_stack(nodes, inits, rng, ('images', 3), layers, 'k')
    w = rng.normal(0, np.sqrt(1.0 / 128), (136, 128))
    inits += [numpy_helper.from_array(w.astype(np.float32), 'kW'),
              numpy_helper.from_array(np.zeros(136, np.float32), 'kB')]
    nodes += [helper.make_node('GlobalAveragePool', [taps[-1][0]], ['kpool']),
              helper.make_node('Flatten', ['kpool'], ['kflat'], axis=1),
              helper.make_node('Gemm', ['kflat', 'kW', 'kB'], ['kdense'], transB=1)]
    return costly(224, [1, 136], nodes, inits, 'kdense', values)


def bench_models():
    """Models of a small detector's cost with random weights and the production output shapes;
    their outputs are fixed tables with candidates as a busy frame gives them."""
    rng = np.random.RandomState(20240601)
    # Body parts: 25200 rows; about 300 candidates around six objects, the rest background.
    rows = np.zeros((25200, 5 + PART_CLASSES), np.float32)
    rows[:, 0:2] = rng.uniform(0, 640, (25200, 2))
    rows[:, 2:4] = rng.uniform(8, 200, (25200, 2))
    rows[:, 4] = rng.uniform(0, 0.3, 25200)
    rows[:, 5:] = rng.uniform(0, 0.2, (25200, PART_CLASSES))
    centres = rng.uniform(100, 540, (6, 2))
    for i in rng.choice(25200, 300, replace=False):
        obj = i % 6
        rows[i, 0:2] = centres[obj] + rng.normal(0, 4, 2)
        rows[i, 2:4] = 60 + rng.normal(0, 3, 2)
        rows[i, 4] = rng.uniform(0.4, 0.95)
        rows[i, 5 + obj] = rng.uniform(0.5, 0.95)
    # Toys: 8400 columns; about 200 candidates around three toys.
    toys = np.zeros((8400, 6), np.float32)
    toys[:, 0:2] = rng.uniform(0, 640, (8400, 2))
    toys[:, 2:4] = rng.uniform(8, 200, (8400, 2))
    toys[:, 4:6] = rng.uniform(0, 0.3, (8400, 2))
    centres = rng.uniform(100, 540, (3, 2))
    for i in rng.choice(8400, 200, replace=False):
        obj = i % 3
        toys[i, 0:2] = centres[obj] + rng.normal(0, 4, 2)
        toys[i, 2:4] = 80 + rng.normal(0, 3, 2)
        toys[i, 4 + (obj != 0)] = rng.uniform(0.45, 0.9)
    key_points = rng.uniform(0, 1, 136)
    return {
        'bench_parts': costly_parts(rng, rows),
        'bench_toys': costly_toys(rng, toys.T),
        'bench_key_points': costly_key_points(rng, key_points),
    }


def unsupported_model():
    """A well-formed ONNX model with an operator OpenCV's dnn does not import."""
    node = helper.make_node('Det', ['images'], ['output0'])
    graph = helper.make_graph(
        [node], 'castkit-unsupported',
        [helper.make_tensor_value_info('images', TensorProto.FLOAT, [2, 2])],
        [helper.make_tensor_value_info('output0', TensorProto.FLOAT, [])])
    m = helper.make_model(graph, opset_imports=[helper.make_opsetid('', 12)])
    m.ir_version = 7
    return m


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_models.py OUTPUT_DIR')
    out_dir = sys.argv[1]
    os.makedirs(out_dir, exist_ok=True)
    models = {}
    for group in (part_models, toy_models, key_point_models, bench_models):
        models.update(group())
    models['unsupported_op'] = unsupported_model()
    for name, m in models.items():
        onnx.save(m, os.path.join(out_dir, name + '.onnx'))
    with open(os.path.join(out_dir, 'models.stamp'), 'w') as stamp:
        stamp.write('\n'.join(sorted(models)) + '\n')


if __name__ == '__main__':
    main()
