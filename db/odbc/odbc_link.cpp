// One ODBC connection handle and the thread that makes every driver call on it.

#include "db/odbc/odbc_link.h"

#ifdef _WIN32
// The ODBC headers of Windows build on the types windows.h declares.
#include <windows.h>
#endif

#include <sql.h>
#include <sqlext.h>

#include <thread>

namespace triage::db {

void* KeptStatements::Find(const std::string& key) const {
  const auto kept = handles_.find(key);
  return kept == handles_.end() ? nullptr : kept->second;
}

void KeptStatements::Keep(const std::string& key, void* stmt) {
  if (handles_.size() >= kMax) Clear();
  handles_.emplace(key, stmt);
}

void KeptStatements::Drop(const std::string& key) {
  const auto kept = handles_.find(key);
  if (kept == handles_.end()) return;
  SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(kept->second));
  handles_.erase(kept);
}

void KeptStatements::Clear() {
  for (auto& [key, stmt] : handles_) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(stmt));
  handles_.clear();
}

OdbcLink::OdbcLink(std::shared_ptr<void> env, void* dbc) : state_(std::make_shared<State>()) {
  state_->env = std::move(env);
  state_->dbc = dbc;
  std::thread(&OdbcLink::Serve, state_).detach();
}

void OdbcLink::Post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
  }
  state_->wake.notify_one();
}

void OdbcLink::Close(std::chrono::milliseconds limit) {
  std::future<void> done;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->closing) return;
    state_->closing = true;
    done = state_->closed.get_future();
  }
  state_->wake.notify_one();
  if (!abandoned_ && limit.count() > 0) done.wait_for(limit);
}

void OdbcLink::Serve(std::shared_ptr<State> state) {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(state->mutex);
      state->wake.wait(lock, [&] { return state->closing || !state->tasks.empty(); });
      if (state->tasks.empty()) break;
      task = std::move(state->tasks.front());
      state->tasks.pop_front();
    }
    task();
  }
  // The statements go before their connection; a disconnect would free them under the
  // driver manager, and the kept pointers with them.
  state->kept.Clear();
  // The server rolls back what was not committed; say so rather than leave it to the driver.
  // On a handle that never connected both calls fail harmlessly.
  const auto dbc = static_cast<SQLHDBC>(state->dbc);
  SQLEndTran(SQL_HANDLE_DBC, dbc, SQL_ROLLBACK);
  SQLDisconnect(dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  state->closed.set_value();
}

}  // namespace triage::db
