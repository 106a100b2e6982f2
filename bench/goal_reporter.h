// SPDX-License-Identifier: MIT
// A console reporter that also keeps each benchmark's best time per call
// over all repetitions and, at the end of the run, prints a table of them
// and the ratios the module is judged by.
//
// Benchmarks report the number of calls one iteration makes (per thread) as
// the counter "calls"; the time per call is then the iteration's real time
// over that number. For runs on several threads the reported time is
// already the wall-clock time per iteration of all threads together, so the
// same quotient is the time per call of the aggregate throughput.
#ifndef TESMOR_BENCH_GOAL_REPORTER_H
#define TESMOR_BENCH_GOAL_REPORTER_H

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace tesmor_bench {

// Records the calls one iteration of the calling thread makes.
inline void count_calls(benchmark::State& state, std::size_t calls_per_iteration) {
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(calls_per_iteration), benchmark::Counter::kAvgThreads);
}

class GoalReporter : public benchmark::ConsoleReporter {
 public:
  struct Goal {
    std::string label;
    std::string numerator, denominator;  // benchmark names, timed per call
    double limit;
    // false: the ratio numerator/denominator must stay at or below limit;
    // true: it must reach at least limit (a speed-up).
    bool at_least = false;
  };

  // Plain text, so that a run can be pasted as it stands.
  GoalReporter() : ConsoleReporter(OO_Tabular) {}

  void add_goal(Goal goal) { goals_.push_back(std::move(goal)); }
  void add_note(std::string note) { notes_.push_back(std::move(note)); }

  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      if (run.run_type == Run::RT_Iteration && !run.error_occurred) {
        const auto calls = run.counters.find("calls");
        if (calls != run.counters.end() && calls->second.value > 0) {
          const double ns = run.GetAdjustedRealTime() * to_ns(run.time_unit) / calls->second.value;
          const std::string name = run.benchmark_name();
          auto& best = best_[name];
          if (best == 0.0 || ns < best) best = ns;
        }
      }
      // With repetitions only their statistics are shown.
      if (run.repetitions <= 1 || run.run_type == Run::RT_Aggregate) shown.push_back(run);
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nBest time per call over all repetitions:\n");
    for (const auto& [name, ns] : best_) {
      std::printf("  %-44s %10.2f ns\n", name.c_str(), ns);
    }
    std::printf("\nGoals (ratios of the best times per call above):\n");
    for (const Goal& g : goals_) {
      const auto num = best_.find(g.numerator);
      const auto den = best_.find(g.denominator);
      if (num == best_.end() || den == best_.end()) {
        std::printf("  %-56s not measured in this run\n", g.label.c_str());
        continue;
      }
      const double ratio = num->second / den->second;
      const bool reached = g.at_least ? ratio >= g.limit : ratio <= g.limit;
      std::printf("  %-56s %6.3f (goal %s %.2f: %s)\n", g.label.c_str(), ratio,
                  g.at_least ? ">=" : "<=", g.limit, reached ? "reached" : "missed");
    }
    for (const std::string& note : notes_) std::printf("  %s\n", note.c_str());
  }

 private:
  static double to_ns(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond:
        return 1e9;
      case benchmark::kMillisecond:
        return 1e6;
      case benchmark::kMicrosecond:
        return 1e3;
      case benchmark::kNanosecond:
      default:
        return 1.0;
    }
  }

  std::map<std::string, double> best_;
  std::vector<Goal> goals_;
  std::vector<std::string> notes_;
};

}  // namespace tesmor_bench

#endif  // TESMOR_BENCH_GOAL_REPORTER_H
