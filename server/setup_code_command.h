#pragma once

namespace lodgera {

// `lodgera-sync-server setup-code --address URL [--key KEY]`: prints the setup code that sets a
// device up for the account KEY at the service address URL in one paste. Without --key (or
// with "--key -") the key is read from the first line of standard input, so it need not appear
// in the process list or the shell's history. `argc`/`argv` are the words after "setup-code".
// Returns the exit status: 0 printed, 2 usage or an address that would carry the key in the
// clear (plain http:// to anything but loopback).
int setupCodeCommand(int argc, char** argv);

}  // namespace lodgera
