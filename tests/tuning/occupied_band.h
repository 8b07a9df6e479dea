#pragma once
// How much of the band a transmission takes: the width holding 99 % of its
// power (half a percent left out on either side) and the part of its power
// farther than a kilohertz from the tone, from FFTW's spectrum of the whole
// recording. The recordings start and end in silence, so the spectrum needs
// no window.
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <vector>

namespace tuning_test {

struct OccupiedBand {
    double width_hz = 0;       // holding 99 % of the power
    double beyond_khz_db = 0;  // the power beyond +-1 kHz of the tone, of the whole
};

inline OccupiedBand occupied_band(const std::vector<float>& samples, int rate_hz, double tone_hz) {
    std::vector<float> in(samples);
    std::vector<std::complex<float>> out(in.size() / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(int(in.size()), in.data(), reinterpret_cast<fftwf_complex*>(out.data()),
                                            FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    const double bin_hz = double(rate_hz) / double(in.size());
    std::vector<double> power(out.size());
    double total = 0, beyond = 0;
    for (size_t k = 0; k < out.size(); ++k) {
        power[k] = std::norm(std::complex<double>(out[k]));
        total += power[k];
        if (std::abs(double(k) * bin_hz - tone_hz) > 1000) beyond += power[k];
    }
    double below = 0;
    size_t low = 0, high = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        below += power[k];
        if (below <= 0.005 * total) low = k;
        if (below < 0.995 * total) high = k + 1;
    }
    return {double(high - low) * bin_hz, 10 * std::log10(std::max(beyond, 1e-30) / total)};
}

}  // namespace tuning_test
