#pragma once

// The summary, author and date of the rows the graph pane shows, decoded on a worker for
// exactly the rows asked for; rows already decoded for the same history are reused.

#include <algorithm>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zorv_git/refresh/job.h"
#include "zorv_git/error.h"
#include "zorv_git/git2.h"
#include "zorv_git/history/local_repo.h"
#include "zorv_git/loader/history.h"
#include "zorv_git/workers.h"

namespace zorv_git::history {

struct RowDetail {
  std::string summary;    // the first paragraph of the message on one line
  std::string body_line;  // the first non-blank line of the body, at most 160 characters
  std::string author;
  int64_t time = 0;  // author time, seconds since the epoch
  bool operator==(const RowDetail&) const = default;

  // `unreadable`, when given, tells a commit whose object could not be read from one that was
  // read but is malformed.
  static std::expected<RowDetail, GitError> decode(git_repository* repo, const loader::History& history, uint32_t row,
                                                   bool* unreadable = nullptr);
};

struct RowDetails {
  std::vector<std::optional<RowDetail>> entries;  // rows first, first + 1, ...
  uint64_t load_number = 0;
  uint32_t first = 0;
  // The rows among them whose commit could not be read (its object missing or damaged),
  // ascending; their entries are absent.
  std::vector<uint32_t> unreadable;
  // Set when the read of the rows broke off as a whole: every row is unreadable, and this says why.
  std::shared_ptr<const GitError> error;

  bool is_unreadable(uint32_t row) const;
};

struct RowDetailsRequest {
  std::shared_ptr<const loader::History> history;
  uint32_t first = 0;
  uint32_t end = 0;  // exclusive
};

// A signature line's parts as they stand in the commit: "name <email> time".
struct RawSignature {
  std::string_view name;
  std::string_view email;
  std::string_view time;
};

struct Signature {
  std::string name;
  std::string email;
  int64_t seconds = 0;
  int32_t offset = 0;  // seconds east of UTC
  bool operator==(const Signature&) const = default;
};

// Splits a signature header value, each part trimmed; nothing when it has no "<...>".
std::optional<RawSignature> split_signature(std::string_view value);

// Seconds and offset of a raw time "1700000000 +0100"; nothing when it is not in that form.
std::optional<std::pair<int64_t, int32_t>> parse_raw_time(std::string_view raw);

// An owned signature; a time that does not parse gives seconds and offset 0.
Signature decode_signature(const RawSignature& raw);

// The summary and the first body line of a commit message.
std::string message_summary(std::string_view message);
std::string message_body_line(std::string_view message);

class RowDetailsJob {
 public:
  // libgit2 keeps every object a handle read in its cache, and the pack windows it mapped, for
  // the handle's life: the reader takes a fresh handle after this many commits, so that its
  // memory does not grow with every row ever shown.
  static constexpr uint32_t kReadsPerHandle = 2048;

  class Handler final : public refresh::JobHandler<RowDetailsRequest> {
   public:
    explicit Handler(refresh::ResultCell<RowDetails> cell, uint32_t reads_per_handle = kReadsPerHandle)
        : cell_(std::move(cell)), reads_per_handle_(std::max<uint32_t>(reads_per_handle, 1)) {}
    // Publishes the details of the requested rows, or nothing when superseded. Once published,
    // while no newer request comes, it decodes on past the range in the direction the requests
    // move, so that the next request finds those rows ready.
    refresh::JobOutcome run(RowDetailsRequest request, const refresh::SupersedeToken& token) override;
    // Publishes every requested row as unreadable, with the error; nothing read ahead is kept.
    refresh::JobOutcome failed(const RowDetailsRequest& request, const std::string& why) override;

    // Commits read through the current handle.
    uint32_t reads_since_open() const { return reads_; }
    // Rows decoded past the last published range, kept for the next request.
    size_t rows_ahead() const { return ahead_.entries.size(); }

   private:
    // The entry of row r if this history's published or read-ahead rows have it.
    const std::optional<RowDetail>* reusable(uint64_t load_number, uint32_t r) const;
    std::optional<RowDetail> read(const loader::History& history, uint32_t r, RowDetails& out);
    void read_ahead(const loader::History& history, uint32_t first, uint32_t end, const refresh::SupersedeToken& token);
    void renew(const loader::History& history);
    void warm(const loader::History& history, uint32_t row);

    refresh::ResultCell<RowDetails> cell_;
    uint32_t reads_per_handle_;
    std::shared_ptr<const RowDetails> last_;
    RowDetails ahead_;
    std::optional<std::pair<uint32_t, uint32_t>> previous_range_;
    LocalRepo repo_;
    std::optional<LocalRepo::Lease> lease_;  // during a run
    std::optional<uint64_t> load_;           // of the rows kept ahead
    uint32_t reads_ = 0;
  };

  static RowDetailsJob create(const RepoWorkers& workers);

  void request(std::shared_ptr<const loader::History> history, uint32_t first, uint32_t end) const {
    job_.submit(RowDetailsRequest{std::move(history), first, end});
  }
  std::shared_ptr<const RowDetails> latest() const { return job_.latest(); }
  refresh::ResultReader<RowDetails>& reader() { return job_.reader(); }

 private:
  explicit RowDetailsJob(refresh::Job<RowDetailsRequest, RowDetails> job) : job_(std::move(job)) {}
  refresh::Job<RowDetailsRequest, RowDetails> job_;
};

}  // namespace zorv_git::history
