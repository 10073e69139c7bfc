// SPDX-License-Identifier: MIT
// What the kit needs from a terminal. The ncurses backend and the scripted
// test backend implement it.
#pragma once

#include "kit/event.h"
#include "kit/screen.h"

namespace kit {

class Terminal {
 public:
  virtual ~Terminal() = default;
  virtual int rows() const = 0;
  virtual int cols() const = 0;
  virtual bool colour() const = 0;
  // Blocks for the next event. A resize arrives as key::resize.
  virtual Event next_event() = 0;
  // Shows the virtual screen; sends only what changed.
  virtual void present(const Screen& screen) = 0;
  // Discards typed-ahead input, then rings the bell.
  virtual void beep() = 0;
  // Leaves full-screen mode (for a shell) and comes back to it.
  virtual void suspend() {}
  virtual void resume() {}
};

}  // namespace kit
