// The building blocks of the filters that band-limit the sound: Kaiser-windowed sinc kernels
// (linear phase, of any length and cutoff, evaluated at any time) and Butterworth sections.
#pragma once

#include <cmath>
#include <numbers>
#include <vector>

/// The zeroth-order modified Bessel function of the first kind, which the Kaiser window is
/// made of.
double besselI0(double x);

/// The Kaiser window's shape parameter for a stop band attenuation in dB.
double kaiserBeta(double attenuation_db);

/// The Kaiser window at x (-1 to 1 is its length; 0 outside).
double kaiserWindow(double x, double beta);

/// sin(pi x) / (pi x).
inline double sincOf(double x) {
  if (x == 0.0) return 1.0;
  const double a = std::numbers::pi * x;
  return std::sin(a) / a;
}

/// A linear-phase low-pass kernel at time t, in sample periods of the rate that it filters:
/// the ideal low-pass of cutoff (a share of the sample rate) under a Kaiser window of
/// half_length periods on either side. Its samples at whole periods add up to about 1.
double lowPassKernel(double t, double cutoff, double half_length, double beta);

/// The step response of that low-pass as a continuous filter, at every T-state from
/// -reach * period to reach * period (period: T-states per sample period), integrated at the
/// middle of each T-state and scaled so that a step ends at its full size.
std::vector<float> lowPassStepResponse(double cutoff, int reach, double beta, int period);

/// Its taps for sound sampled once a period and read shift periods after a sample (0 to 1),
/// tap reach + j weighing the sample j periods before; scaled to a gain of 1 at 0 Hz.
std::vector<double> lowPassTaps(double cutoff, int reach, double beta, double shift);

/// One second-order section in direct form I, run in double precision.
struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
  double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/// A high-pass section at corner_hz for the rate rate_hz and the quality q, by the bilinear
/// transform with the corner prewarped (0.5412 and 1.3066 make a fourth-order Butterworth).
Biquad highPassSection(double corner_hz, double rate_hz, double q);

inline double runBiquad(Biquad& s, double x) {
  const double y = s.b0 * x + s.b1 * s.x1 + s.b2 * s.x2 - s.a1 * s.y1 - s.a2 * s.y2;
  s.x2 = s.x1;
  s.x1 = x;
  s.y2 = s.y1;
  s.y1 = y;
  return y;
}

/// The qualities of the two sections of a fourth-order Butterworth filter.
inline constexpr double kButterworth4Q[2] = {0.54119610014619698, 1.3065629648763766};
