#pragma once

// The repository most window tests open: two commits, README.md and then src/main.c.

#include "testing/git_repo.h"

namespace zorv_testing::e2e {

struct SmallRepo {
  zorv_testing::GitRepo repo;
  SmallRepo() {
    repo.commit_file("README.md", "# fixture\n", "First");
    repo.commit_file("src/main.c", "int main(void) { return 0; }\n", "Add the program");
  }
};

}  // namespace zorv_testing::e2e
