#include "Survey.h"

#include <atomic>
#include <map>
#include <thread>

#include <gtest/gtest.h>

namespace rtweb {
namespace {

using std::chrono::milliseconds;

// Looks whose answers count up from the previous one; a subject named "hung" waits until
// it is released, as a stopped process does until its deadline.
class SurveyTest : public ::testing::Test {
 protected:
  SurveyTest()
      : survey_([this](const std::string& subject, const int* previous) {
          {
            std::lock_guard<std::mutex> lock(mutex_);
            ++looks_[subject];
          }
          if (subject == "hung") {
            std::unique_lock<std::mutex> lock(mutex_);
            released_.wait(lock, [this] { return release_; });
          }
          return previous ? *previous + 1 : 1;
        }) {}
  ~SurveyTest() override { release(); }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    released_.notify_all();
  }
  int looks(const std::string& subject) {
    std::lock_guard<std::mutex> lock(mutex_);
    return looks_[subject];
  }
  static std::vector<std::pair<std::string, std::string>> named(
      const std::vector<std::string>& keys) {
    std::vector<std::pair<std::string, std::string>> subjects;
    for (const auto& key : keys) subjects.emplace_back(key, key);
    return subjects;
  }
  std::map<std::string, int> answers(const std::vector<std::string>& keys,
                                     milliseconds patience = milliseconds(100)) {
    std::map<std::string, int> found;
    for (const auto& [key, answer] : survey_.round(named(keys), patience)) found[key] = answer;
    return found;
  }

  std::mutex mutex_;
  std::condition_variable released_;
  bool release_ = false;
  std::map<std::string, int> looks_;
  Survey<std::string, int> survey_;
};

TEST_F(SurveyTest, ASubjectThatDoesNotAnswerHoldsUpOnlyItself) {
  // Its first look begins, and stays without an answer.
  EXPECT_TRUE(answers({"hung"}, milliseconds(1)).empty());
  while (looks("hung") == 0) std::this_thread::yield();
  // The others answer every round, waited for however long they take; the hung one is
  // left out and not asked again while its look runs.
  for (int round = 1; round <= 3; ++round)
    EXPECT_EQ(answers({"a", "hung", "b"}, milliseconds(60000)),
              (std::map<std::string, int>{{"a", round}, {"b", round}}))
        << round;
  EXPECT_EQ(looks("hung"), 1);
  release();
  std::map<std::string, int> found;
  while (found.count("hung") == 0) found = answers({"a", "hung", "b"}, milliseconds(60000));
  EXPECT_EQ(found["a"], found["b"]);
}

TEST_F(SurveyTest, SubjectsNoLongerNamedAreForgottenAndStartAfreshWhenNamedAgain) {
  EXPECT_EQ(answers({"a", "b"}, milliseconds(60000)), (std::map<std::string, int>{{"a", 1}, {"b", 1}}));
  EXPECT_EQ(answers({"b"}, milliseconds(60000)), (std::map<std::string, int>{{"b", 2}}));
  EXPECT_EQ(answers({"a", "b"}, milliseconds(60000)), (std::map<std::string, int>{{"a", 1}, {"b", 3}}));
  EXPECT_EQ(looks("a"), 2);
}

}  // namespace
}  // namespace rtweb
