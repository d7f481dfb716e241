#pragma once
// Tests of what file permissions refuse, which root is never refused: run as root, as CI runs,
// the test's body runs in a child process as the user nobody instead, and its failures fail the
// test; run as anyone else, it runs as it is.

#include <filesystem>
#include <functional>

// Runs body as an ordinary user, handing folder (the test's own scratch folder) to that user first.
void AsAnOrdinaryUser(const std::filesystem::path& folder, const std::function<void()>& body);
