// start.h: how the application starts.
//
// run() picks the host (the browser host without a display or with --browser), makes sure
// only one copy runs (a second launch shows "main" in the first and ends), installs the
// command bodies, runs the set-up steps and then the host's event loop.
#pragma once

namespace hk {

/// Runs the application; returns the process's exit status.
int run(int argc, char** argv);

}  // namespace hk
