/*
 * Computes filter coefficients and runs no sound through them. The low-pass functions share one
 * kernel, a sinc under the Kaiser window, and both tables divide by their own sum, so the gain at
 * 0 Hz is 1 even though the window cuts the sinc short.
 */
#include "media/band_filter.h"

#include <cmath>
#include <cstdint>

double besselI0(double x) {
  // The power series converges quickly for the arguments of a window (up to about 15).
  double sum = 1.0;
  double term = 1.0;
  const double quarter_square = x * x / 4.0;
  for (int k = 1; k < 100; ++k) {
    // Each term follows from the one before, with no factorials to overflow: x = 2 gives 1, 1,
    // 0.25, 0.0278 and so on.
    term *= quarter_square / (static_cast<double>(k) * k);
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

double kaiserBeta(double attenuation_db) {
  if (attenuation_db > 50.0) return 0.1102 * (attenuation_db - 8.7);
  if (attenuation_db >= 21.0)
    return 0.5842 * std::pow(attenuation_db - 21.0, 0.4) + 0.07886 * (attenuation_db - 21.0);
  return 0.0;
}

double kaiserWindow(double x, double beta) {
  if (x <= -1.0 || x >= 1.0) return 0.0;
  return besselI0(beta * std::sqrt(1.0 - x * x)) / besselI0(beta);
}

double lowPassKernel(double t, double cutoff, double half_length, double beta) {
  return 2.0 * cutoff * sincOf(2.0 * cutoff * t) * kaiserWindow(t / half_length, beta);
}

Biquad highPassSection(double corner_hz, double rate_hz, double q) {
  // The analog section s^2 / (s^2 + s w / q + w^2) through s = k (1 - z^-1) / (1 + z^-1).
  const double w = std::tan(std::numbers::pi * corner_hz / rate_hz);
  const double norm = 1.0 / (1.0 + w / q + w * w);
  Biquad s;
  s.b0 = norm;
  s.b1 = -2.0 * norm;
  s.b2 = norm;
  s.a1 = 2.0 * (w * w - 1.0) * norm;
  s.a2 = (1.0 - w / q + w * w) * norm;
  return s;
}

std::vector<float> lowPassStepResponse(double cutoff, int reach, double beta, int period) {
  const int64_t half = int64_t{reach} * period;
  std::vector<double> integral(static_cast<size_t>(2 * half + 1), 0.0);
  double sum = 0.0;
  // Entry 0 stays 0, the response before any area is summed. With reach 1 and period 2 the other
  // four entries take the kernel at t = -0.75, -0.25, 0.25 and 0.75.
  for (int64_t x = -half + 1; x <= half; ++x) {
    const double t = (static_cast<double>(x) - 0.5) / period;
    sum += lowPassKernel(t, cutoff, reach, beta) / period;
    integral[static_cast<size_t>(x + half)] = sum;
  }
  std::vector<float> response(integral.size());
  for (size_t i = 0; i < integral.size(); ++i) response[i] = static_cast<float>(integral[i] / sum);
  return response;
}

std::vector<double> lowPassTaps(double cutoff, int reach, double beta, double shift) {
  std::vector<double> taps(static_cast<size_t>(2 * reach + 1), 0.0);
  double total = 0.0;
  for (int j = -reach; j <= reach; ++j) {
    // Any shift above 0 pushes the last tap past the window's end, where it is 0.
    const double tap = lowPassKernel(j + shift, cutoff, reach, beta);
    taps[static_cast<size_t>(j + reach)] = tap;
    total += tap;
  }
  for (double& tap : taps) tap /= total;
  return taps;
}
