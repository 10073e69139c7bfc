// SPDX-License-Identifier: MIT
// A terminal for tests: plays a script of events, records beeps and the
// frames presented. When the script runs out it answers Esc, so no screen
// can wait for ever; a screen that keeps asking fails the test.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string_view>

#include "kit/terminal.h"

namespace kit::testing {

class ScriptedTerminal : public Terminal {
 public:
  ScriptedTerminal(int rows = 25, int cols = 80, bool colour = true)
      : rows_(rows), cols_(cols), colour_(colour) {}

  ScriptedTerminal& key(int k) {
    script_.push_back(Event::of_key(k));
    return *this;
  }
  ScriptedTerminal& keys(std::string_view text) {
    for (char c : text) key(static_cast<unsigned char>(c));
    return *this;
  }
  ScriptedTerminal& click(int row, int col) {
    script_.push_back(Event::left_click(row, col));
    return *this;
  }
  ScriptedTerminal& right_click(int row = 0, int col = 0) {
    script_.push_back(Event::right_click(row, col));
    return *this;
  }
  // The terminal takes a new size when the program reads this event.
  ScriptedTerminal& resize_to(int rows, int cols) {
    script_.push_back(Event{key::resize, rows, cols, false});
    return *this;
  }
  ScriptedTerminal& event(const Event& ev) {
    script_.push_back(ev);
    return *this;
  }

  int rows() const override { return rows_; }
  int cols() const override { return cols_; }
  bool colour() const override { return colour_; }

  Event next_event() override {
    if (on_wait) on_wait(last_frame_, consumed_);
    if (script_.empty()) {
      if (++exhausted_ > 200) throw std::runtime_error("script exhausted: the screen keeps waiting");
      return Event::of_key(key::esc);
    }
    Event ev = script_.front();
    script_.pop_front();
    ++consumed_;
    if (ev.key == key::resize && ev.row > 0) {
      rows_ = ev.row;
      cols_ = ev.col;
    }
    return ev;
  }

  void present(const Screen& screen) override {
    last_frame_ = screen;
    ++presents_;
  }
  void beep() override {
    ++beeps_;
    beep_at_.push_back(consumed_);
  }
  void suspend() override { ++suspends_; }
  void resume() override { ++resumes_; }

  // Called each time the program waits, with the frame it shows and the
  // number of events consumed so far.
  std::function<void(const Screen&, int consumed)> on_wait;

  int beeps() const { return beeps_; }
  // For each beep, how many events had been consumed when it rang.
  const std::vector<int>& beep_at() const { return beep_at_; }
  int exhausted() const { return exhausted_; }
  int consumed() const { return consumed_; }
  std::size_t remaining() const { return script_.size(); }
  int presents() const { return presents_; }
  int suspends() const { return suspends_; }
  int resumes() const { return resumes_; }
  const Screen& last_frame() const { return last_frame_; }

 private:
  int rows_, cols_;
  bool colour_;
  std::deque<Event> script_;
  Screen last_frame_{1, 1};
  int beeps_ = 0, exhausted_ = 0, consumed_ = 0, presents_ = 0, suspends_ = 0, resumes_ = 0;
  std::vector<int> beep_at_;
};

}  // namespace kit::testing
