// SPDX-License-Identifier: MIT
// The wait for one key after a file could not be opened.
#pragma once

namespace varlist {

// Reads one key, unechoed, from the terminal `fd`, and puts its settings
// back, also when a signal ends the wait. Returns at once when `fd` is not
// a terminal.
void wait_for_one_key(int fd);

}  // namespace varlist
