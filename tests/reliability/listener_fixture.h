#pragma once
// The real listener in a folder of its own, with the checks every reliability
// test of it ends with: the numbered lines in its log and memo, and whether it
// still answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/listener_run.h"
#include "tests/support/loadgen.h"
#include "tests/support/child_process.h"

namespace reliability {

using namespace std::chrono_literals;

inline std::string TempParent() { return (std::filesystem::temp_directory_path() / "vornal-reliability").string(); }

class ListenerTest : public ::testing::Test {
 protected:
  void SetUp() override { Start({}); }

  void Start(std::vector<std::string> launcher, bool terminal = false) {
    run_.reset();
    run_ = std::make_unique<loadgen::ListenerRun>(QUORVIN_EXE, TempParent(), std::move(launcher), terminal);
  }

  loadgen::ListenerRun& listener() { return *run_; }

  // The memo's lines (standard output on this platform).
  std::vector<std::string> MemoLines() {
    std::vector<std::string> lines;
    std::istringstream in(run_->child().Stdout());
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  loadgen::Tally Tally(const std::vector<std::string>& texts, const loadgen::Plan& plan) {
    loadgen::Checker checker(plan.first_stream, plan.streams, plan.lines, plan.line_size);
    for (const auto& text : texts) checker.Add(text);
    return checker.Finish();
  }

  bool LogHas(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return testing_support::Eventually(
        [&] {
          const auto texts = loadgen::ReceivedTexts(run_->LogPath());
          return std::find(texts.begin(), texts.end(), text) != texts.end();
        },
        timeout);
  }

  bool MemoHas(const std::string& text, std::chrono::milliseconds timeout = 10s) {
    return testing_support::Eventually(
        [&] {
          const auto lines = MemoLines();
          return std::find(lines.begin(), lines.end(), text) != lines.end();
        },
        timeout);
  }

  // Sends one fresh line on a new connection; true once the log holds it.
  bool AnswersANewConnection() {
    const std::string text = "still answering " + std::to_string(++probes_);
    const int fd = testing_support::ConnectLoopback(run_->port());
    if (fd < 0) return false;
    testing_support::SendAll(fd, text + "\n");
    close(fd);
    return LogHas(text);
  }

 private:
  std::unique_ptr<loadgen::ListenerRun> run_;
  int probes_ = 0;
};

}  // namespace reliability
