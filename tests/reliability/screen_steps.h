// SPDX-License-Identifier: MIT
// The steps on varnel's screen that the tests of the real program share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>

#include "tests/e2e/harness.h"

namespace reliability {

// The main screen drawn and settled.
inline void wait_started(e2e::PtyTerm& t) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(t.wait_for_text(t.rows() - 1, 1, "<F10=Menu>")) << t.dump();
  ASSERT_TRUE(t.wait_stable(40ms));
}

// From the main screen to the mount form of the first disk.
inline void open_mount_form(e2e::PtyTerm& t) {
  t.send(e2e::keys::alt('d'));
  ASSERT_TRUE(t.wait_for_text("Mount A Disk")) << t.dump();
  t.send(e2e::keys::enter);
  ASSERT_TRUE(t.wait_for_text("Disk Selection")) << t.dump();
  t.send(e2e::keys::enter);
  ASSERT_TRUE(t.wait_for_text("Drive:")) << t.dump();
  ASSERT_TRUE(t.wait_stable());
}

// Mounts the first disk with drive E.
inline void accept_mount(e2e::PtyTerm& t) {
  open_mount_form(t);
  if (::testing::Test::HasFatalFailure()) return;
  t.send("E");
  t.send(e2e::keys::xterm::f(2));
}

}  // namespace reliability
