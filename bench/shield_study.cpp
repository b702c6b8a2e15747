// Detection study of the ransomware shield: the real watcher, monitor and controller watch a
// folder on disk while scripted workloads run in it. After a 30-second calibration (on an
// idle folder, or on one where a few documents are being saved) it records the anomaly score
// of every second, then derives for each sensitivity threshold how long an attack runs
// before the alarm, how many files it has changed by then, and how many seconds of each
// normal workload score at or above the threshold (each such second raises an alarm when
// monitoring runs).
//
// The controller runs with a threshold it cannot reach so that one run yields the scores for
// every threshold: until its first alarm the shield behaves the same whatever the
// threshold, so the first score at or above a threshold is where that threshold's alarm
// would have been.
//
// Usage: shield_study [--repetitions N] [--work DIR] [--csv FILE]

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/DirectoryWatcher.h"
#include "shield/RansomwareMonitor.h"
#include "shield/ShieldController.h"
#include "shield/ThreadTaskRunner.h"

extern char** environ;

namespace {

using namespace quillvex;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::duration;
using std::chrono::milliseconds;
using std::chrono::seconds;

const std::vector<double> kThresholds = {0.3, 0.4, 0.5, 0.6, 0.65, 0.7, 0.8, 0.9};
constexpr int kCorpusFiles = 1000;
constexpr int kArchiveFiles = 2000;
constexpr int kPhotos = 200;
// After a workload its events stay in the 5-second window: the seconds until they have left
// it still belong to the workload. The pause between workloads is a second longer, so each
// starts on an empty window.
constexpr auto kAftermath = FileActivityBuffer::kWindowLength;
constexpr auto kSettle = kAftermath + seconds(1);

std::mt19937_64 rng(20261215);

void writeRandomFile(const fs::path& path, std::size_t size) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t word = rng();
        std::memcpy(content.data() + i, &word, std::min<std::size_t>(8, size - i));
    }
    std::ofstream(path, std::ios::binary) << content;
}

std::size_t logUniform(std::size_t low, std::size_t high) {
    std::uniform_real_distribution<double> exponent(std::log(low), std::log(high));
    return static_cast<std::size_t>(std::exp(exponent(rng)));
}

void runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
}

// ---------------------------------------------------------------------------------------
// Material prepared once, outside the watched folder.

struct Sources {
    fs::path archive;  // 2,000 small files in 20 folders
    fs::path photos;   // 200 photos of 0.5 to 3 MB
};

Sources prepareSources(const fs::path& work) {
    Sources sources{work / "sources" / "project.tar", work / "sources" / "photos"};
    const fs::path tree = work / "sources" / "project";
    fs::create_directories(tree);
    // Mostly everyday extensions, with the share of others a real source tree has.
    const char* extensions[] = {"txt", "json", "js", "css", "html", "md",  "py",
                                "png", "svg",  "ts", "xml", "yml",  "map", "jsx"};
    std::uniform_int_distribution<int> pick(0, std::size(extensions) - 1);
    for (int i = 0; i < kArchiveFiles; ++i) {
        const fs::path folder = tree / ("module" + std::to_string(i % 20));
        fs::create_directories(folder);
        writeRandomFile(folder / ("file" + std::to_string(i) + "." + extensions[pick(rng)]),
                        logUniform(200, 8192));
    }
    runProgram({"tar", "-cf", sources.archive.string(), "-C", tree.string(), "."});
    fs::create_directories(sources.photos);
    for (int i = 0; i < kPhotos; ++i) {
        writeRandomFile(sources.photos / ("IMG_" + std::to_string(1000 + i) + ".jpg"),
                        logUniform(500'000, 3'000'000));
    }
    return sources;
}

// The watched folder's starting content: the documents being edited and the files an
// attack will encrypt.
void prepareWatchedFolder(const fs::path& watched) {
    fs::remove_all(watched);
    fs::create_directories(watched / "docs");
    fs::create_directories(watched / "corpus");
    writeRandomFile(watched / "docs" / "report.docx", 40'000);
    writeRandomFile(watched / "docs" / "budget.xlsx", 30'000);
    writeRandomFile(watched / "docs" / "notes.txt", 8'000);
    const char* kinds[] = {"docx", "pdf", "jpg", "xlsx", "txt", "png", "pptx", "csv"};
    for (int i = 0; i < kCorpusFiles; ++i) {
        writeRandomFile(watched / "corpus" / ("file" + std::to_string(i) + "." + kinds[i % 8]),
                        logUniform(4'000, 1'000'000));
    }
}

// ---------------------------------------------------------------------------------------
// Workloads.

// An office program's safe save: the new content to a temporary file, the old document
// renamed aside, the temporary file renamed into place, the old one deleted.
void safeSave(const fs::path& document, std::size_t size) {
    const fs::path fresh = document.parent_path() / "~WRL0001.tmp";
    const fs::path aside = document.parent_path() / "~WRL0002.tmp";
    writeRandomFile(fresh, size);
    fs::rename(document, aside);
    fs::rename(fresh, document);
    fs::remove(aside);
}

void inPlaceSave(const fs::path& document, std::size_t size) {
    writeRandomFile(document, size);
}

// A few saves every couple of seconds, as while writing a document.
void editDocuments(const fs::path& watched, Clock::duration length) {
    const auto end = Clock::now() + length;
    std::uniform_int_distribution<int> pause(1500, 3000);
    for (int step = 0; Clock::now() < end; ++step) {
        switch (step % 3) {
            case 0:
                safeSave(watched / "docs" / "report.docx", 40'000 + step * 300);
                break;
            case 1:
                inPlaceSave(watched / "docs" / "notes.txt", 8'000 + step * 50);
                break;
            case 2:
                safeSave(watched / "docs" / "budget.xlsx", 30'000);
                break;
        }
        std::this_thread::sleep_for(milliseconds(pause(rng)));
    }
}

void extractArchive(const Sources& sources, const fs::path& watched) {
    fs::create_directories(watched / "extracted");
    runProgram({"tar", "-xf", sources.archive.string(), "-C", (watched / "extracted").string()});
}

void copyPhotos(const Sources& sources, const fs::path& watched) {
    runProgram({"cp", "-r", sources.photos.string(), (watched / "photos").string()});
}

// Reads each file, overwrites it with random bytes and gives it a new extension, as fast as
// it can. Returns when each file's content was destroyed.
std::vector<Clock::time_point> ransomware(const fs::path& folder) {
    std::vector<fs::path> targets;
    for (const auto& entry : fs::directory_iterator(folder)) targets.push_back(entry.path());
    std::vector<Clock::time_point> changed;
    for (const auto& target : targets) {
        std::ifstream in(target, std::ios::binary);
        std::string content((std::istreambuf_iterator<char>(in)), {});
        in.close();
        writeRandomFile(target, content.size());
        changed.push_back(Clock::now());
        fs::rename(target, target.string() + ".locked");
    }
    return changed;
}

// ---------------------------------------------------------------------------------------
// One run: calibrate, then the workloads one after another.

struct Sample {
    Clock::time_point time;
    double score;
};

struct Interval {
    std::string name;
    Clock::time_point start;
    Clock::time_point end;  // the workload's end plus the window length
};

struct RunResult {
    std::string profile;
    std::vector<Sample> samples;
    std::vector<Interval> workloads;
    Clock::time_point attackStart;
    std::vector<Clock::time_point> filesChanged;
    double attackSeconds = 0;
};

class ShieldUnderStudy {
  public:
    ShieldUnderStudy()
        : runner_(std::make_unique<ThreadTaskRunner>()),
          monitor_(*runner_, makeDirectoryWatcher()),
          controller_(
              *runner_, monitor_, [] {}, [] { return 2.0; }) {}

    ~ShieldUnderStudy() {
        runner_->runAndWait([this] {
            scores_.cancel();
            monitor_.stop();
        });
        // The runner's thread ends before the objects its queued steps refer to.
        runner_.reset();
    }

    void start(const fs::path& folder) {
        controller_.dispatch(shieldevents::StartMonitoring{folder});
        // Queued after the start, so it listens after the controller: it hears each sample
        // once the controller has handled it, and scores it with the same model.
        runner_->runAndWait([this] {
            scores_ = monitor_.featureStream().listen([this](const SlidingWindowFeatures& f) {
                calibrating_ = controller_.state().calibrating;
                if (calibrating_) return;
                const double score = controller_.model().score(f.vector());
                std::lock_guard lock(mutex_);
                samples_.push_back(Sample{Clock::now(), score});
            });
        });
    }

    bool calibrating() const { return calibrating_; }

    std::vector<Sample> samples() {
        std::lock_guard lock(mutex_);
        return samples_;
    }

  private:
    std::unique_ptr<ThreadTaskRunner> runner_;
    RansomwareMonitor monitor_;
    ShieldController controller_;
    StreamSubscription scores_;
    std::atomic<bool> calibrating_{true};
    std::mutex mutex_;
    std::vector<Sample> samples_;
};

RunResult runOnce(const std::string& profile, const Sources& sources, const fs::path& watched) {
    prepareWatchedFolder(watched);
    RunResult result{profile, {}, {}, {}, {}, 0};
    ShieldUnderStudy shield;
    shield.start(watched);
    const auto calibrationStart = Clock::now();
    while (shield.calibrating()) {
        if (profile == "light") {
            editDocuments(watched, milliseconds(100));
        } else {
            std::this_thread::sleep_for(milliseconds(100));
        }
    }
    std::fprintf(stderr, "  [%s] calibrated in %.1f s\n", profile.c_str(),
                 duration<double>(Clock::now() - calibrationStart).count());
    std::this_thread::sleep_for(kSettle);  // calibration activity leaves the window

    auto measure = [&](const std::string& name, auto&& workload) {
        const auto start = Clock::now();
        workload();
        const auto done = Clock::now();
        std::this_thread::sleep_for(kSettle);
        result.workloads.push_back(Interval{name, start, done + kAftermath});
        std::fprintf(stderr, "  [%s] %s took %.2f s\n", profile.c_str(), name.c_str(),
                     duration<double>(done - start).count());
        return duration<double>(done - start).count();
    };
    measure("idle", [] { std::this_thread::sleep_for(seconds(6)); });
    measure("editing", [&] { editDocuments(watched, seconds(15)); });
    measure("extract 2000 files", [&] { extractArchive(sources, watched); });
    measure("copy 200 photos", [&] { copyPhotos(sources, watched); });
    result.attackStart = Clock::now();
    result.attackSeconds =
        measure("attack", [&] { result.filesChanged = ransomware(watched / "corpus"); });
    result.samples = shield.samples();
    return result;
}

// ---------------------------------------------------------------------------------------
// Figures per threshold.

std::vector<Sample> within(const RunResult& run, const Interval& interval) {
    std::vector<Sample> inside;
    for (const auto& s : run.samples) {
        if (s.time > interval.start && s.time <= interval.end) inside.push_back(s);
    }
    return inside;
}

const Interval& workload(const RunResult& run, const std::string& name) {
    return *std::find_if(run.workloads.begin(), run.workloads.end(),
                         [&](const Interval& i) { return i.name == name; });
}

std::string fixed(double value, int decimals) {
    std::ostringstream out;
    out.setf(std::ios::fixed);
    out.precision(decimals);
    out << value;
    return out.str();
}

// Lowest, median and highest score of a workload's seconds over all runs of a profile.
std::string scoreSpread(const std::vector<const RunResult*>& runs, const std::string& name) {
    std::vector<double> scores;
    for (const auto* run : runs) {
        for (const auto& s : within(*run, workload(*run, name))) scores.push_back(s.score);
    }
    if (scores.empty()) return "no samples";
    std::sort(scores.begin(), scores.end());
    return fixed(scores.front(), 3) + " / " + fixed(scores[scores.size() / 2], 3) + " / " +
           fixed(scores.back(), 3) + " (" + std::to_string(scores.size()) + " s)";
}

void report(const std::vector<RunResult>& runs, std::ostream& out, std::ostream* csv) {
    const std::vector<std::string> normal = {"idle", "editing", "extract 2000 files",
                                             "copy 200 photos"};
    if (csv) {
        *csv << "profile,run,workload,seconds_from_start,score\n";
        std::map<std::string, int> counter;
        for (const auto& run : runs) {
            const int index = ++counter[run.profile];
            for (const auto& w : run.workloads) {
                for (const auto& s : within(run, w)) {
                    *csv << run.profile << ',' << index << ',' << w.name << ','
                         << duration<double>(s.time - w.start).count() << ',' << s.score << '\n';
                }
            }
        }
    }
    for (const std::string profile : {"idle", "light"}) {
        std::vector<const RunResult*> selected;
        for (const auto& run : runs) {
            if (run.profile == profile) selected.push_back(&run);
        }
        if (selected.empty()) continue;
        out << "\nCalibration on "
            << (profile == "idle" ? "an idle folder" : "a lightly used folder") << " ("
            << selected.size() << " runs; attack on " << kCorpusFiles << " files took";
        for (const auto* run : selected) out << ' ' << fixed(run->attackSeconds, 2) << " s";
        out << ")\n\n| threshold | time to alarm (s) | files changed before lock |";
        for (const auto& name : normal) out << " alarm seconds: " << name << " |";
        out << "\n|---|---|---|";
        for (std::size_t i = 0; i < normal.size(); ++i) out << "---|";
        out << '\n';
        for (const double threshold : kThresholds) {
            out << "| " << fixed(threshold, 2) << " | ";
            std::string times, files;
            for (const auto* run : selected) {
                const auto attack = within(*run, workload(*run, "attack"));
                const auto hit = std::find_if(attack.begin(), attack.end(), [&](const Sample& s) {
                    return s.score >= threshold;
                });
                if (!times.empty()) {
                    times += " / ";
                    files += " / ";
                }
                if (hit == attack.end()) {
                    times += "none";
                    files += std::to_string(run->filesChanged.size());
                } else {
                    times += fixed(duration<double>(hit->time - run->attackStart).count(), 2);
                    files += std::to_string(
                        std::count_if(run->filesChanged.begin(), run->filesChanged.end(),
                                      [&](Clock::time_point t) { return t <= hit->time; }));
                }
            }
            out << times << " | " << files << " |";
            for (const auto& name : normal) {
                std::string counts;
                for (const auto* run : selected) {
                    const auto seconds = within(*run, workload(*run, name));
                    const auto high =
                        std::count_if(seconds.begin(), seconds.end(),
                                      [&](const Sample& s) { return s.score >= threshold; });
                    if (!counts.empty()) counts += " / ";
                    counts += std::to_string(high) + "/" + std::to_string(seconds.size());
                }
                out << ' ' << counts << " |";
            }
            out << '\n';
        }
        out << "\nScores per workload, lowest / median / highest over all runs:\n\n"
            << "| workload | scores |\n|---|---|\n";
        for (const auto& name : normal)
            out << "| " << name << " | " << scoreSpread(selected, name) << " |\n";
        out << "| attack | " << scoreSpread(selected, "attack") << " |\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = 2;
    fs::path work = fs::temp_directory_path() / "quillvex-shield-study";
    fs::path csvPath;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--repetitions")
            repetitions = std::stoi(argv[i + 1]);
        else if (option == "--work")
            work = argv[i + 1];
        else if (option == "--csv")
            csvPath = argv[i + 1];
        else {
            std::cerr << "Usage: shield_study [--repetitions N] [--work DIR] [--csv FILE]\n";
            return 2;
        }
    }
    try {
        fs::remove_all(work);
        std::fprintf(stderr, "preparing sources in %s\n", work.c_str());
        const Sources sources = prepareSources(work);
        std::vector<RunResult> runs;
        for (int r = 0; r < repetitions; ++r) {
            for (const std::string profile : {"idle", "light"}) {
                std::fprintf(stderr, "run %d, calibration %s\n", r + 1, profile.c_str());
                runs.push_back(runOnce(profile, sources, work / "watched"));
            }
        }
        std::ofstream csv;
        if (!csvPath.empty()) csv.open(csvPath);
        report(runs, std::cout, csvPath.empty() ? nullptr : &csv);
        fs::remove_all(work);
    } catch (const std::exception& e) {
        std::cerr << "study failed: " << e.what() << '\n';
        return 1;
    }
    return 0;
}
