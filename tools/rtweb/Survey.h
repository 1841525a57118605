// Looks at many things at once and keeps the latest answer about each, so that one that is
// slow to answer holds up nobody but itself. Each thing has a worker thread of its own
// while it is named; a round asks every worker for a new look, waits a little for the
// workers that were free, and hands back the latest answers, old ones for the workers still
// busy with an earlier look.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace rtweb {

template <typename Subject, typename Answer>
class Survey {
 public:
  // Gives the new answer about a subject, with the latest one when there is one. It must
  // end by itself (its calls bounded by a deadline); what it throws keeps the old answer.
  using Look = std::function<Answer(const Subject& subject, const Answer* previous)>;

  explicit Survey(Look look) : look_(std::move(look)) {}
  ~Survey() {
    std::vector<std::unique_ptr<Entry>> all;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto& [key, entry] : entries_) all.push_back(std::move(entry));
      for (auto& entry : retired_) all.push_back(std::move(entry));
      entries_.clear();
      retired_.clear();
      for (auto& entry : all) entry->forgotten = true;
      changed_.notify_all();
    }
    for (auto& entry : all) entry->worker.join();
  }
  Survey(const Survey&) = delete;
  Survey& operator=(const Survey&) = delete;

  // Asks for a new look at each subject (by its key), ends the workers of keys no longer
  // named, and waits until every subject whose worker was free has answered, or until
  // `patience` has passed. The latest answer about each subject, in the order given;
  // subjects without any answer yet are left out.
  std::vector<std::pair<std::string, Answer>> round(
      const std::vector<std::pair<std::string, Subject>>& subjects,
      std::chrono::milliseconds patience) {
    auto until = std::chrono::steady_clock::now() + patience;
    std::unique_lock<std::mutex> lock(mutex_);
    retire(subjects);
    std::vector<std::pair<Entry*, uint64_t>> awaited;
    for (const auto& [key, subject] : subjects) {
      std::unique_ptr<Entry>& entry = entries_[key];
      if (!entry) {
        entry = std::make_unique<Entry>();
        Entry* started = entry.get();
        started->worker = std::thread([this, started] { work(*started); });
      }
      entry->subject = subject;
      ++entry->asked;
      if (!entry->busy) awaited.emplace_back(entry.get(), entry->asked);
    }
    changed_.notify_all();
    changed_.wait_until(lock, until, [&] {
      for (const auto& [entry, asked] : awaited)
        if (entry->answered < asked) return false;
      return true;
    });
    std::vector<std::pair<std::string, Answer>> answers;
    for (const auto& [key, subject] : subjects) {
      const Entry& entry = *entries_[key];
      if (entry.latest) answers.emplace_back(key, *entry.latest);
    }
    return answers;
  }

 private:
  struct Entry {
    std::thread worker;
    std::optional<Subject> subject;
    uint64_t asked = 0;     // rounds that asked for a look
    uint64_t answered = 0;  // the last round whose look has ended
    bool busy = false;
    bool forgotten = false;  // no longer named: the worker ends
    bool ended = false;
    std::optional<Answer> latest;
  };

  // Under the lock: entries no longer named stop, and those whose workers ended are joined.
  void retire(const std::vector<std::pair<std::string, Subject>>& subjects) {
    for (auto entry = retired_.begin(); entry != retired_.end();) {
      if (!(*entry)->ended) {
        ++entry;
        continue;
      }
      (*entry)->worker.join();  // it has left its loop and only returns
      entry = retired_.erase(entry);
    }
    std::set<std::string> named;
    for (const auto& subject : subjects) named.insert(subject.first);
    for (auto entry = entries_.begin(); entry != entries_.end();) {
      if (named.count(entry->first)) {
        ++entry;
        continue;
      }
      entry->second->forgotten = true;
      retired_.push_back(std::move(entry->second));
      entry = entries_.erase(entry);
    }
  }

  void work(Entry& entry) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      changed_.wait(lock, [&] { return entry.forgotten || entry.asked > entry.answered; });
      if (entry.forgotten) break;
      uint64_t asked = entry.asked;
      Subject subject = *entry.subject;
      std::optional<Answer> previous = entry.latest;
      entry.busy = true;
      lock.unlock();
      std::optional<Answer> answer;
      try {
        answer = look_(subject, previous ? &*previous : nullptr);
      } catch (...) {
        // The old answer stands.
      }
      lock.lock();
      if (answer) entry.latest = std::move(answer);
      entry.answered = asked;
      entry.busy = false;
      changed_.notify_all();
    }
    entry.ended = true;
  }

  Look look_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::unique_ptr<Entry>> entries_;
  std::vector<std::unique_ptr<Entry>> retired_;
};

}  // namespace rtweb
