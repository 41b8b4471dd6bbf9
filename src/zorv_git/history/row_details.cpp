/*
 * Decodes the summary, first body line, author and time of a range of commits and publishes them
 * from a worker. A run takes a lease on a repository handle, fills the asked rows from those it
 * already holds or by decoding the raw commit, publishes them, and then reads on in the direction
 * the requests move. The published rows in last_ and the spare ones in ahead_ each carry a load
 * number, so rows of one history don't answer for another. The message helpers split raw bytes and
 * repair the UTF-8 of what they return.
 */
#include "zorv_git/history/row_details.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <tuple>

#include "zorv_base/text.h"
#include "zorv_base/utf8.h"

namespace zorv_git::history {

namespace {

constexpr size_t kBodyLineChars = 160;

using zorv_base::trim;
using zorv_base::trim_end;

// Calls f(line) for each line of `text` split at LF; stops when f returns false.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  // Empty text still gives one call, with an empty line, and a final LF gives an empty last line:
  // "a\n" yields "a" and "".
  while (true) {
    size_t nl = text.find('\n');
    if (!f(text.substr(0, nl)) || nl == std::string_view::npos) return;
    text.remove_prefix(nl + 1);
  }
}

bool parse_digits(std::string_view s, int64_t& out) {
  if (s.empty()) return false;
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    // This bound leaves room for a digit 9 after the multiplication, so the next step can't
    // overflow: 9223372036854775799 passes and 9223372036854775800 is refused.
    if (v > (std::numeric_limits<int64_t>::max() - 9) / 10) return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

// The rows a request asks for, within its history: [first, end).
std::pair<uint32_t, uint32_t> asked_rows(const RowDetailsRequest& request) {
  // Both ends are clamped alike: with 25 rows, [20, 99) becomes [20, 25) and [30, 40) becomes the
  // empty [25, 25). A reversed range is not reordered, so callers compare the ends before
  // subtracting.
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(request.history->row_count, 0xFFFFFFFFu));
  return {std::min(request.first, count), std::min(request.end, count)};
}

}  // namespace

// The parts are views into `value`, which must outlive them. Everything after the first '>' that
// follows the '<' counts as the time, unchecked here.
std::optional<RawSignature> split_signature(std::string_view value) {
  size_t lt = value.find('<');
  if (lt == std::string_view::npos) return std::nullopt;
  size_t gt = value.find('>', lt);
  if (gt == std::string_view::npos) return std::nullopt;
  return RawSignature{trim(value.substr(0, lt)), trim(value.substr(lt + 1, gt - lt - 1)), trim(value.substr(gt + 1))};
}

std::optional<std::pair<int64_t, int32_t>> parse_raw_time(std::string_view raw) {
  // The first space divides the two parts, so a second one lands in the offset text, makes it six
  // characters long and fails the size test.
  size_t space = raw.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  std::string_view seconds_text = raw.substr(0, space);
  std::string_view offset_text = raw.substr(space + 1);
  bool negative = false;
  if (!seconds_text.empty() && (seconds_text[0] == '+' || seconds_text[0] == '-')) {
    negative = seconds_text[0] == '-';
    seconds_text.remove_prefix(1);
  }
  int64_t seconds, hhmm;
  if (!parse_digits(seconds_text, seconds)) return std::nullopt;
  if (offset_text.size() != 5 || (offset_text[0] != '+' && offset_text[0] != '-')) return std::nullopt;
  if (!parse_digits(offset_text.substr(1), hhmm)) return std::nullopt;
  // For "-0130" hhmm is 130, giving 1 * 3600 + 30 * 60 = 5400, negated on return. Four digits at
  // most keep this well inside int32_t.
  int32_t offset = static_cast<int32_t>((hhmm / 100) * 3600 + (hhmm % 100) * 60);
  return std::pair{negative ? -seconds : seconds, offset_text[0] == '-' ? -offset : offset};
}

Signature decode_signature(const RawSignature& raw) {
  Signature s{zorv_base::lossy_utf8(raw.name), zorv_base::lossy_utf8(raw.email), 0, 0};
  if (auto t = parse_raw_time(raw.time)) std::tie(s.seconds, s.offset) = *t;
  return s;
}

std::string message_summary(std::string_view message) {
  std::string out;
  bool first = true;
  for_each_line(trim(message), [&](std::string_view line) {
    if (trim(line).empty()) return false;
    if (!first) out += ' ';
    first = false;
    // Only the end is trimmed, so indentation survives the join: "a  \n\tb" gives "a \tb".
    out += trim_end(line);
    return true;
  });
  return zorv_base::lossy_utf8(out);
}

std::string message_body_line(std::string_view message) {
  std::string_view rest = trim(message);
  std::optional<std::string_view> body;
  for_each_line(rest, [&](std::string_view line) {
    if (!trim(line).empty()) return true;
    // `line` is a view into `rest`, so the pointer difference is its offset, and the 1 steps over
    // the LF. In "subject\n\nbody" the blank line stands at 8 and the body starts at 9. An empty
    // message is a single blank line with `after` 1, past its size, where substr would throw.
    size_t after = static_cast<size_t>(line.data() - rest.data()) + line.size() + 1;
    body = after < rest.size() ? rest.substr(after) : std::string_view();
    return false;
  });
  if (!body) return {};
  std::string out;
  for_each_line(*body, [&](std::string_view line) {
    std::string_view t = trim(line);
    if (t.empty()) return true;
    // Repaired before the cut, so the limit counts characters of valid UTF-8, not bytes.
    out = std::string(zorv_base::utf8_first_chars(zorv_base::lossy_utf8(t), kBodyLineChars));
    return false;
  });
  return out;
}

bool RowDetails::is_unreadable(uint32_t row) const {
  // Needs the ascending order that run and failed keep by going through the rows upwards.
  return std::binary_search(unreadable.begin(), unreadable.end(), row);
}

std::expected<RowDetail, GitError> RowDetail::decode(git_repository* repo, const loader::History& history, uint32_t row,
                                                     bool* unreadable) {
  std::optional<Oid> id;
  if (row < history.rows.size()) id = history.id_of(history.rows[row]);
  if (!id) return std::unexpected(GitError::RowOutOfRange{row, history.row_count});

  git_oid oid;
  std::memcpy(oid.id, id->bytes.data(), 20);
  git_commit* raw = nullptr;
  if (int rc = git_commit_lookup(&raw, repo, &oid); rc != 0) {
    // Only a failed look-up sets the flag, and nothing here clears it, so the caller starts it at
    // false.
    if (unreadable) *unreadable = true;
    return std::unexpected(GitError::Commit{*id, git2::last_error(rc)});
  }
  git2::Commit commit(raw);

  git_buf author = GIT_BUF_INIT;
  int rc = git_commit_header_field(&author, commit.get(), "author");
  // Copied before the buffer is freed. The copy must live as long as `signature`, whose parts are
  // views into it.
  std::string author_line = rc == 0 ? std::string(author.ptr, author.size) : std::string();
  git_buf_dispose(&author);
  if (rc != 0) return std::unexpected(GitError::Commit{*id, git2::last_error(rc)});
  auto signature = split_signature(author_line);
  if (!signature) return std::unexpected(GitError::Commit{*id, zorv_base::error_text("the author line is malformed")});
  auto time = parse_raw_time(signature->time);
  if (!time) return std::unexpected(GitError::Commit{*id, zorv_base::error_text("the author time is malformed")});

  const char* message = git_commit_message_raw(commit.get());
  std::string_view text = message ? message : "";
  return RowDetail{message_summary(text), message_body_line(text), zorv_base::lossy_utf8(signature->name),
                   time->first};
}

void RowDetailsJob::Handler::renew(const loader::History& history) {
  // The count restarts even when the reopening fails; the lease is then dropped, and read gives
  // nothing for the rest of the run.
  reads_ = 0;
  if (lease_ && !lease_->reopen(history)) lease_.reset();
}

void RowDetailsJob::Handler::warm(const loader::History& history, uint32_t row) {
  // The object store opens its packs at the first look-up: done now, before the next request.
  if (!lease_ || history.rows.empty()) return;
  // The row may be the exclusive end of a range, so it is clamped to the last row: 25 of 25
  // becomes 24.
  auto id = history.id_of(history.rows[std::min<size_t>(row, history.rows.size() - 1)]);
  git_odb* odb = nullptr;
  if (!id || git_repository_odb(&odb, lease_->get()) != 0) return;
  git_oid oid;
  std::memcpy(oid.id, id->bytes.data(), 20);
  (void)git_odb_exists(odb, &oid);
  git_odb_free(odb);
}

// The pointer leads into last_ or ahead_ and holds only until that one is replaced, so callers
// copy the entry at once. Absent entries don't count as held, so those rows are tried again.
const std::optional<RowDetail>* RowDetailsJob::Handler::reusable(uint64_t load_number, uint32_t r) const {
  auto in = [&](const RowDetails& d) -> const std::optional<RowDetail>* {
    if (d.load_number != load_number || r < d.first || r - d.first >= d.entries.size()) return nullptr;
    const auto& e = d.entries[r - d.first];
    return e ? &e : nullptr;
  };
  if (last_) {
    if (const auto* e = in(*last_)) return e;
  }
  return in(ahead_);
}

std::optional<RowDetail> RowDetailsJob::Handler::read(const loader::History& history, uint32_t r, RowDetails& out) {
  // Past twice the limit within one run the handle is renewed at once; otherwise it waits
  // for the end of the run, off the path of the rows asked for.
  if (reads_ >= 2 * reads_per_handle_) renew(history);
  if (!lease_) return std::nullopt;
  // Counted before decoding, so failed reads bring the renewal nearer too.
  ++reads_;
  bool unreadable = false;
  if (auto d = RowDetail::decode(lease_->get(), history, r, &unreadable)) return std::move(*d);
  if (unreadable) out.unreadable.push_back(r);
  return std::nullopt;
}

void RowDetailsJob::Handler::read_ahead(const loader::History& history, uint32_t first, uint32_t end,
                                        const refresh::SupersedeToken& token) {
  const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(history.row_count, 0xFFFFFFFFu));
  const uint32_t span = end - first;
  std::optional<std::pair<uint32_t, uint32_t>> previous = previous_range_;
  // Recorded before the early returns, so the next request is compared with this one even when
  // nothing is read ahead.
  previous_range_ = std::pair{first, end};
  if (!previous || span == 0) return;
  // Both ends must move the same way: [0, 5) to [5, 10) is down, while [5, 10) to [3, 12) only
  // widens and reads nothing.
  const bool down = first > previous->first && end > previous->second;
  const bool up = first < previous->first && end < previous->second;
  if (!down && !up) return;
  RowDetails ahead;
  ahead.load_number = history.load_number;
  ahead.first = down ? end : (first > span ? first - span : 0);
  // The sum is taken in 64 bits so that it can't wrap. With 25 rows, end 22 and span 8 give 30,
  // cut to 25.
  const uint32_t stop = down ? static_cast<uint32_t>(std::min<uint64_t>(uint64_t{end} + span, count)) : first;
  if (ahead.first >= stop) return;
  ahead.entries.resize(stop - ahead.first);
  // Nearest rows first, so that a newer request cuts off the farthest ones.
  for (uint32_t k = 0; k < stop - ahead.first; ++k) {
    const uint32_t r = down ? ahead.first + k : stop - 1 - k;
    auto& slot = ahead.entries[r - ahead.first];
    if (const auto* e = reusable(history.load_number, r)) {
      slot = *e;
    } else {
      // Rows not reached stay absent, and those already read are still kept below.
      if (token.is_superseded()) break;
      slot = read(history, r, ahead);
    }
  }
  ahead.unreadable.clear();  // asked for again when they come into a request
  // Replaced only now, because the loop above still copies entries out of the old ahead_.
  ahead_ = std::move(ahead);
}

refresh::JobOutcome RowDetailsJob::Handler::run(RowDetailsRequest request, const refresh::SupersedeToken& token) {
  if (!request.history) {
    last_ = std::make_shared<const RowDetails>();
    cell_.publish(last_);
    return refresh::JobOutcome::Done;
  }
  const loader::History& history = *request.history;
  if (load_ != history.load_number) {
    ahead_ = RowDetails{};
    previous_range_.reset();
    load_ = history.load_number;
  }
  // The handle is this run's; between runs it may be closed.
  struct EndRun {
    std::optional<LocalRepo::Lease>& lease;
    // Gives the lease up on each way out of run, early returns and exceptions included.
    ~EndRun() { lease.reset(); }
  } end_run{lease_};
  if (auto lease = repo_.for_history(history)) {
    // A handle that stayed open since the last run keeps its count; only a newly opened one starts
    // from 0.
    if (lease->opened()) reads_ = 0;
    lease_ = std::move(*lease);
  }
  const auto [first, end] = asked_rows(request);
  RowDetails out;
  out.load_number = history.load_number;
  out.first = first;
  if (first >= end) {
    last_ = std::make_shared<const RowDetails>(std::move(out));
    cell_.publish(last_);
    return refresh::JobOutcome::Done;
  }
  if (token.is_superseded()) return refresh::JobOutcome::Superseded;
  out.entries.reserve(end - first);
  for (uint32_t r = first; r < end; ++r) {
    if (const auto* e = reusable(history.load_number, r)) {
      out.entries.push_back(*e);
      continue;
    }
    out.entries.push_back(read(history, r, out));
    if (token.is_superseded()) {
      // What was read is kept for the newer request, which most likely overlaps it.
      out.unreadable.clear();
      // The entries may stop short of `end`; reusable goes by their number, so the rows past them
      // are simply read again.
      ahead_ = std::move(out);
      return refresh::JobOutcome::Superseded;
    }
  }
  // Published before the reading ahead and the renewal, so neither delays the rows asked for.
  last_ = std::make_shared<const RowDetails>(std::move(out));
  cell_.publish(last_);
  read_ahead(history, first, end, token);
  if (reads_ >= reads_per_handle_) {
    renew(history);
    warm(history, end);
  }
  return refresh::JobOutcome::Done;
}

refresh::JobOutcome RowDetailsJob::Handler::failed(const RowDetailsRequest& request, const std::string& why) {
  ahead_ = RowDetails{};
  previous_range_.reset();
  RowDetails out;
  if (request.history) {
    const auto [first, end] = asked_rows(request);
    out.load_number = request.history->load_number;
    out.first = first;
    // The test keeps a reversed range from wrapping round in the unsigned subtraction.
    out.entries.resize(end > first ? end - first : 0);
    for (uint32_t r = first; r < end; ++r) out.unreadable.push_back(r);
    out.error = std::make_shared<const GitError>(GitError::Failed{"the commits in view", why});
  }
  last_ = std::make_shared<const RowDetails>(std::move(out));
  cell_.publish(last_);
  return refresh::JobOutcome::Done;
}

RowDetailsJob RowDetailsJob::create(const RepoWorkers& workers) {
  return RowDetailsJob(refresh::Job<RowDetailsRequest, RowDetails>::create(
      workers, RowDetails{}, [](refresh::ResultCell<RowDetails> cell) {
        return std::make_unique<Handler>(std::move(cell));
      }));
}

}  // namespace zorv_git::history
