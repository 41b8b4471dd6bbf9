/*
 * Checks which arguments are accepted, that help overrides errors, and the exact wording of the
 * messages. The tests call the overload that takes a list, so the process's own arguments and
 * environment play no part.
 */
#include "zorv_app/command_line/args.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorv_app::command_line {
namespace {

TEST(Args, Parsing) {
  auto started = std::chrono::steady_clock::now();
  struct Case {
    std::vector<std::string_view> args;
    // No repository and an empty one are different results: the argument "" must give an empty
    // string, not nullopt.
    std::optional<std::string> repo;
    bool bench;
  };
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"--bench", "repo"}, "repo", true},
      {{"repo", "--bench"}, "repo", true},
      {{"--bench", "--bench"}, std::nullopt, true},
      {{""}, "", false},
      {{"caf\xe9"}, "caf\xe9", false},  // the raw bytes, not decoded
  };
  for (const auto& c : cases) {
    auto args = Args::parse(started, c.args, false);
    ASSERT_TRUE(args.has_value()) << args.error().message();
    EXPECT_EQ(args->repo, c.repo);
    EXPECT_EQ(args->bench, c.bench);
    EXPECT_EQ(args->started, started);
    EXPECT_FALSE(args->quit_after_first_rows);
  }
  // The flag does not come from the arguments; it is passed through even when there are none.
  EXPECT_TRUE(Args::parse(started, {}, true)->quit_after_first_rows);
}

TEST(Args, HelpWinsOverEverythingGivenWithIt) {
  for (std::vector<std::string_view> args : {std::vector<std::string_view>{"--help"}, {"-h"}, {"a", "b", "-h"},
                                             {"--nonsense", "--help"}}) {
    // The start instant does not affect parsing, so a default one will do.
    auto parsed = Args::parse({}, args, false);
    ASSERT_TRUE(parsed.has_value()) << parsed.error().message();
    EXPECT_TRUE(parsed->help);
  }
  EXPECT_FALSE(Args::parse({}, std::vector<std::string_view>{"repo"}, false)->help);
  // Help is matched as a whole word, so "--helpful" is an unknown option.
  EXPECT_FALSE(Args::parse({}, std::vector<std::string_view>{"--helpful"}, false).has_value());
}

TEST(Args, Errors) {
  struct Case {
    std::vector<std::string_view> args;
    ArgsError::Kind kind;
    std::string message;
    // Both texts show the decoded argument: the invalid byte \xff appears as the replacement
    // character, bytes EF BF BD. A successful parse keeps such bytes raw, as the "caf\xe9" case
    // above shows.
    std::string debug;
  };
  const Case cases[] = {
      {{"-"}, ArgsError::Kind::UnknownOption, "unknown option \"-\"", "UnknownOption { option: \"-\" }"},
      {{"--"}, ArgsError::Kind::UnknownOption, "unknown option \"--\"", "UnknownOption { option: \"--\" }"},
      {{"a", "b", "--bench"},
       ArgsError::Kind::SecondRepo,
       "only one repository can be opened, but \"b\" was given as well",
       "SecondRepo { extra: \"b\" }"},
      {{"a", "b\xff"},
       ArgsError::Kind::SecondRepo,
       "only one repository can be opened, but \"b\xEF\xBF\xBD\" was given as well",
       "SecondRepo { extra: \"b\xEF\xBF\xBD\" }"},
  };
  for (const auto& c : cases) {
    auto args = Args::parse({}, c.args, false);
    ASSERT_FALSE(args.has_value());
    EXPECT_EQ(args.error().kind, c.kind);
    EXPECT_EQ(args.error().message(), c.message);
    EXPECT_EQ(args.error().debug(), c.debug);
  }
  // Parsing would take "--help" as a request for help and never report it. The error is built by
  // hand here, since the report formats whatever argument it is given.
  EXPECT_EQ(error_report(ArgsError{ArgsError::Kind::UnknownOption, "--help"}),
            "Error: usage: zorv [<repo>] [--bench]   (without <repo>, the repo that was open last)\n"
            "\n"
            "Caused by:\n"
            "    unknown option \"--help\"\n");
}

}  // namespace
}  // namespace zorv_app::command_line
