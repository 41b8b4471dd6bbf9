/*
 * Follows a Selection to a commit, loads that commit's changed files and opens one of them as a
 * highlighted line diff. Control runs through requests and arrivals: a selection change submits a
 * commit diff, the final list settles a waiting wish to open a file, opening one submits a blob
 * diff, and its answer queues one highlight job per side. Arrivals are compared with the subject,
 * the open file's blobs or its generation before they change state, so a late answer is ignored.
 * Wishes that cannot be met yet wait in members such as pending_path_ and request_deferred_ until
 * a later step takes them up.
 */
#include "zorv_app/selected_commit/selected_commit.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "frame/follow.h"
#include "zorv_app/repo/open_repo.h"
#include "zorv_base/log.h"
#include "zorv_base/memory.h"
#include "zorv_syntax/config.h"

namespace zorv_app::selected_commit {
namespace {

constexpr std::string_view kTarget = "zorv_app::selected_commit";

// A stash is inspected by its id just as a commit is. Other selections, such as working changes,
// give none, which makes follow_selection clear the subject.
std::optional<Oid> selected_commit(const graph::SelectionValue& value) {
  if (const auto* c = std::get_if<graph::SelectedCommit>(&value)) return c->id;
  if (const auto* s = std::get_if<graph::SelectedStash>(&value)) return s->id;
  return std::nullopt;
}

// Both sides must agree: an answer for blobs (1, 2) is not taken for a file that is now (5, 2).
bool same_blobs(const ChangedFile& a, const BlobDiffAnswer& b) { return a.old == b.old && a.new_ == b.new_; }

frame::Duration elapsed_since(frame::Instant then, frame::Instant now) {
  return now > then ? now - then : frame::Duration::zero();
}

}  // namespace

// A list can be loaded and still incomplete: loaded() is then non-null while this is false.
bool is_final(const CommitDiffState& value) {
  const CommitChanges* c = loaded(value);
  return c && c->changes_ready;
}

const CommitChanges* loaded(const CommitDiffState& value) {
  // Two levels can be empty: no record yet, or a record whose outcome is an error. The returned
  // pointer points into `value` and lives no longer than it does.
  if (!value || !value->outcome) return nullptr;
  return &*value->outcome;
}

const TextDiff* text_diff(const BlobDiffState& value) {
  if (!value || !value->outcome) return nullptr;
  return value->outcome->as<TextDiff>();
}

std::optional<Highlights> highlight_hunks(const TextDiff& text, zorv_syntax::Language language, uint8_t side,
                                          const zorv_syntax::CancelFlag& cancel) {
  // Only the lines the diff shows: one range per hunk on this side.
  std::vector<zorv_syntax::LineRange> ranges;
  ranges.reserve(text.hunks.size());
  for (uint32_t at : text.hunks) {
    // Hunks are indexes of rows; one past the last row is skipped instead of read.
    if (at >= text.rows.size()) continue;
    const auto& v = text.rows[at].values;
    // A hunk row holds old start, old count, new start, new count. With values 10, 3, 12, 5 the
    // old side gives the range 10 to 13 and the new side 12 to 17.
    const uint64_t first = side == 0 ? v[0] : v[2];
    const uint64_t count = side == 0 ? v[1] : v[3];
    ranges.push_back({first, first + count});
  }
  const std::string& source = side == 0 ? text.old.text : text.new_.text;
  return zorv_syntax::highlight(language, source, ranges, cancel);
}

std::optional<SideHighlights> highlight_side(const BlobDiffState& diff, zorv_syntax::Language language, uint8_t side,
                                             const zorv_syntax::CancelFlag& cancel) {
  // Taken inside the job, so the time measured leaves out how long the job waited in the queue.
  const auto start = std::chrono::steady_clock::now();
  const TextDiff* text = text_diff(diff);
  if (!text) return std::nullopt;
  auto highlights = highlight_hunks(*text, language, side, cancel);
  if (!highlights) return std::nullopt;
  const auto end = std::chrono::steady_clock::now();
  return SideHighlights{std::move(*highlights), end > start ? end - start : std::chrono::nanoseconds::zero()};
}

Loaders Loaders::of_repo(const frame::Entity<repo::OpenRepo>& repo, frame::App& app) {
  const zorv_git::RepoWorkers& workers = repo.read(app).model()->workers();
  struct Jobs {
    zorv_git::diff::CommitDiffJob commit;
    zorv_git::diff::BlobDiffJob blob;
  };
  // The two submit functions below capture a plain pointer to these jobs, so they work only while
  // `owner` or a copy of it lives. Moving the shared pointer into `owner` does not move the jobs
  // themselves.
  auto jobs = std::make_shared<Jobs>(
      Jobs{zorv_git::diff::CommitDiffJob::create(workers), zorv_git::diff::BlobDiffJob::create(workers)});
  Loaders loaders(workers);
  loaders.submit_commit_diff = [j = jobs.get()](CommitDiffRequest r) { j->commit.submit(std::move(r)); };
  loaders.submit_blob_diff = [j = jobs.get()](BlobDiffRequest r) { j->blob.submit(std::move(r)); };
  loaders.commit_diff = jobs->commit.reader();
  loaders.blob_diff = jobs->blob.reader();
  loaders.history = repo::loaded_history(repo);
  loaders.owner = std::move(jobs);
  return loaders;
}

frame::Entity<Inspection> Inspection::create(frame::App& app, const frame::Entity<repo::OpenRepo>& repo,
                                             frame::Entity<graph::Selection> selection) {
  return create(app, Loaders::of_repo(repo, app), std::move(selection));
}

frame::Entity<Inspection> Inspection::create(frame::App& app, Loaders loaders,
                                             frame::Entity<graph::Selection> selection) {
  return app.new_entity<Inspection>([&](Cx& cx) { return Inspection(std::move(loaders), std::move(selection), cx); });
}

// Both followers and the observer live in members, so they last as long as the inspection. The
// selection is not read here; the subject stays empty until follow_selection runs.
Inspection::Inspection(Loaders loaders, frame::Entity<graph::Selection> selection, Cx& cx)
    : loaders_(std::move(loaders)), selection_(std::move(selection)) {
  selection_observer_ =
      cx.observe(selection_, [](Inspection& self, const auto&, Cx& cx) { self.follow_selection(cx); });
  commit_changes_task_ = cx.spawn(frame::follower(loaders_.commit_diff, [](Inspection& self, Cx& cx, auto value) {
    self.take_commit_changes(std::move(value), cx);
  }));
  file_diff_task_ = cx.spawn(frame::follower(
      loaders_.blob_diff, [](Inspection& self, Cx& cx, auto value) { self.take_file_diff(std::move(value), cx); }));
}

const CommitChanges* Inspection::final_changes() const {
  // After choose_parent this still gives the list against the previous parent, until
  // take_commit_changes accepts a value for the new one.
  if (!subject_ || !commit_changes_ || !is_final(*commit_changes_)) return nullptr;
  return loaded(*commit_changes_);
}

void Inspection::submit_subject(frame::App& app) const {
  if (!subject_) return;
  auto history = loaders_.history(app);
  // Without a loaded history there is nothing to ask with: the subject stays set and no request
  // goes out.
  if (!history) return;
  // The request holds 32 bits. A plain cast would turn 4294967296 into 0 and ask for the first
  // parent; the clamp makes it 4294967295.
  const auto parent = static_cast<uint32_t>(std::min<uint64_t>(subject_->parent, UINT32_MAX));
  loaders_.submit_commit_diff(CommitDiffRequest{std::move(history), subject_->id, parent});
}

void Inspection::send_held_back(frame::App& app) {
  if (!request_deferred_) return;
  // Cleared before sending, so whichever comes first, the pause's end or a wish to open a file,
  // sends the request and the other finds nothing to send.
  request_deferred_ = false;
  submit_subject(app);
}

void Inspection::follow_selection(Cx& cx) {
  std::optional<Oid> candidate = selected_commit(selection_.read(cx).value());
  if (candidate) {
    // Only the id is compared, so selecting the same commit again keeps a chosen parent, the
    // loaded list and the open file, and does not restart the pause.
    if (subject_ && subject_->id == *candidate) return;
  } else if (!subject_) {
    return;
  }
  // A new commit starts against its first parent, whatever parent was chosen for the one before.
  subject_ = candidate ? std::optional<Subject>(Subject{0, *candidate}) : std::nullopt;
  // What the previous subject loaded goes; its memory goes back once the views let go too.
  if (commit_changes_ || open_) zorv_base::memory::give_back_soon();
  commit_changes_.reset();
  // Dropping the open file also destroys its Highlighting, which cancels jobs still queued or
  // running for it.
  open_.reset();
  pending_path_.reset();
  open_first_on_arrival_ = false;

  // A pause still held means that the last change was under 80 ms ago. For changes at 0, 30 and 60
  // ms the first is sent at once, the others only set the flag, and the pause ending at 140 ms
  // sends the third.
  if (pause_task_) {
    request_deferred_ = true;
  } else {
    request_deferred_ = false;
    submit_subject(cx);
  }
  // A new pause replaces the running one, which then never ends.
  pause_task_ = cx.spawn([](frame::WeakEntity<Inspection> weak, frame::AsyncApp app) -> frame::Task<void> {
    co_await app.timer(kPause);
    (void)weak.update(app, [](Inspection& self, Cx& cx) { self.end_pause(cx); });
  });
  cx.notify();
}

void Inspection::end_pause(Cx& cx) {
  // The pause's own task is running this: it ends by itself once this returns.
  if (pause_task_) {
    // Destroying the task here would destroy the coroutine that is executing this call, so it is
    // detached instead.
    frame::Task<void> ending = std::move(*pause_task_);
    // A moved-from optional still holds a value. Without the reset follow_selection would see a
    // pause running and hold back each later change.
    pause_task_.reset();
    std::move(ending).detach();
  }
  send_held_back(cx);
}

// Queues one job for the distinct languages among the first kWarmUpFiles files, and none if no
// path has a known language.
void Inspection::warm_up(const CommitChanges& changes) const {
  std::vector<zorv_syntax::Language> languages;
  const size_t n = std::min(changes.changes.size(), kWarmUpFiles);
  for (size_t i = 0; i < n; ++i) {
    auto language = zorv_syntax::Language::from_path(changes.changes[i].path);
    if (language && std::find(languages.begin(), languages.end(), *language) == languages.end())
      languages.push_back(*language);
  }
  if (languages.empty()) return;
  (void)loaders_.workers.send([languages = std::move(languages)] {
    for (zorv_syntax::Language language : languages) (void)zorv_syntax::HighlightConfig::for_language(language);
  });
}

void Inspection::take_commit_changes(std::shared_ptr<const CommitDiffState> value, Cx& cx) {
  if (!value || !*value || !subject_) return;
  const CommitDiffRecord& record = **value;
  // The parent is widened to 64 bits before the comparison, so a large chosen index is not cut
  // down to match a smaller one.
  if (record.id != subject_->id || uint64_t{record.parent} != subject_->parent) return;

  const bool final = is_final(*value);
  // Fresh means that commit, parent or finality differs from the value held. A partial list
  // followed by the final one is fresh; the same final list published twice is not, so the warm-up
  // is not queued again.
  bool fresh = !commit_changes_ || !*commit_changes_;
  if (!fresh) {
    const CommitDiffRecord& old = **commit_changes_;
    fresh = old.id != record.id || old.parent != record.parent || is_final(*commit_changes_) != final;
  }
  // Stored before the wishes below are served, because open_index reads the list back through
  // final_changes(). `record` stays valid, as the object it refers to is now held here.
  commit_changes_ = std::move(value);
  const CommitChanges* changes = loaded(*commit_changes_);

  if (fresh && final) warm_up(*changes);
  // A failed or partial list leaves the flag set, so the wish is met by the next final list.
  if (open_first_on_arrival_ && final) {
    open_first_on_arrival_ = false;
    open_index(0, cx);
  }
  // A partial list may still lack the path, so it keeps waiting. A final list or a failure settles
  // it; after a failure there is no match and the open file closes.
  if (pending_path_ && (final || !changes)) {
    std::string path = std::move(*pending_path_);
    pending_path_.reset();
    const ChangedFile* match = nullptr;
    if (final) {
      auto it = std::find_if(changes->changes.begin(), changes->changes.end(),
                             [&](const ChangedFile& f) { return f.path == path; });
      if (it != changes->changes.end()) match = &*it;
    }
    if (match) {
      // After a change of parent this is the file already open. With the same blobs open_file
      // returns early and the diff stays; with other blobs it is loaded anew.
      open_file(ChangedFile(*match), cx);
    } else {
      open_.reset();
    }
  }
  cx.notify();
}

void Inspection::open_file(const ChangedFile& file, Cx& cx) {
  // The path alone is not enough: the same path against another parent can have other blobs and
  // needs another diff.
  if (open_ && open_->file.path == file.path && open_->file.old == file.old && open_->file.new_ == file.new_) return;
  auto history = loaders_.history(cx);
  // Leaves before anything changes, so the file open before stays open.
  if (!history) return;
  loaders_.submit_blob_diff(BlobDiffRequest{std::move(history), file.old, file.new_});
  ++open_count_;
  if (open_) zorv_base::memory::give_back_soon();
  // `file` must not refer into open_, since it is read again below. The callers in this class pass
  // copies.
  open_.reset();  // cancels the highlighting of the file open before
  OpenFileDiff& opened = open_.emplace();
  opened.file = file;
  opened.opened_at = cx.app().clock().now();
  // Tells this opening from an earlier one of the same file, whose highlights may still be on
  // their way.
  opened.generation = open_count_;
  cx.notify();
}

void Inspection::open_index(uint64_t index, Cx& cx) {
  const CommitChanges* changes = final_changes();
  if (!changes || index >= changes->changes.size()) return;
  open_file(ChangedFile(changes->changes[index]), cx);
}

void Inspection::open_path(const std::string& path, Cx& cx) {
  if (open_ && open_->file.path == path) return;
  if (!subject_) return;
  if (const CommitChanges* changes = final_changes()) {
    auto it = std::find_if(changes->changes.begin(), changes->changes.end(),
                           [&](const ChangedFile& f) { return f.path == path; });
    if (it != changes->changes.end()) open_file(ChangedFile(*it), cx);
    // The list is final, so a path missing from it will not turn up later and is not kept as
    // pending.
    return;
  }
  pending_path_ = path;
  // A wish to open a file does not wait out the pause: the held-back request goes now.
  send_held_back(cx);
  cx.notify();
}

void Inspection::open_first_file(Cx& cx) {
  if (subject_ && final_changes()) {
    open_index(0, cx);
    return;
  }
  // Without a subject no list is coming, so no wish is recorded.
  open_first_on_arrival_ = subject_.has_value();
  send_held_back(cx);
}

bool Inspection::step_file(bool forward, Cx& cx) {
  const CommitChanges* changes = final_changes();
  if (!open_ || !changes || changes->changes.empty()) return false;
  const auto& files = changes->changes;
  // Found by path, since the list may have come from another parent and carry other blobs for the
  // open file.
  auto it = std::find_if(files.begin(), files.end(), [&](const ChangedFile& f) { return f.path == open_->file.path; });
  if (it == files.end()) return false;
  const auto at = static_cast<size_t>(it - files.begin());
  // At the first file `at - 1` would wrap around to the largest size_t.
  if (!forward && at == 0) return false;
  const size_t target = forward ? at + 1 : at - 1;
  if (target >= files.size()) return false;
  open_file(ChangedFile(files[target]), cx);
  return true;
}

void Inspection::close_file(Cx& cx) {
  // Cleared ahead of the early return, so closing also withdraws a wish while no file is open.
  pending_path_.reset();
  // A first file asked for while the list loads is a pending request too.
  open_first_on_arrival_ = false;
  if (!open_) return;
  open_.reset();
  // Nor does the loader keep the diff once the file is closed.
  loaders_.submit_blob_diff(BlobDiffRequest{});
  zorv_base::memory::give_back_soon();
  cx.notify();
}

void Inspection::choose_parent(uint64_t index, Cx& cx) {
  if (!subject_ || subject_->parent == index) return;
  subject_->parent = index;
  // The open file stays visible while the new list loads; its path is then looked up there, which
  // keeps, reopens or closes it.
  pending_path_ = open_ ? std::optional<std::string>(open_->file.path) : std::nullopt;
  // This request answers the new state; a held-back one would only start it over.
  request_deferred_ = false;
  submit_subject(cx);
  cx.notify();
}

frame::Duration Inspection::since_opened(frame::App& app) const {
  // Requires an open file; the callers check open_ first.
  return elapsed_since(open_->opened_at, app.clock().now());
}

bool Inspection::drop_large_when_inactive(Cx& cx) {
  if (active_ || !open_ || !open_->diff) return false;
  const TextDiff* text = text_diff(*open_->diff);
  // The sum counts here, not the larger side: 1048576 and 1048577 bytes are dropped, twice 1048576
  // is kept. Called both on arrival and on going inactive, so either order is covered.
  if (!text || uint64_t{text->old.text.size()} + text->new_.text.size() <= kHighlightLimit) return false;
  close_file(cx);
  return true;
}

void Inspection::take_file_diff(std::shared_ptr<const BlobDiffState> value, Cx& cx) {
  if (!value || !*value || !open_) return;
  if (!same_blobs(open_->file, **value)) return;
  // The first matching answer stands, so highlighting and timing start once per opening.
  if (open_->diff) return;

  const frame::Duration arrived = since_opened(cx);
  open_->diff_arrived_after = arrived;
  ZORV_LOG_EVENT(zorv_base::log::Level::Debug, kTarget, "diff arrived", zorv_base::log::field("path", open_->file.path),
                 zorv_base::log::field("job", (*value)->elapsed), zorv_base::log::field("elapsed", arrived));

  // Points into the object that `value` shares. The move below hands over ownership without moving
  // that object, so the pointer stays good.
  const TextDiff* text = text_diff(*value);
  open_->diff = std::move(value);
  if (auto language = zorv_syntax::Language::from_path(open_->file.path);
      language && text && std::max(text->old.text.size(), text->new_.text.size()) <= kHighlightLimit) {
    start_highlighting(*language, cx);
  }
  // Runs after the diff is stored, because it measures open_->diff. It may close the file, so
  // open_ must not be used without a check after it.
  drop_large_when_inactive(cx);
  cx.notify();
}

void Inspection::start_highlighting(zorv_syntax::Language language, Cx& cx) {
  // One flag for both sides: the jobs and the Highlighting hold copies that share it.
  zorv_syntax::CancelFlag cancel;
  auto [old_sender, old_slot] = frame::oneshot<SideHighlights>();
  auto [new_sender, new_slot] = frame::oneshot<SideHighlights>();
  auto send = [&](frame::OneshotSender<SideHighlights> slot, uint8_t side) {
    (void)loaders_.workers.send([diff = open_->diff, cancel, slot = std::move(slot), language, side]() mutable {
      // A cancelled job sends nothing; its slot goes away with the job, and the waiting task below
      // gets none for that side.
      if (auto answer = highlight_side(*diff, language, side, cancel)) slot.send(std::move(*answer));
    });
  };
  send(std::move(old_sender), 0);
  send(std::move(new_sender), 1);
  // Copied now, since open_ may hold another file by the time an answer arrives.
  const uint64_t generation = open_->generation;
  frame::Task<void> task = cx.spawn([old_slot = std::move(old_slot), new_slot = std::move(new_slot), generation](
                                        frame::WeakEntity<Inspection> weak,
                                        frame::AsyncApp app) mutable -> frame::Task<void> {
    // The new side first, then the old side; a side that gives nothing ends the task.
    auto fresh = co_await new_slot;
    if (!fresh) co_return;
    auto done =
        weak.update(app, [&](Inspection& self, Cx& cx) { self.take_highlights(std::move(*fresh), generation, 1, cx); });
    if (!done) co_return;
    auto old = co_await old_slot;
    if (!old) co_return;
    (void)weak.update(app, [&](Inspection& self, Cx& cx) { self.take_highlights(std::move(*old), generation, 0, cx); });
  });
  open_->highlighting = std::make_unique<Highlighting>(std::move(task), std::move(cancel));
}

void Inspection::take_highlights(SideHighlights answer, uint64_t generation, uint8_t side, Cx& cx) {
  if (!open_ || open_->generation != generation) return;
  // The longer of the two jobs, not their sum: 3 ms and 5 ms give 5 ms.
  open_->highlight_time = std::max<frame::Duration>(open_->highlight_time, answer.job_time);
  auto lit = std::make_shared<const Highlights>(std::move(answer.highlights));
  (side == 0 ? open_->old_highlights : open_->new_highlights) = std::move(lit);
  // True for the side that arrives second, and once per opening.
  if (open_->old_highlights && open_->new_highlights && !open_->highlighted_after) {
    const frame::Duration after = since_opened(cx);
    open_->highlighted_after = after;
    ZORV_LOG_EVENT(zorv_base::log::Level::Debug, kTarget, "diff highlighted",
                   zorv_base::log::field("path", open_->file.path), zorv_base::log::field("job", open_->highlight_time),
                   zorv_base::log::field("elapsed", after));
  }
  cx.notify();
}

void Inspection::note_rows_built(frame::App& app) {
  // Rows built before the diff arrived do not count, nor do later rebuilds.
  if (!open_ || open_->rows_built_after || !open_->diff_arrived_after) return;
  const frame::Duration after = since_opened(app);
  open_->rows_built_after = after;
  ZORV_LOG_EVENT(zorv_base::log::Level::Debug, kTarget, "diff rows built",
                 zorv_base::log::field("path", open_->file.path), zorv_base::log::field("elapsed", after));
}

// Going inactive can close a large diff at once; becoming active again does not reopen it.
void Inspection::set_active(bool active, Cx& cx) {
  active_ = active;
  drop_large_when_inactive(cx);
}

}  // namespace zorv_app::selected_commit
