// MD5 throughput: md5_buffer against OpenSSL's EVP_md5 (hand-written
// assembly on x86-64) over the same 256 MiB of pseudo-random bytes in memory.
//
// Both sides read the same buffer, allocated and touched once before timing
// (reused memory; neither side allocates per run). Runs alternate between the
// two so that a noisy neighbour slows both alike; the best of the runs is
// reported for each, with the median beside it.
#include <openssl/evp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "tavrik/util/md5.hpp"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void hex(const unsigned char* d, char* out) {
  for (int i = 0; i < 16; ++i) std::snprintf(out + 2 * i, 3, "%02X", d[i]);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t size = std::size_t{256} << 20;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;

  std::vector<unsigned char> data(size);
  std::mt19937_64 rng(1321);
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&data[i], &v, 8);
  }

  std::vector<double> ours, peer;
  unsigned char d_ours[16], d_peer[EVP_MAX_MD_SIZE];
  for (int r = 0; r < runs; ++r) {
    auto t0 = Clock::now();
    tavrik::md5_buffer(data.data(), static_cast<std::uint32_t>(size), d_ours);
    ours.push_back(seconds_since(t0));

    unsigned int len = 0;
    t0 = Clock::now();
    if (EVP_Digest(data.data(), size, d_peer, &len, EVP_md5(), nullptr) != 1 || len != 16) {
      std::fprintf(stderr, "EVP_Digest failed\n");
      return 1;
    }
    peer.push_back(seconds_since(t0));
  }
  if (std::memcmp(d_ours, d_peer, 16) != 0) {
    std::fprintf(stderr, "digests differ\n");
    return 1;
  }

  std::sort(ours.begin(), ours.end());
  std::sort(peer.begin(), peer.end());
  const double mib = static_cast<double>(size) / (1 << 20);
  const double mb = static_cast<double>(size) / 1e6;
  auto mbps = [&](double s) { return mb / s; };
  char h[33];
  hex(d_ours, h);
  std::printf("input: %.0f MiB of mt19937_64 bytes (seed 1321) in memory, digest %s\n", mib, h);
  std::printf("memory: both sides read the same buffer, allocated and touched before timing\n");
  std::printf("runs: %d each, alternating; best (median) in MB/s\n", runs);
  std::printf("tavrik md5_buffer      : %8.1f (%8.1f)\n", mbps(ours.front()), mbps(ours[ours.size() / 2]));
  std::printf("OpenSSL %-15s: %8.1f (%8.1f)\n", "EVP_md5", mbps(peer.front()),
              mbps(peer[peer.size() / 2]));
  std::printf("ratio ours/OpenSSL     : %8.3f (%8.3f)\n", peer.front() / ours.front(),
              peer[peer.size() / 2] / ours[ours.size() / 2]);
  return 0;
}
