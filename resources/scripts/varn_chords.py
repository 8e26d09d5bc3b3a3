# Varn's chord script: names the chords of a WAV file with ChordMini's ChordNet (2E1D) model.
#
# The network below is derived from the ChordMini project, whose licence asks that this notice
# travel with it:
#
#   MIT License
#
#   Copyright (c) ChordMini contributors
#
#   Permission is hereby granted, free of charge, to any person obtaining a copy of this
#   software and associated documentation files (the "Software"), to deal in the Software
#   without restriction, including without limitation the rights to use, copy, modify, merge,
#   publish, distribute, sublicense, and/or sell copies of the Software, and to permit persons
#   to whom the Software is furnished to do so, subject to the following conditions:
#
#   The above copyright notice and this permission notice shall be included in all copies or
#   substantial portions of the Software.
#
#   THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED,
#   INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR
#   PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE
#   FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
#   OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER
#   DEALINGS IN THE SOFTWARE.
#
# Protocol: one line per message, flushed at once: "STATUS text", "PROGRESS fraction" or
# "ERROR text" (then exit code 1). The answer goes to --out as
# {"frame": seconds, "chords": [{"start": s, "end": e, "chord": label}, ...]}.

import argparse
import json
import math
import sys

SAMPLE_RATE = 22050
HOP = 2048
BINS = 144
BINS_PER_OCTAVE = 24
WINDOW = 108
STEP = 54
BATCH = 16
FRAME_SECONDS = HOP / SAMPLE_RATE
ROOTS = ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"]
QUALITIES = ["min", "maj", "dim", "aug", "min6", "maj6", "min7", "minmaj7", "maj7", "7",
             "dim7", "hdim7", "sus2", "sus4"]


def say(kind, text):
    print(kind + " " + str(text).replace("\n", " ").replace("\r", " "), flush=True)


def label_of(index):
    if index < 0 or index >= 168:
        return "X" if index == 168 else "N"
    root, quality = ROOTS[index // 14], QUALITIES[index % 14]
    return root if quality == "maj" else root + ":" + quality


def build_model(torch, state):
    nn = torch.nn

    def heads_for(width):
        for h in (8, 6, 4, 2, 1):
            if width % h == 0:
                return h
        return 1

    def count_layers(prefix):
        found = set()
        for key in state:
            if key.startswith(prefix):
                rest = key[len(prefix):].split(".")
                if rest and rest[0].isdigit():
                    found.add(int(rest[0]))
        return max(found) + 1 if found else 0

    final = [k for k in state if k.endswith("weight") and state[k].dim() == 2]
    output_key = sorted(final, key=lambda k: (("output" in k) or ("fc" in k) or ("classifier" in k), k))[-1]
    classes, width = state[output_key].shape
    group_key = next((k for k in state if "freq" in k and k.endswith("in_proj_weight")), None)
    group = state[group_key].shape[1] if group_key is not None else width
    bins = BINS

    class Encoder(nn.Module):
        def __init__(self, dim, layers, heads):
            super().__init__()
            block = nn.TransformerEncoderLayer(dim, heads, dim * 4, 0.0, batch_first=True)
            self.layers = nn.TransformerEncoder(block, max(layers, 1))

        def forward(self, x):
            return self.layers(x)

    class ChordNet(nn.Module):
        """Frequency attention within groups of bins, then time attention, then a decoder."""

        def __init__(self):
            super().__init__()
            self.groups = max(bins // group, 1)
            self.freq = Encoder(group, count_layers("freq_encoder.layers.layers.") or 1, heads_for(group))
            self.project = nn.Linear(bins, width)
            self.time = nn.ModuleList([Encoder(width, 1, heads_for(width)) for _ in range(2)])
            block = nn.TransformerDecoderLayer(width, 4, width * 4, 0.0, batch_first=True)
            self.decoder = nn.TransformerDecoder(block, 1)
            self.output = nn.Linear(width, classes)

        def forward(self, x):
            batch, frames, _ = x.shape
            f = x.reshape(batch * frames, self.groups, -1)
            f = self.freq(f).reshape(batch, frames, -1)
            t = self.project(f)
            memory = t
            for encoder in self.time:
                memory = encoder(memory)
            return self.output(self.decoder(t, memory))

    model = ChordNet()
    model.load_state_dict(state, strict=False)
    model.eval()
    return model, classes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--audio", required=True)
    parser.add_argument("--model", required=True)
    parser.add_argument("--out", required=True)
    args = parser.parse_args()

    import numpy as np
    import torch
    import librosa

    torch.set_num_threads(max(1, torch.get_num_threads()))

    say("STATUS", "Loading the chord model...")
    checkpoint = torch.load(args.model, map_location="cpu", weights_only=False)
    state = checkpoint.get("model_state_dict", checkpoint.get("model", checkpoint)) if isinstance(checkpoint, dict) else checkpoint
    state = {(k[len("module."):] if k.startswith("module.") else k): v for k, v in state.items()}
    norm = checkpoint.get("normalization", checkpoint) if isinstance(checkpoint, dict) else {}
    mean = float(norm.get("mean", 0.0)) if isinstance(norm, dict) else 0.0
    std = max(float(norm.get("std", 1.0)) if isinstance(norm, dict) else 1.0, 1e-8)
    model, classes = build_model(torch, state)

    say("STATUS", "Listening for chords...")
    audio, _ = librosa.load(args.audio, sr=SAMPLE_RATE, mono=True)
    say("PROGRESS", "0.1")
    spectrum = np.abs(librosa.cqt(audio, sr=SAMPLE_RATE, hop_length=HOP, n_bins=BINS,
                                  bins_per_octave=BINS_PER_OCTAVE, fmin=librosa.note_to_hz("C1")))
    features = np.log(spectrum + 1e-6).T.astype(np.float32)
    say("PROGRESS", "0.3")

    frames = features.shape[0]
    padded = max(WINDOW, int(math.ceil(frames / WINDOW)) * WINDOW)
    features = np.pad(features, ((0, padded - frames), (0, 0)))
    features = (features - mean) / (std + 1e-8)
    starts = list(range(0, padded - WINDOW + 1, STEP))
    totals = np.zeros((padded, classes), dtype=np.float64)
    kernel = np.exp(-0.5 * (np.arange(9) - 4) ** 2 / 1.5 ** 2)
    kernel /= kernel.sum()

    with torch.no_grad():
        for first in range(0, len(starts), BATCH):
            chunk = starts[first:first + BATCH]
            batch = torch.from_numpy(np.stack([features[s:s + WINDOW] for s in chunk]))
            scores = model(batch).numpy()
            for s, window_scores in zip(chunk, scores):
                edged = np.pad(window_scores, ((4, 4), (0, 0)), mode="edge")
                smooth = np.stack([np.convolve(edged[:, c], kernel, mode="valid") for c in range(classes)], axis=1)
                totals[s:s + WINDOW] += smooth
            done = min(1.0, (first + len(chunk)) / len(starts))
            say("PROGRESS", "%.3f" % (0.3 + 0.65 * done))

    labels = totals.argmax(axis=1)
    if len(labels) >= 9:
        edged = np.pad(labels, 4, mode="edge")
        filtered = labels.copy()
        for i in range(len(labels)):
            counts = np.bincount(edged[i:i + 9], minlength=classes)
            best = np.flatnonzero(counts == counts.max())
            filtered[i] = labels[i] if labels[i] in best else best.min()
        labels = filtered

    keep = max(1, int(math.floor(len(audio) / SAMPLE_RATE / FRAME_SECONDS)))
    labels = labels[:keep]
    chords = []
    run = 0
    for i in range(1, len(labels) + 1):
        if i == len(labels) or labels[i] != labels[run]:
            start, end = run * FRAME_SECONDS, i * FRAME_SECONDS
            if end - start >= 0.5:
                chords.append({"start": round(start, 4), "end": round(end, 4), "chord": label_of(int(labels[run]))})
            run = i

    with open(args.out, "w") as out:
        json.dump({"frame": FRAME_SECONDS, "chords": chords}, out)
    say("PROGRESS", "1")


if __name__ == "__main__":
    try:
        main()
    except Exception as error:  # every failure is told on one line
        say("ERROR", error)
        sys.exit(1)
