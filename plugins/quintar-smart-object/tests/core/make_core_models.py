#!/usr/bin/python3
"""Writes the model folders of the detector tests into the folder given.

Each set is a plug-in data folder holding "openvino_model/<name>.xml" (empty: the name the
detectors look up) beside "<name>.onnx" (what the inference runtime reads). The models are
built with the shared test-model generator (testing/models/make_models.py).
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), '..', '..', '..', '..', 'testing', 'models'))
import make_models as mm  # noqa: E402

import numpy as np  # noqa: E402
import onnx  # noqa: E402

CHEST, PENIS, ANUS, PUSSY, BUTT, HAND, MOUTH, FOOT = range(8)


def box_row(x, y, w, h, cls, objectness=0.9):
    """A row for the box (x, y, w, h) of a 640-wide frame (the model sees it unscaled)."""
    return mm.part_row(x + w / 2, y + h / 2, w, h, objectness, {cls: 0.9})


def parts_model():
    rows = [
        box_row(10, 10, 20, 20, PENIS),
        box_row(40, 10, 20, 30, PUSSY),
        box_row(70, 10, 20, 20, BUTT),
        box_row(100, 10, 20, 20, ANUS),
        box_row(130, 10, 20, 20, HAND),
        box_row(160, 10, 20, 20, FOOT),
        # Chests: R is higher, so it comes first; L pairs with it and is written first.
        box_row(350, 98, 40, 40, CHEST),   # R
        box_row(300, 100, 40, 40, CHEST),  # L
        box_row(500, 250, 30, 30, CHEST),  # alone: dropped
        # Mouth at the right edge: clipped to x1 = 640.
        box_row(590, 230, 60, 40, MOUTH),
        # Mouth wholly right of the frame: clips to nothing.
        box_row(680, 30, 40, 40, MOUTH),
    ]
    return mm.table(640, [1, len(rows), 13], rows)


def head_model():
    return mm.table(640, [1, 1, 13], [box_row(64, 128, 128, 128, MOUTH)])


def key_point_values():
    """Fractions of the head crop: jaw 0 (0.28125, 0.5625), jaw 8 (0.671875, 1.03125),
    jaw 16 (1.0703125, 0.5625); every other value 0.5. On the box (64, 128, 128, 128)
    these are (100, 200), (150, 260) and (201, 200)."""
    values = np.full(136, 0.5, np.float32)
    values[0:2] = (0.28125, 0.5625)
    values[16:18] = (0.671875, 1.03125)
    values[32:34] = (1.0703125, 0.5625)
    return values


def key_point_model():
    return mm.table(224, [1, 136], key_point_values())


# Key-point models whose jaw point 0 and last point (values 0, 1, 134 and 135) are one outside
# value each, the rest as key_point_model() gives them: a damaged or foreign model.
KEY_POINT_OUTSIDE = {'nan': np.nan, 'inf': np.inf, 'minus_inf': -np.inf, '1e30': 1e30,
                     '2e7': 2e7, 'minus_2e7': -2e7}


def key_point_outside_models():
    out = {}
    for name, value in KEY_POINT_OUTSIDE.items():
        values = key_point_values()
        values[[0, 1, 134, 135]] = value
        out['kp_' + name] = mm.table(224, [1, 136], values)
    return out


def write_set(out_dir, name, models):
    folder = os.path.join(out_dir, name, 'openvino_model')
    os.makedirs(folder, exist_ok=True)
    for file, m in models.items():
        onnx.save(m, os.path.join(folder, file + '.onnx'))
        open(os.path.join(folder, file + '.xml'), 'w').close()


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: make_core_models.py OUTPUT_DIR')
    out_dir = sys.argv[1]
    parts = mm.part_models()
    toys = mm.toy_models()
    kp = key_point_model()
    write_set(out_dir, 'full', {'part_detection': parts_model(), 'face_keypoints': kp,
                                'best': toys['toy_rows']})
    write_set(out_dir, 'head', {'part_detection': head_model(), 'face_keypoints': kp})
    for name, m in key_point_outside_models().items():
        write_set(out_dir, name, {'part_detection': head_model(), 'face_keypoints': m})
    no_toys = mm.table(640, [1, 6, 1], mm.toy_table([(100, 100, 20, 20, 0.0, 0.1)]))
    write_set(out_dir, 'empty', {'part_detection': parts['part_none'], 'face_keypoints': kp, 'best': no_toys})
    write_set(out_dir, 'no_parts', {'face_keypoints': kp})
    write_set(out_dir, 'broken', {'part_detection': mm.unsupported_model(), 'face_keypoints': kp,
                                  'best': mm.unsupported_model()})
    os.makedirs(os.path.join(out_dir, 'none'), exist_ok=True)
    with open(os.path.join(out_dir, 'models.stamp'), 'w') as stamp:
        stamp.write(' '.join(['full', 'head', 'empty', 'no_parts', 'broken', 'none']
                               + ['kp_' + name for name in KEY_POINT_OUTSIDE]) + '\n')


if __name__ == '__main__':
    main()
