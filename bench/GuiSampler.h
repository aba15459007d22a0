// GuiSampler: a sampling profiler of the GUI thread for the stall benches,
// to say what a long gap was made of. A real-time thread of its own
// interrupts the GUI thread every 200 microseconds with SIGPROF, whose
// handler keeps the thread's stack and the time; the last 2^18 samples are
// kept. `report` prints, for one stretch of time (a gap), the functions the
// samples in it passed through, by how many samples held each (inclusive)
// and ended in it (self), and the commonest stacks, named from the symbol
// tables (nm) of the program and its libraries, and how much of the stretch
// the sampler itself lost.
//
// The signal is taken whenever the thread runs or sleeps, so a gap whose GUI
// processor time is high but whose few samples all lie in the event loop's
// poll was not the application's work: the thread was charged for time it
// spent neither in its own code nor asleep, which on a virtual machine that
// reports no steal time is the host holding its processor (or the kernel's
// interrupt work, which this kernel charges to whatever thread runs).
//
// `reportLargestGaps` is what the benches call: with TARNWICK_SAMPLE_GAPS=N
// set, the N gaps of a phase with the most GUI processor time.
#pragma once

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::bench {

class GuiSampler {
  public:
    static constexpr int kDepth = 32;
    static constexpr std::size_t kSamples = 1 << 18;

    struct Sample {
        std::int64_t ns = 0;
        int depth = 0;
        void* frames[kDepth];
    };

    // Samples the calling thread from now on, while `start`ed.
    GuiSampler() : samples_(new Sample[kSamples]), target_(pthread_self()) {
        instance() = this;
        void* warm[4];
        backtrace(warm, 4);  // loads the unwinder outside the handler
        struct sigaction action {};
        action.sa_handler = &GuiSampler::onSignal;
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGPROF, &action, nullptr);
        thread_ = std::thread([this] {
            sched_param param{};
            param.sched_priority = 10;
            pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
            std::int64_t last = nowNs();
            while (!quit_) {
                if (running_) pthread_kill(target_, SIGPROF);
                timespec pause{0, 200'000};
                nanosleep(&pause, nullptr);
                const std::int64_t now = nowNs();
                if (now - last > 1'000'000 && lost_.size() < 100000) lost_.push_back({last, now});
                last = now;
            }
        });
    }
    ~GuiSampler() {
        quit_ = true;
        thread_.join();
        signal(SIGPROF, SIG_IGN);
        instance() = nullptr;
    }

    void start() { running_ = true; }
    void stop() { running_ = false; }

    // The functions the samples between `fromNs` and `toNs` (CLOCK_MONOTONIC)
    // passed through.
    void report(std::int64_t fromNs, std::int64_t toNs, const char* title) {
        stop();
        std::vector<const Sample*> in;
        const std::size_t n = std::min<std::size_t>(count_.load(), kSamples);  // oldest overwritten
        for (std::size_t i = 0; i < n; ++i)
            if (samples_[i].ns >= fromNs && samples_[i].ns <= toNs) in.push_back(&samples_[i]);
        double lostMs = 0;
        for (const auto& [a, b] : lost_) {
            const std::int64_t from = std::max(a, fromNs), to = std::min(b, toNs);
            if (to > from) lostMs += static_cast<double>(to - from) / 1e6;
        }
        std::fprintf(stderr, "== sampler: %s: %zu samples in %.1f ms; the sampler lost %.1f ms of it (%zu taken in all)\n",
                     title, in.size(), static_cast<double>(toNs - fromNs) / 1e6, lostMs, count_.load());
        std::map<std::string, int> inclusive, self;
        std::map<std::string, int> stacks;
        for (const Sample* s : in) {
            std::set<std::string> seen;
            std::string chain;
            // Frames 0-1 are the handler and the signal trampoline.
            for (int f = 2; f < s->depth; ++f) {
                const std::string name = symbolOf(s->frames[f]);
                if (f == 2) ++self[name];
                if (seen.insert(name).second) ++inclusive[name];
                if (f < 14) chain += (chain.empty() ? "" : " < ") + name.substr(0, 60);
            }
            ++stacks[chain];
        }
        const auto top = [](const std::map<std::string, int>& counts, const char* what, std::size_t k) {
            std::vector<std::pair<int, std::string>> v;
            for (const auto& [name, c] : counts) v.push_back({c, name});
            std::sort(v.rbegin(), v.rend());
            std::fprintf(stderr, "-- %s\n", what);
            for (std::size_t i = 0; i < std::min(k, v.size()); ++i)
                std::fprintf(stderr, "%5d  %s\n", v[i].first, v[i].second.substr(0, 200).c_str());
        };
        top(self, "self", 30);
        top(inclusive, "inclusive", 70);
        top(stacks, "stacks", 25);
    }

  private:
  public:
    static std::int64_t nowNs() {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
  private:
    std::vector<std::pair<std::int64_t, std::int64_t>> lost_;
    static GuiSampler*& instance() {
        static GuiSampler* it = nullptr;
        return it;
    }
    static void onSignal(int) {
        GuiSampler* s = instance();
        if (s == nullptr) return;
        const std::size_t i = s->count_.fetch_add(1);
        Sample& sample = s->samples_[i % kSamples];
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        sample.ns = static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        sample.depth = backtrace(sample.frames, kDepth);
    }

    // The symbol nearest below `address` in its object's symbol table.
    std::string symbolOf(void* address) {
        Dl_info info{};
        if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "?";
        const std::string object = info.dli_fname[0] ? info.dli_fname : "/proc/self/exe";
        auto& table = tables_[object];
        if (table.empty()) load(object, table);
        const auto offset = reinterpret_cast<std::uintptr_t>(address) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
        auto it = table.upper_bound(offset);
        if (it == table.begin()) return info.dli_sname ? info.dli_sname : object;
        --it;
        return it->second;
    }
    static void load(const std::string& object, std::map<std::uintptr_t, std::string>& table) {
        for (const char* flags : {"", "-D "}) {
            const std::string command = "nm -C --defined-only " + std::string(flags) + "'" + object + "' 2>/dev/null";
            if (FILE* pipe = popen(command.c_str(), "r")) {
                char line[4096];
                while (std::fgets(line, sizeof line, pipe)) {
                    char* end = nullptr;
                    const std::uintptr_t at = std::strtoull(line, &end, 16);
                    if (end == line || std::strlen(end) < 4) continue;
                    const char kind = end[1];
                    if (kind != 't' && kind != 'T' && kind != 'W' && kind != 'w') continue;
                    std::string name = end + 3;
                    if (!name.empty() && name.back() == '\n') name.pop_back();
                    table.emplace(at, std::move(name));
                }
                pclose(pipe);
            }
            if (!table.empty()) break;
        }
        if (table.empty()) table.emplace(0, object);
    }

    std::unique_ptr<Sample[]> samples_;
    std::atomic<std::size_t> count_{0};
    pthread_t target_;
    std::atomic<bool> running_{false};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    std::map<std::string, std::map<std::uintptr_t, std::string>> tables_;
};

// The sampler the benches share, started on first use (on the GUI thread),
// when TARNWICK_SAMPLE_GAPS asks for it; null otherwise.
inline GuiSampler* benchSampler() {
    static const int wanted = std::getenv("TARNWICK_SAMPLE_GAPS") ? std::atoi(std::getenv("TARNWICK_SAMPLE_GAPS")) : 0;
    if (wanted <= 0) return nullptr;
    static GuiSampler sampler;
    sampler.start();
    return &sampler;
}

// Reports, to stderr, the TARNWICK_SAMPLE_GAPS gaps of `gaps` (a phase's)
// with the most GUI processor time. `Gap` is GapProbe's.
template <typename Gap>
void reportLargestGaps(const std::vector<Gap>& gaps, const std::string& phase) {
    GuiSampler* sampler = benchSampler();
    if (sampler == nullptr) return;
    const auto wanted = static_cast<std::size_t>(std::atoi(std::getenv("TARNWICK_SAMPLE_GAPS")));
    std::vector<const Gap*> order;
    for (const Gap& g : gaps) order.push_back(&g);
    std::sort(order.begin(), order.end(), [](const Gap* a, const Gap* b) { return a->cpuMs > b->cpuMs; });
    for (std::size_t k = 0; k < std::min(wanted, order.size()); ++k) {
        const Gap& g = *order[k];
        char title[256];
        std::snprintf(title, sizeof title, "%s: gap of %.1f ms, %.1f ms of GUI processor time", phase.c_str(), g.wallMs,
                      g.cpuMs);
        sampler->report(g.endNs - static_cast<std::int64_t>(g.wallMs * 1e6), g.endNs, title);
    }
    sampler->start();
}

}  // namespace tarnwick::bench
