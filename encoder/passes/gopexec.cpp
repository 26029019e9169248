#include "encoder/passes/gopexec.h"

#include <algorithm>
#include <vector>

#include "encoder/ipcoding/codeipic.h"
#include "encoder/ipcoding/encppic.h"
#include "encoder/passes/goplayout.h"
#include "platform/workpool.h"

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
  threaded(gopthreads& workers, int prio, workpool::starter start, int nworkers, picstarted started)
      : workers_(workers), prio_(prio), start_(std::move(start)),
        nworkers_(std::clamp(nworkers, 0, gopthreads::maxpictures)), started_(std::move(started)) {}

  ~threaded() override {
    pool_.finish();
    workers_.clearpictures();
  }

  execresult code(const picenv& env, std::span<picjob> jobs, const anchorsizes& anchors,
                  const picended& ended) override {
    execresult res;
    // The workers start with the pass's first GOP and serve every GOP of the pass.
    if (!poolstarted_) {
      poolstarted_ = true;
      if (!pool_.start(nworkers_, start_, prio_, [this](int k, workthread t) { workers_.setpicture(k, std::move(t)); })) {
        workers_.clearpictures();
        res.status = err_threadstart;
        return res;
      }
    }
    const int n = static_cast<int>(jobs.size());
    tickets_.assign(static_cast<std::size_t>(n) + 1, 0);
    jobs_ = jobs;
    ended_ = &ended;
    dropped_ = false;
    failstatus_ = 0;

    // The early B pictures (coded before the GOP's first P picture) and the last P picture.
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
      if (i == lastp && earlyb > 0) join(2, earlyb + 1);
      if (i > 1 && stopping(res)) break;
      // Each thread codes in prediction and residual planes of its own: this one in set 1,
      // worker k in set k + 1.
      const auto code = [&env, &job, &anchors, this](int worker) {
        job.workset = worker + 1;
        if (started_) started_(job);
        codepicture(env, job, anchors);
      };
      if (job.pictype != typeb || nworkers_ == 0) {
        // The anchors one after the other, on this thread: it would only wait for them. Without
        // picture workers the B pictures too, each as its turn comes (the single-thread order,
        // which finds its references still in the cache).
        code(0);
        noteended(job);
        if (job.status == 0) ended(job);
      } else {
        tickets_[static_cast<std::size_t>(i)] = pool_.post(code);
      }
    }
    join(1, n);  // the GOP's end
    if (res.status == 0 && !res.stopped) stopping(res);
    tickets_.clear();
    return res;
  }

 private:
  // Waits for the B pictures at coding positions from..to: first codes on this thread those that
  // no worker has taken yet, then waits for the others.
  void join(int from, int to) {
    for (int i = from; i <= to; ++i)
      if (const int ticket = tickets_[static_cast<std::size_t>(i)]; ticket != 0) pool_.runqueued(ticket);
    for (int i = from; i <= to; ++i) await(i);
  }

  // Waits for the B picture at coding position i when it was handed to the workers and has not
  // been awaited (coding it on this thread when no worker has taken it yet), and reports it ended.
  void await(int i) {
    int& ticket = tickets_[static_cast<std::size_t>(i)];
    if (ticket == 0) return;
    pool_.wait(ticket);
    const bool ran = !pool_.dropped(ticket);
    ticket = 0;
    if (!ran) {
      dropped_ = true;  // the workers were asked to stop
      return;
    }
    picjob& job = jobs_[static_cast<std::size_t>(i - 1)];
    noteended(job);
    if (job.status == 0) (*ended_)(job);
  }

  // Keeps the status of the first picture of the GOP that ended with one.
  void noteended(const picjob& job) {
    if (failstatus_ == 0) failstatus_ = job.status;
  }

  // The test before each picture but the first and after the GOP: a worker's picture was dropped
  // (the workers were asked to stop), a picture that has ended failed (its status into res), or
  // the loop's thread was asked to stop. True, with res.stopped set when no picture failed, when
  // no further picture may start.
  bool stopping(execresult& res) {
    if (!dropped_ && failstatus_ == 0 && safepoint()) return false;
    if (!dropped_ && failstatus_ != 0) res.status = failstatus_;
    res.stopped = res.status == 0;
    return true;
  }

  gopthreads& workers_;
  const int prio_;
  const workpool::starter start_;
  const int nworkers_;
  const picstarted started_;
  workpool pool_;
  bool poolstarted_ = false;
  std::vector<int> tickets_;  // by coding position; 0 once awaited
  int32_t failstatus_ = 0;    // status of the first picture of this GOP that ended with one
  std::span<picjob> jobs_;
  const picended* ended_ = nullptr;
  bool dropped_ = false;
};

}  // namespace

std::unique_ptr<picexec> singleexec() { return std::make_unique<single>(); }

std::unique_ptr<picexec> threadexec(gopthreads& workers, int prio, int nworkers, workpool::starter start,
                                    picstarted started) {
  return std::make_unique<threaded>(workers, prio, std::move(start), nworkers, std::move(started));
}

}  // namespace ostrel
