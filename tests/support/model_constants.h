#pragma once
// The 28 model constants of each model line, written out for the tests from
// the table of model constants, independently of the code that applies them.
#include <array>
#include <cstdint>

namespace modeltest {

using Column = std::array<double, 28>;

// Low-voltage analyzers (19, 20, 21). Index 2 is never written for them: a
// model application keeps what an earlier model left there.
inline constexpr int kLowVoltageUnwritten = 2;
inline constexpr Column kLowVoltage = {
    0.0065536, 0.00015625, 0.0, 7.6294e-06, 2.4999e-06, 2.50000001, 1e-05,
    11.2500001, 11.2500001, 0.99999999, 1000000.01, -4.5000001, 0.09999999, 4.50000001,
    0.19999999, 28147497.0, 0.19999999, 28147497.0, 1.0, 9999998.0, 0.00199999,
    1.00000001, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
// Mid-voltage analyzers (22, 23).
inline constexpr Column kMidVoltage = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 10.0000001, 0.001, 50.0000001, 75.0000001,
    0.199999999, 10000.01, 0.099999999, 0.099999999, 20.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 25.00000001};
inline constexpr Column kQvmm = {
    0.01, 1e-05, 1e-05, 1e-09, 0.0099999999, 5.0000001, 0.01, 50.0000001, 40.0000001,
    0.399999999, 1000.01, 0.499999999, 0.999999999, 15.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 10.00000001};
inline constexpr Column kQvmh1 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 30.000001, 0.01, 500.000001, 500.000001,
    0.009999999, 10000.01, 0.099999999, 0.499999999, 42.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 10.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 50.00000001};
inline constexpr Column kQvmh2 = {
    0.01, 1e-06, 1e-06, 1e-09, 0.0009999999, 15.000001, 0.01, 500.000001, 500.000001,
    0.019999999, 20000.01, 0.099999999, 0.999999999, 84.0000001, 0.09999999, 42949672.0,
    0.09999999, 42949672.0, 1.0, 9999998.0, 0.000999999, 20.0000001, -40.000001, 125.000001,
    9.9999e-05, 1.000000001, 0.000999999, 50.00000001};

// The column of device type code tp (19..23, 31, 38, 39).
inline const Column& columnOf(uint8_t tp) {
  switch (tp) {
    case 19: case 20: case 21: return kLowVoltage;
    case 31: return kQvmm;
    case 38: return kQvmh1;
    case 39: return kQvmh2;
    default: return kMidVoltage;
  }
}

}  // namespace modeltest
