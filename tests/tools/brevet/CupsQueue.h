#pragma once
// The CUPS set-up of the printing tests: the scheduler started when it is not running and the
// cups-pdf queues added when they are missing (both need root), and the PDFs that cups-pdf writes
// found again. A second queue has a PPD with margins the printer cannot print on.

#include <cups/cups.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "tests/tools/brevet/PdfReadBack.h"

inline const char* const kQueue = "brevet-cups-test";
// A4 printable from 5 mm at the left and right and 10 mm at the top and bottom (the PPD's
// points round the right edge to 4.9 mm); papers of other sizes keep 5 and 10 mm too.
inline const char* const kMarginsQueue = "brevet-cups-margins";
// A queue that is stopped: it holds every job, so nothing is ever printed on it.
inline const char* const kDisabledQueue = "brevet-cups-disabled";

inline bool SchedulerRunning() { return std::system("lpstat -r 2>/dev/null | grep -q 'is running'") == 0; }

inline bool QueueExists(const char* queue) {
  return std::system((std::string("lpstat -p ") + queue + " >/dev/null 2>&1").c_str()) == 0;
}

// Where cups-pdf puts a job of this user: the "Out" setting, ${HOME} being the user's home.
inline std::filesystem::path CupsPdfOutput() {
  std::string out = "${HOME}/PDF";
  std::ifstream conf("/etc/cups/cups-pdf.conf");
  std::string line;
  while (std::getline(conf, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex("\\s*Out\\s+(\\S+)\\s*"))) out = m[1];
  }
  const passwd* user = ::getpwuid(::getuid());
  const std::string home = user ? user->pw_dir : "/root";
  const auto at = out.find("${HOME}");
  if (at != std::string::npos) out.replace(at, 7, home);
  return out;
}

// Job ids count across all queues.
inline int LastJobId() {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs(&jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
  int last = 0;
  for (int i = 0; i < n; ++i) last = std::max(last, jobs[i].id);
  cupsFreeJobs(n, jobs);
  return last;
}

// The PDFs of the jobs after afterJob, once count of them are complete. cups-pdf ends a file's
// name with "job_<id>.pdf".
inline std::vector<std::filesystem::path> WaitForPdfs(const std::filesystem::path& dir, int afterJob,
                                                      std::size_t count) {
  const std::regex name(".*job_([0-9]+)\\.pdf");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (std::chrono::steady_clock::now() < deadline) {
    std::vector<std::filesystem::path> fresh;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
      std::smatch m;
      const std::string file = entry.path().filename().string();
      if (std::regex_match(file, m, name) && std::stoi(m[1]) > afterJob &&
          ReadPdfInfo(entry.path()).m_pages > 0) {
        fresh.push_back(entry.path());
      }
    }
    if (fresh.size() >= count) return fresh;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

// The PDF of the first job on queue after afterJob, once it is complete; empty after 90 seconds.
// Other programs may print on other queues meanwhile: only this queue's job counts.
inline std::filesystem::path WaitForJobPdf(const std::filesystem::path& dir, const char* queue,
                                           int afterJob) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int id = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    if (id == 0) {
      cups_job_t* jobs = nullptr;
      const int n = cupsGetJobs(&jobs, queue, 0, CUPS_WHICHJOBS_ALL);
      for (int i = 0; i < n; ++i) {
        if (jobs[i].id > afterJob && (id == 0 || jobs[i].id < id)) id = jobs[i].id;
      }
      cupsFreeJobs(n, jobs);
    }
    if (id != 0) {
      const std::string suffix = "job_" + std::to_string(id) + ".pdf";
      std::error_code ec;
      for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string file = entry.path().filename().string();
        if (file.size() > suffix.size() && file.ends_with(suffix) &&
            file[file.size() - suffix.size() - 1] == '-' && ReadPdfInfo(entry.path()).m_pages > 0) {
          return entry.path();
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return {};
}

inline std::string LastJobTitle() {
  cups_job_t* jobs = nullptr;
  const int n = cupsGetJobs(&jobs, kQueue, 0, CUPS_WHICHJOBS_ALL);
  std::string title;
  int newest = -1;
  for (int i = 0; i < n; ++i) {
    if (jobs[i].id > newest) {
      newest = jobs[i].id;
      title = jobs[i].title ? jobs[i].title : "";
    }
  }
  cupsFreeJobs(n, jobs);
  return title;
}

// Every test process that prints holds a share of the scheduler while it runs: tests of this tree
// run side by side (and so may other checkouts on the machine), and a process that stopped the
// scheduler it had started when it ended would take away the jobs of the others. Joining and leaving
// happen one process at a time under an exclusive lock; the scheduler that a test started is stopped
// by whichever process leaves last, whoever started it.
struct CCupsShare {
  int m_users = -1;  // held shared while this process uses the scheduler
};

namespace cups_share {

inline std::filesystem::path File(const char* name) { return std::filesystem::temp_directory_path() / name; }

inline int OpenLock(const char* name) {
  const int fd = ::open(File(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd >= 0) ::fchmod(fd, 0666);  // other users' test runs share it too
  return fd;
}

// The scheduler a test started, if that process is still a scheduler (its id may have been reused).
inline pid_t StartedScheduler() {
  std::ifstream in(File("brevet-cupsd.pid"));
  pid_t pid = -1;
  if (!(in >> pid) || pid <= 0) return -1;
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name == "cupsd" ? pid : -1;
}

inline bool Gone(pid_t pid) {
  ::waitpid(pid, nullptr, WNOHANG);  // ours to reap when this process started it
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  const auto state = line.rfind(')');
  return state != std::string::npos && state + 2 < line.size() && line[state + 2] == 'Z';
}

}  // namespace cups_share

// Starts the scheduler when it is not running and adds the queues when they are missing (both need
// root); the process uses the scheduler until LeaveCupsScheduler.
inline CCupsShare JoinCupsScheduler() {
  CCupsShare share;
  const int guard = cups_share::OpenLock("brevet-cupsd.lock");
  if (guard < 0) return share;
  ::flock(guard, LOCK_EX);
  share.m_users = cups_share::OpenLock("brevet-cupsd.users");
  if (share.m_users >= 0) ::flock(share.m_users, LOCK_SH);
  if (!SchedulerRunning() && ::geteuid() == 0) {
    const pid_t scheduler = ::fork();
    if (scheduler == 0) {
      ::execlp("cupsd", "cupsd", "-f", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    if (scheduler > 0) std::ofstream(cups_share::File("brevet-cupsd.pid")) << scheduler << "\n";
    for (int i = 0; i < 100 && !SchedulerRunning(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (SchedulerRunning() && ::geteuid() == 0) {
    const std::string ppd = "/usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd";
    if (!QueueExists(kQueue)) {
      std::system(
          ("lpadmin -p " + std::string(kQueue) + " -E -v cups-pdf:/ -P " + ppd + " >/dev/null 2>&1").c_str());
    }
    if (!QueueExists(kMarginsQueue)) {
      const std::string margins =
          (std::filesystem::temp_directory_path() / "brevet-cups-margins.ppd").string();
      std::system(("sed -e 's/^\\*HWMargins: .*/*HWMargins: 14.17 28.35 14.17 28.35/' "
                   "-e 's|^\\*ImageableArea A4/A4: .*|*ImageableArea A4/A4: \"14.17 28.35 581.1 813.6\"|' " +
                   ppd + " >" + margins + " && lpadmin -p " + kMarginsQueue + " -E -v cups-pdf:/ -P " +
                   margins + " >/dev/null 2>&1")
                      .c_str());
      std::filesystem::remove(margins);
    }
    if (!QueueExists(kDisabledQueue)) {
      std::system(("lpadmin -p " + std::string(kDisabledQueue) + " -E -v cups-pdf:/ -P " + ppd +
                   " >/dev/null 2>&1 && cupsdisable " + kDisabledQueue + " >/dev/null 2>&1")
                      .c_str());
    }
  }
  ::close(guard);
  return share;
}

// Ends this process's use; the last process to leave stops the scheduler a test started.
inline void LeaveCupsScheduler(CCupsShare& share) {
  if (share.m_users < 0) return;
  const int guard = cups_share::OpenLock("brevet-cupsd.lock");
  if (guard >= 0) ::flock(guard, LOCK_EX);
  ::flock(share.m_users, LOCK_UN);
  if (::flock(share.m_users, LOCK_EX | LOCK_NB) == 0) {
    if (const pid_t scheduler = cups_share::StartedScheduler(); scheduler > 0) {
      ::kill(scheduler, SIGTERM);
      for (int i = 0; i < 200 && !cups_share::Gone(scheduler); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::filesystem::remove(cups_share::File("brevet-cupsd.pid"));
  }
  ::close(share.m_users);
  share.m_users = -1;
  if (guard >= 0) ::close(guard);
}

class CCupsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { s_scheduler = JoinCupsScheduler(); }
  static void TearDownTestSuite() { LeaveCupsScheduler(s_scheduler); }
  void SetUp() override {
    if (!SchedulerRunning() || !QueueExists(kQueue)) {
      GTEST_SKIP() << "no CUPS scheduler with the queue " << kQueue << " (the set-up needs root)";
    }
    m_dir = std::filesystem::temp_directory_path() / ("brevet-cups-" + std::to_string(::getpid()));
    std::filesystem::create_directories(m_dir);
    m_out = CupsPdfOutput();
  }
  void TearDown() override { std::filesystem::remove_all(m_dir); }

  inline static CCupsShare s_scheduler;
  std::filesystem::path m_dir, m_out;
};
