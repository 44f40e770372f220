// Timing helpers for the benchmarks: interleaved runs of ours and the peer,
// median of many, so both sides see the same machine load.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace tavrik::bench {

inline double seconds_of(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  const auto t1 = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(t1 - t0).count();
}

struct Pair {
  double ours;
  double peer;
};

// Runs the two alternately `rounds` times (after one warm-up each) and
// returns the median time of each.
inline Pair race(const std::function<void()>& ours, const std::function<void()>& peer,
                 int rounds) {
  ours();
  peer();
  std::vector<double> a, b;
  for (int i = 0; i < rounds; ++i) {
    a.push_back(seconds_of(ours));
    b.push_back(seconds_of(peer));
  }
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return {a[a.size() / 2], b[b.size() / 2]};
}

}  // namespace tavrik::bench
