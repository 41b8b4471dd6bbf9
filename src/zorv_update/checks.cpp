/*
 * Keeps two optional times in a small TOML file. Reading turns a missing or damaged file into an
 * empty result, while writing reports its failure to the caller. The writer produces the plain
 * integer lines that the reader accepts.
 */
#include "zorv_update/checks.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <toml++/toml.h>

#include "zorv_base/utf8.h"
#include "zorv_store/store/files.h"

namespace zorv_update {

UpdateChecks read_checks(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad() || !zorv_base::is_valid_utf8(text)) return {};
  toml::table table;
  try {
    table = toml::parse(text);
  } catch (const toml::parse_error&) {
    return {};
  }
  UpdateChecks checks;
  // value_exact does no conversion, so checked = 1.5 leaves this time absent and the other one
  // untouched.
  if (auto checked = table["checked"].value_exact<int64_t>()) checks.checked = *checked;
  if (auto failed = table["failed"].value_exact<int64_t>()) checks.failed = *failed;
  return checks;
}

std::expected<void, IoError> write_checks(const UpdateChecks& checks, const std::filesystem::path& path) {
  std::string text;
  if (checks.checked) text += fmt::format("checked = {}\n", *checks.checked);
  if (checks.failed) text += fmt::format("failed = {}\n", *checks.failed);
  if (auto written = zorv_store::store::write_file(path, text, /*durable=*/false); !written) {
    return std::unexpected(IoError{written.error()});
  }
  return {};
}

}  // namespace zorv_update
