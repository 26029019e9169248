#include "encoder/passes/gopexec.h"

#include <vector>

#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "encoder/passes/goplayout.h"

namespace ostrel {

void codepicture(const picenv& env, picjob& job, const anchorsizes& anchors) {
  if (job.pictype == typei)
    codeipic(env, job);
  else if (job.pictype == typep)
    encppic(env, job);
  else
    codebpic(env, job, anchors);
}

workthread startworker(std::function<void()> body, int prio) {
  workthread t = workthread::create(std::move(body));
  if (t) {
    t.setpriority(prio);
    t.resume();
  }
  return t;
}

namespace {

class single final : public picexec {
 public:
  execresult code(const picenv& env, std::span<picjob> jobs, const anchorsizes& anchors,
                  const picended& ended) override {
    execresult res;
    for (picjob& job : jobs) {
      codepicture(env, job, anchors);
      if (job.status != 0) {
        res.status = job.status;
        return res;
      }
      ended(job);
      if (!safepoint()) {
        res.stopped = true;
        return res;
      }
    }
    return res;
  }
};

class threaded final : public picexec {
 public:
  threaded(gopthreads& workers, int prio, threadstarter start)
      : workers_(workers), prio_(prio), start_(std::move(start)) {}

  execresult code(const picenv& env, std::span<picjob> jobs, const anchorsizes& anchors,
                  const picended& ended) override {
    const int n = static_cast<int>(jobs.size());
    running_.assign(static_cast<std::size_t>(n) + 1, workthread{});
    execresult res;
    jobs_ = jobs;
    ended_ = &ended;

    // The early B pictures (created before the GOP's first P picture) and the last P picture.
    int earlyb = 0, lastp = 0;
    for (int i = 1; i <= n; ++i) {
      const int type = jobs[static_cast<std::size_t>(i - 1)].pictype;
      if (type == typep) lastp = i;
      if (type == typeb && lastp == 0) ++earlyb;
    }

    for (int i = 1; i <= n; ++i) {
      picjob& job = jobs[static_cast<std::size_t>(i - 1)];
      // The early B pictures read the previous GOP's last anchor: they end before the last P
      // picture starts (they occupy coding positions 2 onwards).
      if (i == lastp && earlyb > 0)
        for (int k = 2; k <= earlyb + 1; ++k) await(k);
      if (i > 1 && (failed(res) || !safepoint())) {
        res.stopped = res.status == 0;
        break;
      }
      workthread t = start_([&env, &job, &anchors] { codepicture(env, job, anchors); }, prio_);
      if (!t) {
        res.status = err_threadstart;
        break;
      }
      running_[static_cast<std::size_t>(i)] = t;
      workers_.setpicture(i, t);
      if (job.pictype != typeb) await(i);  // anchors one after the other
    }
    for (int i = 1; i <= n; ++i) await(i);
    if (res.status == 0 && !res.stopped && (failed(res) || !safepoint())) res.stopped = res.status == 0;
    running_.clear();
    return res;
  }

 private:
  // Waits for the picture at coding position i when it runs, and reports it ended.
  void await(int i) {
    workthread& t = running_[static_cast<std::size_t>(i)];
    if (!t) return;
    t.wait();
    workers_.clearpicture(i);
    t.close();
    picjob& job = jobs_[static_cast<std::size_t>(i - 1)];
    if (job.status == 0) (*ended_)(job);
  }

  // The first non-zero status of a picture that has ended, into res.
  bool failed(execresult& res) const {
    for (std::size_t i = 1; i < running_.size(); ++i) {
      const picjob& job = jobs_[i - 1];
      if (!running_[i] && job.status != 0) {
        res.status = job.status;
        return true;
      }
    }
    return false;
  }

  gopthreads& workers_;
  const int prio_;
  const threadstarter start_;
  std::vector<workthread> running_;  // by coding position; empty once awaited
  std::span<picjob> jobs_;
  const picended* ended_ = nullptr;
};

}  // namespace

std::unique_ptr<picexec> singleexec() { return std::make_unique<single>(); }

std::unique_ptr<picexec> threadexec(gopthreads& workers, int prio, threadstarter start) {
  return std::make_unique<threaded>(workers, prio, std::move(start));
}

}  // namespace ostrel
