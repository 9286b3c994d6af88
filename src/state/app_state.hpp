#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "base/system_metadata.hpp"
#include "engine/sheet_summary.hpp"
#include "engine/tree.hpp"
#include "engine/tree_outline.hpp"
#include "parsers/workbook.hpp"

namespace kalvo {

class Executor;

// A stored tree: never edited once stored, only replaced whole, so a reader may copy the
// pointer under the read lock and walk the tree after releasing it. Null or empty: no data.
using TreeSnapshot = std::shared_ptr<const ClassificationTree>;

// The loaded workbook, kept the same way: a load replaces the pointer and never changes a
// workbook in use, so a conversion validates and converts the one it took. Null: none loaded.
using WorkbookSnapshot = std::shared_ptr<const LoadedWorkbook>;

// What the tree commands worked out for a stored tree, kept until the tree is replaced. The
// generation tells one stored tree from every other of the process, so a page holding node
// ids of an earlier tree can tell. The tree is held weakly: the view never keeps a replaced
// tree alive.
struct TreeView {
  std::weak_ptr<const ClassificationTree> tree;
  std::shared_ptr<const TreeOutline> outline;
  uint64_t generation = 0;
};

// The backend's only mutable state.
struct AppState {
  std::vector<SheetSummary> sheet_summaries;
  SystemMetadata secclass_metadata;
  SystemMetadata wbs_metadata;
  SystemMetadata custom_metadata;
  WorkbookSnapshot workbook;
  TreeSnapshot secclass_tree;
  TreeSnapshot wbs_tree;
  TreeSnapshot custom_tree;
  // By kind, in the order of ClassificationKind; and the last generation given.
  std::array<TreeView, 3> tree_views;
  uint64_t last_tree_generation = 0;
  // A process that runs one command and ends keeps what it frees: giving pages back to the
  // system only has them faulted in afresh by the next step.
  bool gives_memory_back = true;
  // The workbook was read for one conversion and nothing after it (load_for_conversion): that
  // conversion may take it out of the state and give back its cells as it reads them.
  bool workbook_for_one_conversion = false;
};

// Local calendar date of now; a part that does not parse gives 2025, 1 or 1.
EditionDate today_edition_date();

// State with the three default metadata records dated `date`.
AppState make_app_state(EditionDate date);

inline constexpr const char* kPoisonedLockText = "poisoned lock: another task failed inside";

// AppState behind one reader-writer lock. An exception that escapes while the write lock is
// held poisons the lock for the rest of the process: every later read() or write() throws
// CommandError(kPoisonedLockText).
class SharedAppState {
 public:
  explicit SharedAppState(AppState state) : state_(std::move(state)) {}

  class ReadGuard {
   public:
    const AppState& operator*() const noexcept { return *state_; }
    const AppState* operator->() const noexcept { return state_; }

   private:
    friend class SharedAppState;
    ReadGuard(std::shared_lock<std::shared_mutex> lock, const AppState* state)
        : lock_(std::move(lock)), state_(state) {}
    std::shared_lock<std::shared_mutex> lock_;
    const AppState* state_;
  };

  class WriteGuard {
   public:
    WriteGuard(WriteGuard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_start_(other.exceptions_at_start_) {}
    WriteGuard& operator=(WriteGuard&&) = delete;
    ~WriteGuard();
    AppState& operator*() const noexcept { return owner_->state_; }
    AppState* operator->() const noexcept { return &owner_->state_; }

   private:
    friend class SharedAppState;
    WriteGuard(SharedAppState* owner, std::unique_lock<std::shared_mutex> lock)
        : owner_(owner), lock_(std::move(lock)), exceptions_at_start_(std::uncaught_exceptions()) {}
    SharedAppState* owner_;
    std::unique_lock<std::shared_mutex> lock_;
    int exceptions_at_start_;
  };

  ReadGuard read();
  WriteGuard write();
  bool poisoned() const noexcept { return poisoned_.load(std::memory_order_acquire); }

  // The threads that commands and their loads share, set by the host that runs the commands
  // (the dispatcher) for as long as it lives. Null: a command makes its own for the call.
  void use_executor(Executor* executor) noexcept {
    executor_.store(executor, std::memory_order_release);
  }
  Executor* executor() const noexcept { return executor_.load(std::memory_order_acquire); }

 private:
  std::atomic<Executor*> executor_{nullptr};
  std::shared_mutex mutex_;
  std::atomic<bool> poisoned_{false};
  AppState state_;
};

}  // namespace kalvo
