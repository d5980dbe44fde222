#pragma once
// One ODBC connection handle and the thread that makes every driver call on it, so that a call
// the server never answers can be left behind with its handle while the caller goes on.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "db/engine.h"

namespace triage::db {

// The prepared statement handles (SQLHSTMT) kept on one connection, by a key of the caller's
// (the statement's text). Used on the link's thread only; the link frees them there before it
// disconnects. At most kMax are kept: one more frees the others first, so a program that sends
// ever new texts starts afresh rather than grow without bound.
class KeptStatements {
 public:
  static constexpr size_t kMax = 128;

  KeptStatements() = default;
  ~KeptStatements() { Clear(); }
  KeptStatements(const KeptStatements&) = delete;
  KeptStatements& operator=(const KeptStatements&) = delete;

  // The handle kept under `key`, nullptr when none is.
  void* Find(const std::string& key) const;
  // Keeps `stmt`, a prepared handle on the link's connection, under `key` (not kept yet).
  void Keep(const std::string& key, void* stmt);
  // Frees the handle kept under `key`, if any.
  void Drop(const std::string& key);
  // Frees every kept handle.
  void Clear();
  size_t Size() const { return handles_.size(); }

 private:
  std::unordered_map<std::string, void*> handles_;
};

// The calls run on the link's thread one after the other, in the order given. The thread holds
// the handle and the environment: when the caller stops waiting for a call, or closes the link,
// the thread finishes what it is in, frees the statements kept on the connection, rolls back,
// disconnects and frees the handle, however long
// the driver takes to return. Handles are passed as void* (SQLHENV, SQLHDBC), so that this
// header needs no ODBC header.
class OdbcLink {
 public:
  // Takes over `dbc`, a connection handle allocated on `env`.
  OdbcLink(std::shared_ptr<void> env, void* dbc);
  // Closes without waiting.
  ~OdbcLink() { Close(std::chrono::milliseconds(0)); }
  OdbcLink(const OdbcLink&) = delete;
  OdbcLink& operator=(const OdbcLink&) = delete;

  // Runs `work(dbc, kept)` on the link's thread, `kept` being the statements kept on the
  // connection, and returns its result or raises its exception. When `limit` is not zero and
  // passes first, raises TimedOut with `timeout_text` and leaves the call behind: the link is
  // then of no further use, and every later Call raises LinkLost without running (so no
  // statement of a call left behind is ever used again). `work` must own what it reads: it may
  // outlive the caller's frame.
  template <typename Result>
  Result Call(std::function<Result(void*, KeptStatements&)> work, std::chrono::milliseconds limit,
              const std::string& timeout_text) {
    if (abandoned_) throw LinkLost("[08S01] ODBC: the connection was left behind after a timeout");
    std::future<Result> result = Begin(std::move(work));
    if (limit.count() > 0 && result.wait_for(limit) != std::future_status::ready) {
      abandoned_ = true;
      throw TimedOut(timeout_text);
    }
    return result.get();
  }

  // Starts `work(dbc, kept)` on the link's thread and returns at once; the result comes through
  // the future. For a caller that waits in its own time: one that gives up waiting drops the
  // link (its thread finishes the call and frees the handle). `work` must own what it reads.
  template <typename Result>
  std::future<Result> Begin(std::function<Result(void*, KeptStatements&)> work) {
    auto task = std::make_shared<std::packaged_task<Result()>>(
        [work = std::move(work), state = state_.get()] { return work(state->dbc, state->kept); });
    std::future<Result> result = task->get_future();
    Post([task] { (*task)(); });
    return result;
  }

  // Ends the link: after the calls before, the thread frees the kept statements, rolls back,
  // disconnects and frees the handle. Waits at most `limit` for that (zero: not at all), never when
  // a call was left behind.
  void Close(std::chrono::milliseconds limit);

 private:
  struct State {
    std::shared_ptr<void> env;  // freed after the last handle on it
    void* dbc = nullptr;
    KeptStatements kept;  // touched by the link's thread only
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    bool closing = false;
    std::promise<void> closed;
  };

  void Post(std::function<void()> task);
  static void Serve(std::shared_ptr<State> state);

  std::shared_ptr<State> state_;
  bool abandoned_ = false;
};

}  // namespace triage::db
