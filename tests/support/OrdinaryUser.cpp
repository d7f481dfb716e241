/*
 * Runs a test body directly for an ordinary user or, for root, in a forked child that becomes
 * nobody and reports back through its exit status.
 */
#include "support/OrdinaryUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <exception>

#include <gtest/gtest.h>

void AsAnOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body) {
  if (geteuid() != 0) {
    body();
    return;
  }
  const passwd* nobody = getpwnam("nobody");
  ASSERT_NE(nobody, nullptr) << "no user nobody to run as";
  ASSERT_EQ(chown(folder.c_str(), nobody->pw_uid, nobody->pw_gid), 0) << folder;

  // Output still buffered here would be copied into the child and printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The groups must go before the user id: once root is given up they can no longer be changed.
    if (setgroups(0, nullptr) != 0 || setgid(nobody->pw_gid) != 0 || setuid(nobody->pw_uid) != 0 ||
        geteuid() == 0) {
      std::perror("cannot become nobody");
      _exit(2);
    }
    // Whatever happens, the child never returns into the test runner, which would run on.
    try {
      body();
    } catch (const std::exception& error) {
      ADD_FAILURE() << "thrown: " << error.what();
    }
    // _exit does not flush stdio, so pending failure messages would be lost.
    std::fflush(nullptr);
    _exit(testing::Test::HasFailure() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the body run as nobody failed (its failures are above), status " << status;
}
