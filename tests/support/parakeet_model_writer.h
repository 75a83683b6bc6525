#pragma once

#include <QString>
#include <QtGlobal>

// A Parakeet TDT model file of any size, laid out as the real speech library's
// Parakeet loader (whisper.cpp 1.9) reads it, with random weights scaled so that
// the network runs to finite numbers: its tokens are noise, its work is real.
namespace ambrel::test {

// How the matrices are stored; biases, norms and convolution kernels are always f32.
enum class ParakeetWeights { F32, F16, Q8_0 };

// Defaults: Parakeet TDT 0.6B v3 as published (q8_0, about 700 MB).
struct ParakeetModelShape {
    int n_vocab = 8192;
    int n_audio_ctx = 5000;
    int n_audio_state = 1024;
    int n_audio_head = 8;
    int n_audio_layer = 24;
    int n_mels = 128;
    int n_fft = 512;
    int subsampling_factor = 8;
    int n_subsampling_channels = 256;
    int n_conv_kernel = 9;
    int n_pred_dim = 640;
    int n_pred_layers = 2;
    int n_tdt_durations = 5;  // durations 0, 1, ... in frames
    int n_max_tokens = 10;    // symbols per encoder frame
    ParakeetWeights weights = ParakeetWeights::Q8_0;
    quint32 seed = 1;  // the same seed writes the same bytes
};

// Writes the model, streamed; false with `error` set when the shape cannot make a
// model the loader accepts (q8_0 rows must be whole 32-value blocks) or the file
// cannot be written.
bool write_parakeet_model(const QString& path, const ParakeetModelShape& shape = {}, QString* error = nullptr);

}  // namespace ambrel::test
