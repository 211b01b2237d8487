#pragma once
// Standard streams captured by tests.
#include <unistd.h>

#include <cstdio>
#include <string>

namespace testing_support {

// Points a standard descriptor somewhere else for the life of the object.
class Redirect {
 public:
  Redirect(int target, int fd) : target_(target), saved_(dup(target)) {
    fflush(nullptr);
    dup2(fd, target);
  }
  ~Redirect() {
    fflush(nullptr);
    dup2(saved_, target_);
    close(saved_);
  }

 private:
  int target_, saved_;
};

// What a standard stream received while the object lived.
class Capture {
 public:
  explicit Capture(int target) : file_(tmpfile()), redirect_(target, fileno(file_)) {}
  ~Capture() { fclose(file_); }
  std::string Text() {
    fflush(nullptr);
    std::string text;
    rewind(file_);
    for (int c; (c = fgetc(file_)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  }

 private:
  FILE* file_;
  Redirect redirect_;
};

}  // namespace testing_support
