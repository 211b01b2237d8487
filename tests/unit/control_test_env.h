#pragma once
// A fresh user for each control test: the settings store and the default log
// folder in a temp folder, and no log file prepared.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/CommonFunc2014.h"
#include "common/CommonFunc2014Reg.h"
#include "platform/text.h"

namespace control_test {

class ControlEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "vornal-control-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    for (const char* name : kVariables) {
      const char* value = getenv(name);
      saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
    }
    setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
    LogFile.clear();
    LogDir.clear();
    RegistryRoot = L"Software\\Vornal\\";
  }
  void TearDown() override {
    LogFile.clear();
    std::filesystem::remove_all(root);
    for (size_t i = 0; i < saved_.size(); ++i) {
      if (saved_[i]) {
        setenv(kVariables[i], saved_[i]->c_str(), 1);
      } else {
        unsetenv(kVariables[i]);
      }
    }
  }

  std::filesystem::path StoreFile() const { return root / "config" / "vornal" / "registry"; }
  std::filesystem::path DefaultLogFolder() const { return root / "state" / "vornal" / "log"; }

  void WriteStore(const std::string& text) const {
    std::filesystem::create_directories(StoreFile().parent_path());
    std::ofstream(StoreFile(), std::ios::binary) << text;
  }
  std::string ReadStore() const { return ReadFile(StoreFile()); }

  static std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }

  // The texts of the current log file's lines, without their time stamps.
  std::vector<std::string> LogTexts() const {
    std::vector<std::string> texts;
    if (LogFile.empty()) return texts;
    std::istringstream in(ReadFile(platform::ToUtf8(LogFile)));
    for (std::string line; std::getline(in, line);) {
      EXPECT_GE(line.size(), 25u) << line;
      EXPECT_EQ(line.back(), '\r') << line;
      texts.push_back(line.substr(24, line.size() - 25));
    }
    return texts;
  }

  std::filesystem::path root;

 private:
  static constexpr const char* kVariables[] = {"XDG_CONFIG_HOME", "XDG_STATE_HOME", "HOME"};
  std::vector<std::optional<std::string>> saved_;
};

}  // namespace control_test
