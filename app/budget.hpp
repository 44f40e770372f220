// The work one argument may cause, bounded by its size.
//
// Everything the tool makes from an argument of S bytes is charged to the
// argument's budget, in bytes: each group file built in memory (its size),
// each picture decoded (width x height x 4), each file written (its bytes
// plus FILE_CHARGE for creating it), and each record reported (ENTRY_CHARGE
// or GROUP_CHARGE plus 16 bytes per byte of the names it carries: an upper
// bound on its listing, JSON and further reports). The budget is
// BUDGET_MULTIPLE x S + BUDGET_CONSTANT. Once a charge would pass it, the
// argument is given up as damaged ("too many images"): what was written
// stays, the run goes on with the next argument, and the status is 1.
//
// The figures are chosen so that no real file comes near them (the largest
// ratio of charge to size measured over the test corpus, wine's programs and
// libraries and the examples is recorded in docs/DECISIONS.md), while a
// crafted file that names one small bitmap many times stops in well under a
// second.
#pragma once

#include <cstdint>

namespace tavrik::app {

inline constexpr std::uint64_t BUDGET_MULTIPLE = 64;
inline constexpr std::uint64_t BUDGET_CONSTANT = std::uint64_t{1} << 20;  // 1 MiB
inline constexpr std::uint64_t FILE_CHARGE = 4096;
inline constexpr std::uint64_t ENTRY_CHARGE = 1024;
inline constexpr std::uint64_t GROUP_CHARGE = 1024;
inline constexpr std::uint64_t NAME_CHARGE = 16;  // per byte of a name reported

class WorkBudget {
 public:
  explicit WorkBudget(std::uint64_t input_size)
      : limit_(input_size > (UINT64_MAX - BUDGET_CONSTANT) / BUDGET_MULTIPLE
                   ? UINT64_MAX
                   : input_size * BUDGET_MULTIPLE + BUDGET_CONSTANT) {}

  // Charges `bytes`; false, charging nothing, once they would pass the
  // budget (and from then on).
  bool charge(std::uint64_t bytes) {
    if (spent_all_ || bytes > limit_ - used_) {
      spent_all_ = true;
      return false;
    }
    used_ += bytes;
    return true;
  }
  bool spent() const { return spent_all_; }
  std::uint64_t used() const { return used_; }
  std::uint64_t limit() const { return limit_; }

 private:
  std::uint64_t limit_;
  std::uint64_t used_ = 0;
  bool spent_all_ = false;
};

}  // namespace tavrik::app
